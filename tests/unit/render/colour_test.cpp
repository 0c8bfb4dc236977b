#include "render/colour.h"

#include <QColor>

#include <gtest/gtest.h>

#include <random>

namespace lumatap::render {
namespace {

struct HsbCase {
    const char* name;
    double h, s, b, a;
    double wantH, wantS, wantL;
};

class HsbExamples : public ::testing::TestWithParam<HsbCase> {};

TEST_P(HsbExamples, ConvertsToRoundedHsl) {
    const HsbCase& c = GetParam();
    const Hsl hsl = hsbToHsl(c.h, c.s, c.b, c.a);
    EXPECT_DOUBLE_EQ(hsl.h, c.wantH);
    EXPECT_DOUBLE_EQ(hsl.s, c.wantS);
    EXPECT_DOUBLE_EQ(hsl.l, c.wantL);
    EXPECT_DOUBLE_EQ(hsl.a, c.a);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, HsbExamples,
    ::testing::Values(
        HsbCase{"full_saturation", 195, 0.82, 1, 1, 195, 100.0, 59.0},
        HsbCase{"negative_hue_wraps", -25, 0.8, 1, 0.35, 335, 100.0, 60.0},
        HsbCase{"hue_past_two_turns", 725, 0.5, 0.5, 1, 5, 33.3, 37.5},
        HsbCase{"zero_saturation_is_grey", 40, 0, 0.5, 1, 40, 0.0, 50.0},
        HsbCase{"zero_brightness_is_black", 120, 0.7, 0, 1, 120, 0.0, 0.0},
        HsbCase{"white_has_no_saturation", 10, 0, 1, 1, 10, 0.0, 100.0},
        HsbCase{"fractional_hue_in_full", -0.5, 0.5, 1, 0.125, 359.5, 100.0, 75.0},
        HsbCase{"exactly_360_is_0", 360, 1, 1, 1, 0, 100.0, 50.0},
        // One decimal as JavaScript's toFixed(1) writes it, on the exact binary value.
        HsbCase{"rounds_0_15_down", 0, 0, 0.0015, 1, 0, 0.0, 0.1},
        HsbCase{"rounds_tie_0_25_up", 0, 0, 0.0025, 1, 0, 0.0, 0.3},
        HsbCase{"rounds_0_65_up", 0, 0, 0.0065, 1, 0, 0.0, 0.7}),
    [](const ::testing::TestParamInfo<HsbCase>& param) { return std::string(param.param.name); });

TEST(Hsb, MatchesHsvUpToRounding) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> hue(-720, 720);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 2000; ++i) {
        const double h = hue(rng);
        const double s = unit(rng);
        const double b = unit(rng);
        const QColor got = hsb(h, s, b);
        const double wrapped = std::fmod(std::fmod(h, 360) + 360, 360);
        const QColor want = QColor::fromHsvF(static_cast<float>(wrapped / 360),
                                             static_cast<float>(s), static_cast<float>(b));
        // S and L rounded to 0.1 % move a channel by well under one 8-bit level.
        EXPECT_NEAR(got.redF(), want.redF(), 0.003) << h << ' ' << s << ' ' << b;
        EXPECT_NEAR(got.greenF(), want.greenF(), 0.003) << h << ' ' << s << ' ' << b;
        EXPECT_NEAR(got.blueF(), want.blueF(), 0.003) << h << ' ' << s << ' ' << b;
    }
}

TEST(Hsb, KnownColours) {
    const QColor sky = hsb(195, 0.82, 1);
    EXPECT_NEAR(sky.redF(), 0.18, 1e-3);
    EXPECT_NEAR(sky.greenF(), 0.795, 1e-3);
    EXPECT_NEAR(sky.blueF(), 1.0, 1e-3);
    const QColor grey = hsb(300, 0, 0.5);
    EXPECT_NEAR(grey.redF(), 0.5, 1e-3);
    EXPECT_NEAR(grey.greenF(), 0.5, 1e-3);
    EXPECT_NEAR(grey.blueF(), 0.5, 1e-3);
    EXPECT_EQ(hsb(33, 0.6, 0).rgb(), QColor(0, 0, 0).rgb());
}

TEST(Hsb, Hsb01IsAFractionOfATurn) {
    EXPECT_EQ(hsb01(0.5, 0.72, 0.96, 0.4), hsb(180, 0.72, 0.96, 0.4));
    EXPECT_EQ(hsb01(-0.25, 0.3, 0.5), hsb(270, 0.3, 0.5));
}

TEST(Colour, AlphaIsClampedWhenUsed) {
    EXPECT_EQ(hsb(10, 0.5, 1, 1.35).alpha(), 255); // a glow alpha times a glow of 1.5
    EXPECT_EQ(hsb(10, 0.5, 1, -0.2).alpha(), 0);
    EXPECT_EQ(rgba(255, 255, 255, 2.0).alpha(), 255);
    EXPECT_EQ(rgba(10, 10, 30, 0.8), QColor(10, 10, 30, 204));
    EXPECT_EQ(rgba(0, 0, 0, 0).alpha(), 0);
    // The HSL colour keeps the alpha as given; it is clamped on use.
    EXPECT_EQ(hsbToHsl(0, 1, 1, 1.35).a, 1.35);
    EXPECT_EQ(hsbToHsl(0, 1, 1, 1.35).toColor().alpha(), 255);
}

} // namespace
} // namespace lumatap::render
