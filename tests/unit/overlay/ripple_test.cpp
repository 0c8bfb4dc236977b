#include "overlay/styles/ripple.h"

#include "canvasprobe.h"
#include "themes/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumatap::overlay::styles {
namespace {

const themes::Theme& spectral() {
    return themes::BUILTIN[0];
}
const themes::Theme& moonlight() {
    return themes::BUILTIN[6]; // glow 0.6
}
// Spectral without blur: every pass lands exactly where its rectangles are.
themes::Theme crisp() {
    themes::Theme t = spectral();
    t.glow = 0;
    return t;
}

std::size_t ringCount(double w, double t, const std::vector<KeyEvent>& events,
                      const themes::Theme& theme) {
    RippleStyle::Rings rings;
    RippleStyle::collectRings(rings, w, t, events, theme);
    return rings.count;
}

TEST(RippleRings, SetOffOneByOneAndLeaveTheBandPastTheBlurMargin) {
    struct Case {
        double age;
        double intensity;
        const themes::Theme* theme;
        std::size_t rings;
    };
    // A press at the middle of a band 1000 units wide; both sides count.
    const std::vector<Case> cases = {
        {0.0, 1, &spectral(), 0},    // the front has not moved yet
        {0.1, 1, &spectral(), 2},    // ring 0 only
        {0.144, 1, &spectral(), 2},  // ring 1 sets off just after 0.144 s
        {0.15, 1, &spectral(), 4},   //
        {0.5, 1, &spectral(), 8},    // all four each way
        {1.47, 1, &spectral(), 8},   // front ring 29 units off each end, inside 2 × 16
        {1.48, 1, &spectral(), 6},   // ...and 33 units off: dropped
        {1.47, 1, &moonlight(), 6},  // a softer theme glow has a narrower margin
        {2.0, 1, &spectral(), 0},    // every ring is off the band
        {0.5, 0.01, &spectral(), 0}, // ring 0 at alpha 0.0055: too faint
        {0.5, 0.012, &spectral(), 2} // ring 0 at 0.0066 shows, ring 1 at 0.0053 does not
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ringCount(1000, c.age, {{0, 0.5, c.intensity}}, *c.theme), c.rings)
            << "age " << c.age << " intensity " << c.intensity << " theme "
            << qPrintable(c.theme->id);
    }
}

TEST(RippleRings, RunBothWaysFadingFromTheFrontRingBack) {
    RippleStyle::Rings rings;
    const std::vector<KeyEvent> events{{1, 0.3, 0.9}};
    RippleStyle::collectRings(rings, 1000, 1.5, events, spectral());
    ASSERT_EQ(rings.count, 8u);
    const double env = std::exp(-1.2 * 0.5) * 0.9;
    for (int r = 0; r < 4; ++r) {
        const double dist = 0.36 * 0.5 - r * 0.052;
        for (int side = 0; side < 2; ++side) {
            const RippleStyle::Ring& ring = rings.items[static_cast<std::size_t>(2 * r + side)];
            EXPECT_NEAR(ring.cx, (0.3 + (side == 0 ? -dist : dist)) * 1000, 1e-9) << r;
            EXPECT_NEAR(ring.a, env * (1 - r / 5.0), 1e-12) << r;
            EXPECT_DOUBLE_EQ(ring.hue, spectral().hue(0.3)) << r;
        }
    }
}

TEST(RippleRings, AFullPoolFillsButNeverOverrunsTheRingBuffer) {
    const std::vector<KeyEvent> full(MAX_EVENTS, KeyEvent{0, 0.5, 1});
    EXPECT_EQ(ringCount(1000, 0.5, full, spectral()), RippleStyle::kMaxRings);
    const std::vector<KeyEvent> more(MAX_EVENTS + 5, KeyEvent{0, 0.5, 1});
    EXPECT_EQ(ringCount(1000, 0.5, more, spectral()), RippleStyle::kMaxRings);
}

class RipplePicture : public ::testing::Test {
protected:
    static constexpr double W = 480;
    static constexpr double H = 120;

    static QImage draw(double t, const std::vector<KeyEvent>& events, const themes::Theme& theme,
                       double glow = 1, double scale = 1) {
        RippleStyle style;
        return probe::drawStyle(style, {.w = W,
                                        .H = H,
                                        .t = t,
                                        .theme = theme,
                                        .glow = glow,
                                        .heightScale = scale,
                                        .events = events});
    }
    // How deep into the band column x is lit.
    static int depth(const QImage& img, int x) {
        for (int y = img.height() - 1; y >= 0; --y) {
            if (qAlpha(img.pixel(x, y)) > 0) {
                return y + 1;
            }
        }
        return 0;
    }
};

TEST_F(RipplePicture, AnEmptyPoolDrawsNothing) {
    EXPECT_EQ(probe::litPixels(draw(5, {}, spectral())), 0);
}

TEST_F(RipplePicture, LinesShrinkWithTheirAlphaAndTheHeightSettingButKeepTheirPlaces) {
    // Half a second after a full press at the middle: four rings each way, 25 units apart.
    const std::vector<KeyEvent> events{{0, 0.5, 1}};
    const double env = std::exp(-0.6);
    for (const double scale : {1.0, 0.5}) {
        const QImage img = draw(0.5, events, crisp(), 1, scale);
        for (int r = 0; r < 4; ++r) {
            const double a = env * (1 - r / 5.0);
            const double dist = (0.18 - r * 0.052) * W;
            for (const double cx : {W / 2 - dist, W / 2 + dist}) {
                const int x = static_cast<int>(std::floor(cx));
                EXPECT_NEAR(depth(img, x), H * scale * a, 2) << "ring " << r << " scale " << scale;
                // 8 units beside a ring nothing is drawn.
                EXPECT_EQ(depth(img, x + 8), 0) << "ring " << r << " scale " << scale;
            }
        }
    }
}

TEST_F(RipplePicture, TheFlashAtTheKeyShrinksAwayWithinAFifthOfASecond) {
    const std::vector<KeyEvent> events{{0, 0.5, 1}};
    const std::vector<std::pair<double, double>> cases = {
        {0, H}, {0.09, H / 4}, {0.14, H * 0.0494}, {0.2, 0}};
    for (const auto& [age, expected] : cases) {
        // Column 240 is the key's own; at these ages no ring covers it.
        EXPECT_NEAR(depth(draw(age, events, crisp()), 240), expected, 1) << "age " << age;
    }
}

TEST_F(RipplePicture, TheGlowSettingChangesNothingAndTheThemeGlowWidensIt) {
    const std::vector<KeyEvent> events{{0, 0.3, 0.8}, {0.4, 0.7, 0.9}, {0.45, 0.5, 0.6}};
    const QImage reference = draw(0.5, events, spectral(), 1);
    EXPECT_GT(probe::litPixels(reference), 0);
    for (const double glow : {0.0, 0.05, 1.5}) {
        EXPECT_EQ(probe::maxDifference(draw(0.5, events, spectral(), glow), reference), 0)
            << "glow " << glow;
    }
    themes::Theme wide = spectral();
    wide.glow = 1.5;
    EXPECT_GT(probe::litPixels(draw(0.5, events, wide)), probe::litPixels(reference));
}

} // namespace
} // namespace lumatap::overlay::styles
