#include "overlay/styles/catpaw.h"

#include "overlay/random.h"
#include "spread.h"
#include "stylecanvas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumatap::overlay::styles {
namespace {

using testing::StyleCanvas;

// Where the point (lx, ly) of a print of size sz, in print sizes, lands on the band.
QPointF onBand(const CatPawStyle::Paw& paw, double sz, double lx, double ly) {
    const double base = 0.88 * StyleCanvas::H;
    const double c = std::cos(paw.rotation);
    const double s = std::sin(paw.rotation);
    return {paw.centerX * StyleCanvas::W + (lx * c - ly * s) * sz,
            0.22 * sz + paw.heightOff * 0.35 * base + (lx * s + ly * c) * sz};
}

TEST(CatPaw, EachPrintIsStampedAtItsKeyTurnedSizedAndLiftedWithinItsRanges) {
    Random random(6);
    CatPawStyle style(random);
    testing::Spread rotation("rotation", -0.7, 0.7);
    testing::Spread size("size", 0.7, 1.35);
    testing::Spread lift("height offset", 0, 0.45);
    for (int i = 0; i < 200; ++i) {
        style.clear();
        style.spawn(0.7, i, 0.9, false);
        const CatPawStyle::Paw& paw = style.paws().back();
        rotation.add(paw.rotation);
        size.add(paw.sizeScale);
        lift.add(paw.heightOff);
        EXPECT_EQ(paw.centerX, 0.7);
        EXPECT_EQ(paw.t, i);
        EXPECT_EQ(paw.intensity, 0.9);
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
// One print at band position 0.5, pressed at time 0.
class Print : public ::testing::Test {
protected:
    const CatPawStyle::Paw& press(double intensity) {
        style.spawn(0.5, 0, intensity, false);
        return style.paws().front();
    }

    Random random{12};
    CatPawStyle style{random};
    StyleCanvas canvas;
};

TEST_F(Print, OpacityHoldsThenDropsToTheSquareOfTheIntensity) {
    const CatPawStyle::Paw& paw = press(0.6);
    const themes::Theme& theme = testing::builtinTheme("fire");
    const auto at = [&](double age, double lx, double ly) {
        const double sz =
            0.88 * StyleCanvas::H * CatPawStyle::phase(age, 0.6).scale * paw.sizeScale;
        const QImage& img = canvas.draw(style, age, {.theme = &theme, .glow = 0});
        const QPointF p = onBand(paw, sz, lx, ly);
        return QColor::fromRgba(qUnpremultiply(img.pixel(int(p.x()), int(p.y()))));
    };
    const QColor held = at(0.4, 0, -0.03); // the main pad's centre
    EXPECT_NEAR(held.alpha(), 0.6 * 255, 2);
    EXPECT_NEAR(held.hsvHueF() * 360, theme.hue(0.5), 2);
    EXPECT_NEAR(at(0.4, 0, 0.335).alpha(), (1 - 0.4 * 0.4) * 255, 2);
    EXPECT_NEAR(at(0.7201, 0, -0.03).alpha(), 0.36 * 255, 2);
}

TEST_F(Print, GlowSurroundsItOnlyWithTheGlowSetting) {
    const CatPawStyle::Paw& paw = press(0.9);
    // A point beside the main pad, 0.18 print sizes clear of every oval.
    const QPointF p = onBand(paw, 0.88 * StyleCanvas::H * paw.sizeScale, -0.45, -0.1);
    EXPECT_EQ(StyleCanvas::alpha(canvas.draw(style, 0.4, {.glow = 0}), p.x(), p.y()), 0);
    EXPECT_GT(StyleCanvas::alpha(canvas.draw(style, 0.4, {.glow = 1}), p.x(), p.y()), 5);
}

} // namespace
} // namespace lumatap::overlay::styles
