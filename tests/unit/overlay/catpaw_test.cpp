#include "overlay/styles/catpaw.h"

#include "overlay/random.h"
#include "stylecanvas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumatap::overlay {
namespace {

using testing::StyleCanvas;

TEST(CatPaw, APressDrawsRotationSizeAndDepthInThatOrder) {
    Random random(6);
    Random replay(6);
    CatPawStyle style(random);
    for (int i = 0; i < 8; ++i) {
        style.spawn(0.7, i, 0.9, false);
        const CatPawStyle::Paw& paw = style.paws().back();
        EXPECT_EQ(paw.rotation, replay.rand(-0.7, 0.7));
        EXPECT_EQ(paw.sizeScale, replay.rand(0.7, 1.35));
        EXPECT_EQ(paw.heightOff, replay.rand(0, 0.45));
        EXPECT_EQ(paw.centerX, 0.7);
        EXPECT_EQ(paw.pos, 0.7);
    }
}

TEST(CatPaw, StampHoldAndSpread) {
    struct Case {
        double age, scale, alpha;
    };
    const double i = 0.6;
    const Case cases[] = {
        {0, 0, 0},
        {0.18 * 0.2, 1.18 * 0.2 / 0.65, 0.7},
        {0.051, 1.18 * (0.051 / 0.18) / 0.65, 3.5 * 0.051 / 0.18},
        {0.117, 1.18, 1},    // the overshoot's peak
        {0.18 - 1e-9, 1, 1}, // settled
        {0.18, 1, 1},        // held
        {0.72 - 1e-9, 1, 1}, //
        {0.72 + 1e-9, 1, i}, // the spread: the intensity once more
        {1.16, 1.8, std::pow(0.5, 1.6) * i},
        {1.6, 0, 0}, // over
        {-0.01, 0, 0},
    };
    for (const Case& c : cases) {
        const CatPawStyle::Phase ph = CatPawStyle::phase(c.age, i);
        EXPECT_NEAR(ph.scale, c.scale, 1e-6) << c.age;
        EXPECT_NEAR(ph.alpha, c.alpha, 1e-6) << c.age;
    }
}

// A print of intensity 0.6 stands at opacity 0.6 while held and 0.36 once it spreads; the
// two middle toes, filled one after the other, lay their colour twice where they overlap.
TEST(CatPaw, OpacityHoldsThenDropsToTheSquareOfTheIntensity) {
    Random random(12);
    CatPawStyle style(random);
    style.spawn(0.5, 0, 0.6, false);
    const CatPawStyle::Paw& paw = style.paws().front();
    StyleCanvas canvas;
    const themes::Theme& theme = testing::builtinTheme("fire");
    const auto at = [&](double age, double lx, double ly) {
        const double base = 0.88 * StyleCanvas::H;
        const double sz = base * CatPawStyle::phase(age, 0.6).scale * paw.sizeScale;
        const double cx = 0.5 * StyleCanvas::W;
        const double cy = 0.22 * sz + paw.heightOff * 0.35 * base;
        const double c = std::cos(paw.rotation);
        const double s = std::sin(paw.rotation);
        const QImage& img = canvas.draw(style, age, {.theme = &theme, .glow = 0});
        const QPointF p(cx + (lx * c - ly * s) * sz, cy + (lx * s + ly * c) * sz);
        return QColor::fromRgba(qUnpremultiply(img.pixel(int(p.x()), int(p.y()))));
    };
    const QColor held = at(0.4, 0, -0.03); // the main pad's centre
    EXPECT_NEAR(held.alpha(), 0.6 * 255, 2);
    EXPECT_NEAR(held.hsvHueF() * 360, theme.hue(0.5), 2);
    EXPECT_NEAR(at(0.4, 0, 0.335).alpha(), (1 - 0.4 * 0.4) * 255, 2);
    EXPECT_NEAR(at(0.7201, 0, -0.03).alpha(), 0.36 * 255, 2);
}

TEST(CatPaw, GlowSurroundsThePrintOnlyWithTheGlowSetting) {
    Random random(12);
    CatPawStyle style(random);
    style.spawn(0.5, 0, 0.9, false);
    const CatPawStyle::Paw& paw = style.paws().front();
    StyleCanvas canvas;
    const double base = 0.88 * StyleCanvas::H;
    const double sz = base * paw.sizeScale;
    // A point beside the main pad, 0.18 print sizes clear of every oval.
    const double lx = -0.45;
    const double ly = -0.1;
    const double x =
        0.5 * StyleCanvas::W + (lx * std::cos(paw.rotation) - ly * std::sin(paw.rotation)) * sz;
    const double y = 0.22 * sz + paw.heightOff * 0.35 * base +
                     (lx * std::sin(paw.rotation) + ly * std::cos(paw.rotation)) * sz;
    EXPECT_EQ(StyleCanvas::alpha(canvas.draw(style, 0.4, {.glow = 0}), x, y), 0);
    EXPECT_GT(StyleCanvas::alpha(canvas.draw(style, 0.4, {.glow = 1}), x, y), 5);
}

} // namespace
} // namespace lumatap::overlay
