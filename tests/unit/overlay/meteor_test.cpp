#include "overlay/styles/meteor.h"

#include "canvasprobe.h"
#include "overlay/random.h"
#include "render/bandcanvas.h"
#include "spread.h"
#include "themes/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace lumatap::overlay::styles {
namespace {

using Meteor = MeteorStyle::Meteor;

themes::Theme theme(const char* id) {
    return themes::ThemeRegistry().getTheme(QString::fromLatin1(id));
}

TEST(MeteorSpawn, APressThrowsFiveToNineFromItsKeyEachOnItsOwnFlight) {
    Random random(2);
    MeteorStyle style(random);
    std::set<std::size_t> counts;
    testing::Spread x("start offset", -0.015, 0.015);
    testing::Spread vx("sideways speed", -0.07, 0.07);
    testing::Spread vy("speed away from the edge", 0.04, 0.35);
    testing::Spread life("life", 0.5, 1.6);
    testing::Spread hueOff("hue offset", -25, 25);
    testing::Spread size("size", 1.5, 4.2);
    testing::Spread intensity("share of the intensity", 0.5, 1.0);
    for (int press = 0; press < 100; ++press) {
        style.clear();
        style.spawn(0.3, press, 0.8, false);
        counts.insert(style.meteors().size());
        for (const Meteor& m : style.meteors()) {
            EXPECT_EQ(m.t, press);
            EXPECT_EQ(m.pos, 0.3);
            x.add(m.x - 0.3);
            vx.add(m.vx);
            vy.add(m.vy);
            life.add(m.life);
            hueOff.add(m.hueOff);
            size.add(m.size);
            intensity.add(m.intensity / 0.8);
        }
    }
    EXPECT_EQ(counts, (std::set<std::size_t>{5, 6, 7, 8, 9}));
}

TEST(MeteorSpawn, SixtyAliveAtMostAndAPressIntoAFullListThrowsNone) {
    Random random(2);
    MeteorStyle style(random);
    for (int press = 0; press < 14; ++press) {
        const std::size_t before = style.meteors().size();
        style.spawn(0.1 * (press % 10), press * 0.05, 0.8, press == 3);
        const std::size_t added = style.meteors().size() - before;
        EXPECT_LE(style.meteors().size(), MeteorStyle::MAX);
        if (before + 9 <= MeteorStyle::MAX) {
            EXPECT_GE(added, 5u) << press;
        }
    }
    // Filled to the very cap: the last press that found room was cut short there.
    EXPECT_EQ(style.meteors().size(), MeteorStyle::MAX);
    const double newest = style.meteors().back().t;
    style.spawn(0.5, 1, 0.8, false);
    EXPECT_EQ(style.meteors().size(), MeteorStyle::MAX);
    EXPECT_EQ(style.meteors().back().t, newest);
}

TEST(MeteorSpawn, EachMeteorLivesItsOwnLifeWhereverItFlies) {
    Random random(3);
    MeteorStyle style(random);
    style.spawn(0.5, 1.0, 0.9, false);
    std::vector<double> lives;
    for (const Meteor& m : style.meteors()) {
        lives.push_back(m.life);
    }
    std::sort(lives.begin(), lives.end());
    for (const double life : lives) {
        style.prune(1.0 + life);
        // Gone at the end of its life, the longer-lived ones still there.
        const auto left = static_cast<std::size_t>(
            std::count_if(lives.begin(), lives.end(), [&](double l) { return l > life; }));
        EXPECT_EQ(style.meteors().size(), left) << "at age " << life;
    }
    style.spawn(0.5, 5.0, 0.9, false);
    style.clear();
    EXPECT_TRUE(style.meteors().empty());
}

// One meteor at a time on a tall band, to see its head and tail apart.
class MeteorDraw : public ::testing::Test {
protected:
    static constexpr double W = 200;
    static constexpr double H = 400;

