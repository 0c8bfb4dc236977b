#include "core/keys.h"
#include "platform/x11/keycodes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using lumatap::platform::x11::vkFromKeycode;

// X keycodes of a standard keyboard (evdev + 8) and the virtual-key codes they must give.
TEST(X11Keycodes, StandardKeys) {
    const std::map<std::uint32_t, std::uint32_t> cases = {
        {38, 0x41},  {56, 0x42},  {24, 0x51},  {10, 0x31},  {19, 0x30},  {9, 0x1B},   {49, 0xC0},
        {20, 0xBD},  {21, 0xBB},  {22, 0x08},  {23, 0x09},  {34, 0xDB},  {35, 0xDD},  {51, 0xDC},
        {66, 0x14},  {47, 0xBA},  {48, 0xDE},  {36, 0x0D},  {50, 0xA0},  {62, 0xA1},  {37, 0xA2},
        {105, 0xA3}, {64, 0xA4},  {108, 0xA5}, {133, 0x5B}, {134, 0x5C}, {135, 0x5D}, {65, 0x20},
        {59, 0xBC},  {60, 0xBE},  {61, 0xBF},  {67, 0x70},  {76, 0x79},  {95, 0x7A},  {96, 0x7B},
        {113, 0x25}, {114, 0x27}, {111, 0x26}, {116, 0x28}, {119, 0x2E}, {118, 0x2D}, {110, 0x24},
        {115, 0x23}, {112, 0x21}, {117, 0x22}, {90, 0x60},  {81, 0x69},  {87, 0x61},  {104, 0x0D},
        {106, 0x6F}, {63, 0x6A},  {82, 0x6D},  {86, 0x6B},  {91, 0x6E},  {77, 0x90},  {94, 0xE2},
        {107, 0x2C}, {127, 0x13}, {78, 0x91},
    };
    for (const auto& [keycode, vk] : cases) {
        EXPECT_EQ(vkFromKeycode(keycode), vk) << "keycode " << keycode;
    }
}

TEST(X11Keycodes, EveryPositionedKeyIsReachable) {
    std::set<std::uint32_t> reachable;
    for (std::uint32_t k = 0; k < 300; ++k) {
        reachable.insert(vkFromKeycode(k));
    }
    for (const auto& entry : lumatap::keys::kKeyTable) {
        EXPECT_TRUE(reachable.contains(entry.code)) << "vk " << entry.code;
    }
}

TEST(X11Keycodes, OutOfRangeAndUnknownGiveZero) {
    for (std::uint32_t k : {0u, 7u, 8u, 255u + 8u, 264u, 100000u}) {
        EXPECT_EQ(vkFromKeycode(k), 0u) << k;
    }
}
