#include "overlay/styles/sapling.h"

#include "overlay/random.h"
#include "spread.h"
#include "stylecanvas.h"

#include <gtest/gtest.h>

namespace lumatap::overlay::styles {
namespace {

using testing::StyleCanvas;

TEST(Sapling, EachTreeGrowsAtItsKeyLeaningSpreadingAndLeafedWithinItsRanges) {
    Random random(8);
    SaplingStyle style(random);
    testing::Spread lean("lean", -0.55, 0.55);
    testing::Spread spread("spread", 0.8, 1.2);
    testing::Spread leafHue("leaf hue", 0.2, 0.34);
    for (int i = 0; i < 200; ++i) {
        style.clear();
        style.spawn(0.2, i, 0.8, false);
        const SaplingStyle::Sapling& tree = style.saplings().back();
        lean.add(tree.lean);
        spread.add(tree.spread);
        leafHue.add(tree.leafHue);
        EXPECT_EQ(tree.centerX, 0.2);
        EXPECT_EQ(tree.intensity, 0.8);
    }
}

TEST(Sapling, TrunkBoughsTwigsAndLeavesGrowInOverlappingPhases) {
    struct Case {
        double age, gT, gB, gS, gL;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0.1, 0.1 / 0.28, 0, 0, 0}, // only the trunk, about a third grown
        {0.17, 0.17 / 0.28, 0, 0, 0},
        {0.3, 1, 0.13 / 0.25, 0, 0},
        {0.5, 1, 1, 0.2 / 0.24, 0.08 / 0.24},
        {0.66, 1, 1, 1, 1},
        {2.1, 1, 1, 1, 1},
    };
    const SaplingStyle::Sapling tree{0, 0.5, 1, 0.5, 1, 0.3};
    for (const Case& c : cases) {
        const SaplingStyle::Shape g = SaplingStyle::shape(tree, 400, 100, c.age);
        EXPECT_NEAR(g.gT, c.gT, 1e-12) << c.age;
        EXPECT_NEAR(g.gB, c.gB, 1e-12) << c.age;
        EXPECT_NEAR(g.gS, c.gS, 1e-12) << c.age;
        EXPECT_NEAR(g.gL, c.gL, 1e-12) << c.age;
        // The trunk grows from the root towards its leaning end; the fork is fixed from the
        // start, and the branch ends leave it as their phases grow.
        EXPECT_EQ(g.root, QPointF(200, 0));
        EXPECT_NEAR(g.tip.x(), 200 + 0.06 * 76 * 0.5 * c.gT, 1e-9);
        EXPECT_NEAR(g.tip.y(), 76 * c.gT, 1e-9);
        EXPECT_NEAR(g.fork.x(), 200 + 0.62 * 0.06 * 76 * 0.5, 1e-9);
        EXPECT_NEAR(g.fork.y(), 0.62 * 76, 1e-9);
        EXPECT_NEAR(g.rt.x() - g.fork.x(), 0.34 * 76 * c.gB, 1e-9);
        EXPECT_NEAR(g.rr.y() - g.rt.y(), 0.13 * 76 * c.gS, 1e-9);
        EXPECT_NEAR(g.leafSize, 0.068 * 100 * c.gL, 1e-9);
    }
}

// Glow 0 leaves the crisp tree and the blurred root burst; the limb glow and the leaf halos
// are what reach deep into the band beneath a grown tree.
TEST(Sapling, WithoutGlowTheRootBurstStaysBlurredAndNothingHalos) {
    Random random(2);
    SaplingStyle style(random);
    style.spawn(0.5, 0, 0.9, false);
    StyleCanvas canvas;
    const double cx = 0.5 * StyleCanvas::W;

    // The burst's disc is 9.9 units wide; only its blur reaches 20 units to the side.
    EXPECT_GT(StyleCanvas::alpha(canvas.draw(style, 0.05, {.glow = 0}), cx + 20, 1), 0);
    EXPECT_EQ(StyleCanvas::alpha(canvas.draw(style, 0.3, {.glow = 0}), cx + 20, 1), 0)
        << "the burst is over after a quarter second";

    const QImage crisp = canvas.draw(style, 1.0, {.glow = 0});
    const QImage glowing = canvas.draw(style, 1.0, {.glow = 1});
    EXPECT_EQ(StyleCanvas::alpha(crisp, cx, StyleCanvas::H - 3), 0);
    EXPECT_GT(StyleCanvas::alpha(glowing, cx, StyleCanvas::H - 3), 0);
    // The crisp tree is the same in both: its trunk at the fork is opaque.
    const SaplingStyle::Shape g =
        SaplingStyle::shape(style.saplings().front(), StyleCanvas::W, StyleCanvas::H, 1.0);
    EXPECT_GT(StyleCanvas::alpha(crisp, g.fork.x(), g.fork.y() - 5), 200);
}

} // namespace
} // namespace lumatap::overlay::styles