    const QImage& render(const std::vector<Meteor>& meteors, double t, double glow = 0,
                         double scale = 1, const themes::Theme& th = theme("spectral")) {
        canvas.resize(W, H, 1);
        MeteorStyle::drawMeteors(
            canvas.beginFrame(false),
            {.w = W, .H = H, .t = t, .theme = th, .glow = glow, .heightScale = scale}, meteors);
        canvas.endFrame();
        return canvas.image();
    }
    int alpha(int x, int y) const { return qAlpha(canvas.image().pixel(x, y)); }
    int lit() const { return probe::litPixels(canvas.image()); }
    // How far the farthest pixel with any coverage lies from (x, y).
    double farthestLit(double x, double y) const {
        double far = 0;
        const QImage& img = canvas.image();
        for (int py = 0; py < img.height(); ++py) {
            for (int px = 0; px < img.width(); ++px) {
                if (qAlpha(img.pixel(px, py)) > 0) {
                    far = std::max(far, std::hypot(px + 0.5 - x, py + 0.5 - y));
                }
            }
        }
        return far;
    }
    // Centre of the brightest pixels: the white core of the head.
    QPointF core() const {
        const QImage& img = canvas.image();
        int top = 0;
        for (int py = 0; py < img.height(); ++py) {
            for (int px = 0; px < img.width(); ++px) {
                top = std::max(top, qAlpha(img.pixel(px, py)));
            }
        }
        double sx = 0, sy = 0, n = 0;
        for (int py = 0; py < img.height(); ++py) {
            for (int px = 0; px < img.width(); ++px) {
                if (top > 0 && qAlpha(img.pixel(px, py)) >= top - 20) {
                    sx += px + 0.5;
                    sy += py + 0.5;
                    ++n;
                }
            }
        }
        return n > 0 ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
    }

    // Launched from the middle of pixel column 100, straight away from the edge.
    static Meteor straight(double vx = 0, double vy = 0.35) {
        return {.t = 0,
                .pos = 0.5,
                .x = 100.5 / W,
                .vx = vx,
                .vy = vy,
                .life = 1.2,
                .hueOff = 0,
                .size = 4,
                .intensity = 1};
    }

