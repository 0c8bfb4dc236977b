#include "overlay/styles/equalizer.h"

#include "render/bandcanvas.h"
#include "themes/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lumatap::overlay::styles {
namespace {

const themes::Theme& spectral() {
    return themes::BUILTIN[0];
}

// Age at which a key's bump stands at its full height.
constexpr double kPeak = 0.08;

TEST(BarCount, FollowsWidthWithFortyEightAtLeast) {
    const std::vector<std::pair<double, int>> cases = {
        {100, 48}, {538, 48}, {539, 49}, {1920, 174}, {3840, 349}};
    for (const auto& [w, n] : cases) {
        EXPECT_EQ(EqualizerStyle::barCount(w), n) << "w " << w;
    }
    // Bars never get thinner than 1.5 units; each stands centred in its slot.
    const EqualizerStyle::ColumnSlot narrow = EqualizerStyle::columnSlot(0, 48, 100);
    EXPECT_DOUBLE_EQ(narrow.barW, 1.5);
    EXPECT_DOUBLE_EQ(narrow.x, (100.0 / 48 - 1.5) / 2);
    const EqualizerStyle::ColumnSlot wide = EqualizerStyle::columnSlot(173, 174, 1920);
    EXPECT_NEAR(wide.barW, 1920.0 / 174 - 1.8, 1e-9);
    EXPECT_NEAR(wide.x + wide.barW / 2, 173.5 * 1920 / 174, 1e-9);
}

TEST(ComputeBarHeights, WithoutKeysEveryBarBreathesWithinItsRange) {
    std::vector<double> h;
    double lo = 1;
    double hi = 0;
    for (double time = 0; time < 30; time += 0.37) {
        EqualizerStyle::computeBarHeights(h, 174, time, time, {});
        ASSERT_EQ(h.size(), 174u);
        lo = std::min(lo, *std::min_element(h.begin(), h.end()));
        hi = std::max(hi, *std::max_element(h.begin(), h.end()));
    }
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, 0.018);
    // The whole range is used: bars sink to nothing and rise to the top of the breath.
    EXPECT_LT(lo, 0.001);
    EXPECT_GT(hi, 0.016);
}

TEST(ComputeBarHeights, BumpsAtTheEndsAreCutNotMirrored) {
    constexpr int n = 174;
    constexpr int sigma = n / 14;
    std::vector<double> h;
    // A half-strength press at either end: a mirrored bump would reach about twice as high.
    for (const auto& [pos, centre] : {std::pair{0.0, 0}, std::pair{1.0, n - 1}}) {
        EqualizerStyle::computeBarHeights(h, n, kPeak, kPeak, std::vector<KeyEvent>{{0, pos, 0.5}});
        // The shimmer may lift a neighbour a hair above the centre bar.
        const auto top = std::max_element(h.begin(), h.end()) - h.begin();
        EXPECT_LE(std::abs(top - centre), 2) << "pos " << pos;
        EXPECT_GE(h[static_cast<std::size_t>(centre)], 0.5 * 0.94) << "pos " << pos;
        EXPECT_LE(h[static_cast<std::size_t>(centre)], 0.5 * 1.06 + 0.018) << "pos " << pos;
        // Beyond three sigmas only the breath is left.
        const int outside = pos == 0 ? 3 * sigma + 1 : n - 2 - 3 * sigma;
        EXPECT_LE(h[static_cast<std::size_t>(outside)], 0.018) << "pos " << pos;
    }
}

TEST(ComputeBarHeights, OverlappingPressesSaturateAtOne) {
    std::vector<KeyEvent> events(20, KeyEvent{0, 0.5, 0.99});
    std::vector<double> h;
    EqualizerStyle::computeBarHeights(h, 174, kPeak, kPeak, events);
    EXPECT_LE(*std::max_element(h.begin(), h.end()), 1.0);
    // Saturated bars shimmer at most 6 % below the top.
    for (int i = 80; i <= 92; ++i) {
        EXPECT_GE(h[static_cast<std::size_t>(i)], 0.94) << i;
    }
    // One soft press alone stays well below.
    EqualizerStyle::computeBarHeights(h, 174, kPeak, kPeak, std::vector<KeyEvent>{{0, 0.5, 0.58}});
    EXPECT_LT(*std::max_element(h.begin(), h.end()), 0.7);
}

