#include "overlay/styles/flow.h"

#include "canvasprobe.h"
#include "themes/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumatap::overlay::styles {
namespace {

const themes::Theme& spectral() {
    return themes::BUILTIN[0];
}

FlowStyle::Curtain curtainAt(double t, const std::vector<KeyEvent>& events, double scale = 1) {
    FlowStyle::Curtain c;
    FlowStyle::computeCurtain(c, t, events, spectral(), scale);
    return c;
}

TEST(FlowCurtain, IdlesWithinItsRangeNeverRestingAndSwaysItsHue) {
    double lo = 1;
    double hi = -1;
    double hueSwing = 0;
    double moved = 0;
    for (double t = 0; t < 120; t += 0.13) {
        const FlowStyle::Curtain now = curtainAt(t, {});
        const FlowStyle::Curtain later = curtainAt(t + 0.25, {});
        for (int i = 0; i < FlowStyle::kColumns; ++i) {
            const auto c = static_cast<std::size_t>(i);
            lo = std::min(lo, now.height[c]);
            hi = std::max(hi, now.height[c]);
            hueSwing = std::max(hueSwing, std::abs(now.hue[c] - spectral().hue(i / 71.0)));
            moved = std::max(moved, std::abs(later.height[c] - now.height[c]));
        }
    }
    EXPECT_GE(lo, -0.065);
    EXPECT_LE(hi, 0.175);
    // The range is really used, dips below nothing included (drawn as nothing).
    EXPECT_LT(lo, -0.05);
    EXPECT_GT(hi, 0.16);
    EXPECT_GT(moved, 0.01);
    EXPECT_LE(hueSwing, 19 + 1e-9);
    EXPECT_GT(hueSwing, 15);
}

TEST(FlowCurtain, APressRaisesABroadBulgeThatSinksAndHeightsCapAtOneOnly) {
    // A press right at column 36; columns 24 and 48 are 12 columns (0.99 widths) off it.
    auto flare = [](double age, std::size_t column, double intensity = 0.6) {
        const std::vector<KeyEvent> press{{0, 36 / 71.0, intensity}};
        return curtainAt(age, press).height[column] - curtainAt(age, {}).height[column];
    };
    EXPECT_NEAR(flare(0, 36), 0.6, 1e-9);
    EXPECT_NEAR(flare(0, 48) / flare(0, 36), std::exp(-0.5), 0.005);
    EXPECT_NEAR(flare(0, 24), flare(0, 48), 1e-9) << "symmetric about the press";
    EXPECT_NEAR(flare(1, 36), 0.6 * std::exp(-1.05), 1e-9);
    // Still about 11 % strong when the pool lets the event go.
    EXPECT_NEAR(flare(2.1, 36) / flare(0, 36), 0.11, 0.005);
    // A press this faint adds nothing at all.
    EXPECT_EQ(flare(0, 36, 0.005), 0);

    // Stacked presses saturate at 1; the height setting scales after the sum.
    const std::vector<KeyEvent> stack(3, KeyEvent{0, 0.5, 0.9});
    EXPECT_EQ(curtainAt(0.2, stack).height[36], 1);
    EXPECT_NEAR(curtainAt(0.2, stack, 0.3).height[36],
                0.3 * (curtainAt(0.2, {}).height[36] + 3 * 0.9 * std::exp(-1.05 * 0.2)), 0.002);
    // Dips below the edge are kept, scaled, for the curtain to skip.
    const FlowStyle::Curtain dip = curtainAt(2, {}, 0.5);
    const auto lowest = std::min_element(dip.height.begin(), dip.height.end());
    EXPECT_LT(*lowest, -0.01);
    EXPECT_DOUBLE_EQ(*lowest,
                     0.5 * FlowStyle::idleHeight(double(lowest - dip.height.begin()) / 71, 2));
}

class FlowPicture : public ::testing::Test {
protected:
    static constexpr double W = 480;
    static constexpr double H = 120;

    static QImage draw(double t, const std::vector<KeyEvent>& events, double glow = 1,
                       double scale = 1, const themes::Theme& theme = spectral()) {
        FlowStyle style;
        return probe::drawStyle(style, {.w = W,
                                        .H = H,
                                        .t = t,
                                        .theme = theme,
                                        .glow = glow,
                                        .heightScale = scale,
                                        .events = events});
    }
};

TEST_F(FlowPicture, TheGlowSettingOnlyDropsTheEdgeLinesGlow) {
    const std::vector<KeyEvent> events{{0, 0.4, 0.9}};
    const QImage none = draw(0.5, events, 0);
    // The curtain and the sharp edge line stay at every glow setting.
    EXPECT_GT(probe::maxAlpha(none, 0, int(W), 0, int(H)), 200);
    EXPECT_EQ(probe::maxDifference(draw(0.5, events, 0.05), none), 0);
    EXPECT_GT(probe::maxDifference(draw(0.5, events, 0.06), none), 0);
    EXPECT_GT(probe::maxDifference(draw(0.5, events, 1.5), draw(0.5, events, 1)), 0);
}

TEST_F(FlowPicture, ASaturationAboveOneDrawsAsOne) {
    const std::vector<KeyEvent> events{{0, 0.4, 0.9}};
    themes::Theme full = spectral();
    full.sat = 1;
    themes::Theme over = full;
    over.sat = 1.5;
    const QImage reference = draw(0.3, events, 1, 1, full);
    EXPECT_EQ(probe::maxDifference(draw(0.3, events, 1, 1, over), reference), 0);
    EXPECT_GT(probe::maxDifference(draw(0.3, events, 1, 1, spectral()), reference), 0);
}

TEST_F(FlowPicture, TheEdgeLineNeedsACurtainAboveAHundredthOfTheBand) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        bool edge;
    };
    // At a height setting of 0.05 the idle curtain stays under 0.00875; a press lifts it.
    const std::vector<Case> cases = {
        {"idle only", {}, false},
        {"a press at the middle", {{0, 0.5, 1}}, true},
    };
    for (const Case& c : cases) {
        const QImage img = draw(0.1, c.events, 1, 0.05);
        // Left of the press, near the edge, where only the edge line can be bright.
        const int brightest = probe::maxAlpha(img, 0, 100, 0, 4);
        if (c.edge) {
            EXPECT_GT(brightest, 120) << c.what;
        } else {
            EXPECT_LT(brightest, 40) << c.what;
        }
    }
}

TEST_F(FlowPicture, APressLightsTheCurtainDeepAroundTheKey) {
    const QImage idle = draw(0.2, {});
    const QImage pressed = draw(0.2, {{0.1, 0.5, 0.9}});
    // Half way into the band: lit at the key; only the idle curtain's faint blur reaches there.
    EXPECT_GT(probe::maxAlpha(pressed, 230, 250, 55, 65), 60);
    EXPECT_LT(probe::maxAlpha(idle, 0, int(W), 55, 65), 15);
    EXPECT_LT(probe::maxAlpha(pressed, 0, 40, 55, 65), 15);
}

} // namespace
} // namespace lumatap::overlay::styles