    render::BandCanvas canvas;
};

TEST_F(MeteorDraw, NothingShowsOutsideALifeOrOnceFadedOut) {
    render({}, 0.5, 1);
    EXPECT_EQ(lit(), 0) << "no meteors";
    const Meteor m = straight();
    // Before its press, at the end of its life, and when its alpha is at 0.01 or below.
    for (const double t : {-0.1, 1.2, 1.5, 1.2 * 0.93}) {
        render({m}, t, 1);
        EXPECT_EQ(lit(), 0) << "t " << t;
    }
    render({m}, 1.2 * 0.85, 1);
    EXPECT_GT(lit(), 0) << "still faintly there";
}

TEST_F(MeteorDraw, AJustLaunchedMeteorIsAHeadWithoutTail) {
    const Meteor m = straight();
    render({m}, 0);
    // The sharp head, 0.6 × size across, and its tail samples all at the launch point.
    ASSERT_GT(lit(), 0);
    EXPECT_LE(farthestLit(100.5, 0), 0.6 * 4 + 1.5);
}

TEST_F(MeteorDraw, TheTailFollowsThePathBackOverTheTrailSpan) {
    // At 0.5 s the head is at y 75 and the tail ends 0.28 × 11 / 12 s earlier, at y 35.3.
    render({straight()}, 0.5);
    EXPECT_GT(alpha(100, 70), 0);
    EXPECT_GT(alpha(100, 55), 0);
    EXPECT_GT(alpha(100, 40), 0);
    EXPECT_EQ(alpha(100, 31), 0) << "the tail reaches too far back";
    EXPECT_EQ(alpha(100, 10), 0);
    // Fainter toward its end.
    EXPECT_GT(alpha(100, 65), alpha(100, 45));
    // A meteor younger than the span trails from its launch point.
    render({straight()}, 0.1);
    EXPECT_GT(alpha(100, 0), 0);
    EXPECT_GT(alpha(100, 8), 0);
}

TEST_F(MeteorDraw, GlowAddsAHaloAndATailGlowAboveTheThreshold) {
    // Away from the straight meteor's axis only the glow reaches.
    auto offAxis = [&] {
        int n = 0;
        for (int y = 0; y < int(H); ++y) {
            for (const int x : {94, 95, 96, 104, 105, 106}) {
                n += alpha(x, y) > 0 ? 1 : 0;
            }
        }
        return n;
    };
    const struct {
        double glow;
        bool glows;
    } cases[] = {{0, false}, {0.05, false}, {0.06, true}, {1.5, true}};
    for (const auto& c : cases) {
        render({straight()}, 0.5, c.glow);
        EXPECT_EQ(offAxis() > 0, c.glows) << "glow " << c.glow;
        EXPECT_GT(alpha(100, 60), 0) << "the sharp tail stays, glow " << c.glow;
    }
}

TEST_F(MeteorDraw, MeteorsFarOffTheBandAreNotDrawnEvenWhereTheirTailsWouldShow) {
    // At 0.5 s a meteor flying sideways at one band width per second is 100 units from its
    // launch point; its tail reaches back to 51.3 units from it, well inside the band.
    auto sideways = [](double headX, double dir) {
        Meteor m = straight(dir, 0.1);
        m.x = (headX - dir * 100) / W;
        return m;
    };
    // Straight out beyond the far edge, its tail ends at y 208.
    auto outward = [](double headY) {
        Meteor m = straight(0, (headY / H - 0.0125) / 0.5);
        return m;
    };
    const struct {
        const char* what;
        Meteor m;
        bool drawn;
    } cases[] = {
        {"29 beyond the right side", sideways(W + 29, 1), true},
        {"31 beyond the right side", sideways(W + 31, 1), false},
        {"29 beyond the left side", sideways(-29, -1), true},
        {"31 beyond the left side", sideways(-31, -1), false},
        {"29 beyond the far edge", outward(H + 29), true},
        {"31 beyond the far edge", outward(H + 31), false},
    };
    for (const auto& c : cases) {
        render({c.m}, 0.5);
        EXPECT_EQ(lit() > 0, c.drawn) << c.what;
    }
}

TEST_F(MeteorDraw, HeightScalesTheFlightAwayFromTheEdgeOnly) {
    const Meteor m = straight(0.1, 0.35);
    render({m}, 0.5, 0, 1);
    const QPointF full = core();
    render({m}, 0.5, 0, 0.5);
    const QPointF half = core();
    EXPECT_NEAR(full.x(), 100.5 + 0.05 * W, 1);
    EXPECT_NEAR(full.y(), (0.175 + 0.0125) * H, 1);
    EXPECT_NEAR(half.x(), full.x(), 1);
    EXPECT_NEAR(half.y(), full.y() / 2, 1);
}

TEST_F(MeteorDraw, TheColourIsTheThemesHueAtTheKeyPlusTheMeteorsOwnOffset) {
    const struct {
        const char* theme;
        double hueOff;
        int hue;
    } cases[] = {
        {"spectral", 30, 265}, // 195 + 0.5 × 80 + 30
        {"fire", -40, 350},    // 5 + 0.5 × 50 − 40 wraps around
        {"neon", 25, 172},     // 0 + 0.5 × 295 + 25
    };
    for (const auto& c : cases) {
        Meteor m = straight();
        m.hueOff = c.hueOff;
        render({m}, 0.5, 0, 1, theme(c.theme));
        // The tail near the head: one colour, whatever the coverage.
        const QColor px = QColor::fromRgba(canvas.image().pixel(100, 69));
        ASSERT_GT(px.alpha(), 30) << c.theme;
        EXPECT_NEAR(px.toHsv().hsvHue(), c.hue, 6) << c.theme;
    }
}

} // namespace
} // namespace lumatap::overlay::styles
