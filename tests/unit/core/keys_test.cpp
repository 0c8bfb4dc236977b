#include "core/keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace keys = lumatap::keys;

TEST(KeyTable, SeventySevenDistinctCodesInCanonicalOrder) {
    std::set<std::uint32_t> codes;
    for (const auto& e : keys::kKeyTable) {
        EXPECT_TRUE(codes.insert(e.code).second) << "duplicate code " << e.code;
        EXPECT_GE(e.position, 0.0);
        EXPECT_LE(e.position, 1.0);
    }
    EXPECT_EQ(codes.size(), 77u);
    EXPECT_EQ(keys::kKeyTable.front().code, 0xC0u); // backquote opens the table
    EXPECT_EQ(keys::kKeyTable[14].code, 0x09u);     // Tab opens the QWERTY row
    EXPECT_EQ(keys::kKeyTable.back().code, 0x1Bu);  // Escape closes it
}

TEST(KeyTable, SharedPositions) {
    std::map<double, std::set<std::uint32_t>> byPosition;
    for (const auto& e : keys::kKeyTable) {
        byPosition[e.position].insert(e.code);
    }
    const std::map<double, std::set<std::uint32_t>> shared = {
        {0.14, {0x32, 0xA2}}, {0.20, {0x33, 0xA4}}, {0.28, {0x73, 0x5B}}, {0.84, {0xA1, 0xA3}},
        {0.88, {0x08, 0x25}}, {0.93, {0x26, 0x28}}, {0.50, {0x38, 0x20}}, // digit 8 and Space
    };
    for (const auto& [pos, codes] : byPosition) {
        if (codes.size() > 1) {
            ASSERT_TRUE(shared.contains(pos)) << pos;
            EXPECT_EQ(codes, shared.at(pos));
        }
    }
    EXPECT_EQ(std::count_if(byPosition.begin(), byPosition.end(),
                            [](auto& p) { return p.second.size() > 1; }),
              7);
}

TEST(KeyTable, LookupAndScreenPosition) {
    struct Case {
        std::uint32_t code;
        double kbLeft, kbWidth;
        double expected;
    };
    const Case cases[] = {
        {0x1B, 0.1, 0.8, 0.124}, {0x27, 0.1, 0.8, 0.868}, {0xC0, 0.1, 0.8, 0.116},
        {0x20, 0.1, 0.8, 0.5},   {0x26, 0.1, 0.8, 0.844}, {0x28, 0.1, 0.8, 0.844},
        {0x27, 0.5, 0.8, 1.0},   {0x1B, -0.2, 0.8, 0.0},
    };
    for (const auto& c : cases) {
        const auto pos = keys::keyPosition(c.code);
        ASSERT_TRUE(pos.has_value()) << c.code;
        EXPECT_NEAR(keys::toScreenPosition(*pos, c.kbLeft, c.kbWidth), c.expected, 1e-12) << c.code;
    }
    for (std::uint32_t absent : {0x2Eu, 0x60u, 0x69u, 0x5Du, 0xE2u, 0x2Du, 256u}) {
        EXPECT_FALSE(keys::keyPosition(absent).has_value()) << absent;
        EXPECT_FALSE(keys::keyPositionF(absent).has_value()) << absent;
    }
}

TEST(KeyTable, SoundPositionIsSinglePrecision) {
    // 0.8f * 0.12f + 0.1f in float, not the double result rounded afterwards.
    const float a = *keys::keyPositionF(0x41);
    EXPECT_EQ(a, 0.12f);
    EXPECT_EQ(keys::soundPosition(a), 0.8f * 0.12f + 0.1f);
    EXPECT_EQ(keys::soundPosition(1.5f), 1.0f);
    EXPECT_EQ(keys::soundPosition(-1.0f), 0.0f);
}