TEST(ComputeBarHeights, BumpRisesFastAndIsGoneAfterTheEventsLife) {
    const std::vector<KeyEvent> events{{0, 0.5, 0.9}};
    std::vector<double> h;
    auto centre = [&](double age) {
        EqualizerStyle::computeBarHeights(h, 174, age, age, events);
        return h[86];
    };
    EXPECT_LT(centre(0), 0.02);
    EXPECT_NEAR(centre(0.04), 0.45, 0.05);
    EXPECT_NEAR(centre(kPeak), 0.9, 0.07);
    EXPECT_LT(centre(1.0), centre(0.5));
    EXPECT_LE(centre(2.0), 0.018);
}

// A small band to draw single passes on.
class Pass : public ::testing::Test {
protected:
    static constexpr double W = 480;
    static constexpr double H = 120;

    render::Surface& begin() {
        canvas.resize(W, H, 1);
        return canvas.beginFrame(false);
    }
    // Pixels with any coverage in columns x0..x1 - 1, once the frame is finished.
    int litPixels(int x0, int x1) {
        if (canvas.inFrame()) {
            canvas.endFrame();
        }
        int lit = 0;
        for (int y = 0; y < canvas.image().height(); ++y) {
            for (int x = x0; x < x1; ++x) {
                lit += qAlpha(canvas.image().pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        return lit;
    }

    render::BandCanvas canvas;
    render::Path path;
};

TEST_F(Pass, GlowPassesAreSkippedAtTheThreshold) {
    const std::vector<EqualizerStyle::Wave> waves{{0, 0.5, 0.3}};
    const std::vector<Particle> sparks{{0, 0.5, 0.5, 0, 0.2, 1.2, 0, 3, 0.9}};
    // One full bar (index 10 of 48, slots 10 units wide); its neighbours are empty.
    std::vector<double> heights(48, 0.0);
    heights[10] = 1;
    for (const double glow : {0.05, 0.06}) {
        const Frame frame{.w = W, .H = H, .t = 0.2, .theme = spectral(), .glow = glow};
        const bool drawn = glow > kGlowThreshold;
        EqualizerStyle::drawWaves(begin(), frame, waves);
        EXPECT_EQ(litPixels(0, int(W)) > 0, drawn) << "waves at glow " << glow;
        EqualizerStyle::drawParticles(begin(), frame, sparks);
        EXPECT_EQ(litPixels(0, int(W)) > 0, drawn) << "sparks at glow " << glow;
        // The sharp bar always draws; only its glow reaches into the empty slot beside it.
        EqualizerStyle::drawColumns(begin(), frame, heights, path);
        EXPECT_EQ(litPixels(113, 118) > 0, drawn) << "bar glow at glow " << glow;
        EXPECT_GT(litPixels(101, 108), 0) << "sharp bar at glow " << glow;
    }
}

TEST_F(Pass, BarsScaledToAlmostNothingAreSkipped) {
    std::vector<double> breathing;
    EqualizerStyle::computeBarHeights(breathing, 48, 3.0, 3.0, {});
    for (const double scale : {1.0, 0.3}) {
        const auto expected = std::count_if(breathing.begin(), breathing.end(),
                                            [&](double h) { return h * scale > 0.004; });
        const Frame frame{.w = W, .H = H, .theme = spectral(), .heightScale = scale};
        EXPECT_EQ(EqualizerStyle::drawColumns(begin(), frame, breathing, path), expected) << scale;
        canvas.endFrame();
    }
    // At 0.3 most breathing bars fall under the cut.
    const Frame low{.w = W, .H = H, .theme = spectral(), .heightScale = 0.3};
    EXPECT_LT(EqualizerStyle::drawColumns(begin(), low, breathing, path), 24);
    canvas.endFrame();
}

} // namespace
} // namespace lumatap::overlay::styles
