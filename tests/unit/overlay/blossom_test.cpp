#include "overlay/styles/blossom.h"

#include "overlay/random.h"
#include "spread.h"
#include "stylecanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace lumatap::overlay::styles {
namespace {

using testing::StyleCanvas;

constexpr double kPi = std::numbers::pi;

QColor straight(const QImage& img, double x, double y) {
    return QColor::fromRgba(qUnpremultiply(img.pixel(static_cast<int>(x), static_cast<int>(y))));
}

TEST(Blossom, TheBandsQuartersPickTheSeasons) {
    const std::pair<double, int> cases[] = {{0, 0},   {0.2499, 0}, {0.25, 1}, {0.4999, 1},
                                            {0.5, 2}, {0.7499, 2}, {0.75, 3}, {1, 3}};
    for (const auto& [pos, season] : cases) {
        EXPECT_EQ(BlossomStyle::seasonOf(pos), season) << pos;
    }
}

TEST(Blossom, EachFlowerOpensAtItsKeyWithFiveToSevenPetalsTurnedAndSpinning) {
    Random random(42);
    BlossomStyle style(random);
    testing::Spread turn("petal turn", 0, 2 * kPi);
    testing::Spread spin("spin", 0.5, 1.5);
    std::set<int> petals;
    for (int i = 0; i < 200; ++i) {
        style.clear();
        style.spawn(0.3, i, 0.7, false);
        const BlossomStyle::Blossom& b = style.blossoms().back();
        petals.insert(b.petals);
        turn.add(b.angOff);
        spin.add(b.spin);
        EXPECT_EQ(b.season, 1);
        EXPECT_EQ(b.cx, 0.3);
        EXPECT_EQ(b.intensity, 0.7);
    }
    EXPECT_EQ(petals, (std::set<int>{5, 6, 7}));
}

// The press flash is white and gone after about 0.22 s; the stamen's colour comes with the
// glow only; the white centre dot stays.
TEST(Blossom, WithoutGlowOnlyTheWhiteFlashAndCentreDotMarkThePress) {
    Random random(1);
    BlossomStyle style(random);
    style.spawn(0.5, 0, 0.9, false); // autumn: an orange stamen
    StyleCanvas canvas;
    const double x0 = 0.5 * StyleCanvas::W;

    const QColor plain = straight(canvas.draw(style, 0.05, {.glow = 0}), x0, 3);
    EXPECT_GT(plain.alpha(), 40);
    EXPECT_LE(std::abs(plain.red() - plain.blue()), 2) << "white at glow 0";
    const QColor glowing = straight(canvas.draw(style, 0.05, {.glow = 1}), x0, 3);
    EXPECT_GT(glowing.red() - glowing.blue(), 20) << "the stamen's orange with glow";

    EXPECT_GT(StyleCanvas::alpha(canvas.draw(style, 0.05, {.glow = 0}), x0 + 10, 1), 0);
    const QImage later = canvas.draw(style, 0.3, {.glow = 0});
    EXPECT_EQ(StyleCanvas::alpha(later, x0 + 10, 1), 0) << "the flash is over";
    EXPECT_GT(StyleCanvas::alpha(later, x0, 0), 100) << "the centre dot";
}

// The petal's gradient runs in its own turned coordinates, from the base colour at its
// middle to the paler tip colour at its tip.
TEST(Blossom, EachPetalShadesTowardsItsTip) {
    Random random(4);
    BlossomStyle style(random);
    style.spawn(0.1, 0, 0.9, false); // spring: tips much paler than the bases
    const BlossomStyle::Blossom& b = style.blossoms().front();
    StyleCanvas canvas;
    const double age = 0.3;
    const QImage img = canvas.draw(style, age, {.glow = 0});

    const double effH = StyleCanvas::H;
    const double k = age / BlossomStyle::LIFE;
    const double petalH = 0.26 * effH * (1 - 0.32 * k);
    const double travel = 0.82 * effH * (1 - std::pow(1 - age / BlossomStyle::BURST_END, 2.8));
    int checked = 0;
    for (int p = 0; p < b.petals; ++p) {
        const double angle = kPi / 2 - BlossomStyle::SPREAD_HALF +
                             2 * BlossomStyle::SPREAD_HALF * p / (b.petals - 1) + 0.22 * b.angOff;
        const double px = 0.1 * StyleCanvas::W + travel * std::cos(angle);
        const double py = travel * std::sin(angle);
        if (px < 20 || py < 20 || py > StyleCanvas::H - 20) {
            continue;
        }
        // The petal's -y axis, turned by its rotation, points away from the flower.
        const double rot = angle + kPi / 2 + age * b.spin;
        const auto along = [&](double v) {
            return QPointF(px - v * std::sin(rot), py + v * std::cos(rot));
        };
        const QPointF base = along(0.2 * petalH);
        const QPointF tip = along(-0.35 * petalH);
        const QColor atBase = straight(img, base.x(), base.y());
        const QColor atTip = straight(img, tip.x(), tip.y());
        EXPECT_GT(atBase.alpha(), 150) << "petal " << p;
        EXPECT_GT(atBase.hsvSaturationF() - atTip.hsvSaturationF(), 0.08) << "petal " << p;
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

} // namespace
} // namespace lumatap::overlay::styles
