#include "overlay/styles/deepsea.h"

#include "canvasprobe.h"
#include "overlay/random.h"
#include "render/bandcanvas.h"
#include "spread.h"
#include "themes/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

namespace lumatap::overlay::styles {
namespace {

using Bubble = DeepSeaStyle::Bubble;
using Drawn = DeepSeaStyle::Drawn;

themes::Theme theme(const char* id) {
    return themes::ThemeRegistry().getTheme(QString::fromLatin1(id));
}

TEST(DeepSeaSpawn, APressReleasesThreeToSixNearItsKeyEachOnItsOwnCourse) {
    Random random(5);
    DeepSeaStyle style(random);
    std::set<std::size_t> counts;
    testing::Spread offset("start offset", -0.06, 0.06);
    testing::Spread radius("radius", 0.024, 0.068);
    testing::Spread speed("speed", 0.16, 0.38);
    testing::Spread phase("wobble phase", 0, 2 * std::numbers::pi);
    testing::Spread freq("wobble frequency", 1.8, 3.8);
    testing::Spread amp("wobble amplitude", 0.028, 0.075);
    testing::Spread hue("hue shift", 0.48, 0.68);
    testing::Spread life("life", 1.4, 2.8);
    testing::Spread intensity("share of the intensity", 0.6, 1.0);
    for (int press = 0; press < 100; ++press) {
        style.clear();
        style.spawn(0.5, press, 0.8, false);
        counts.insert(style.bubbles().size());
        for (const Bubble& b : style.bubbles()) {
            EXPECT_EQ(b.t, press);
            offset.add(b.startX - 0.5);
            radius.add(b.normRadius);
            speed.add(b.normSpeed);
            phase.add(b.wobblePhase);
            freq.add(b.wobbleFreq);
            amp.add(b.normWobbleAmp);
            hue.add(b.hueShift);
            life.add(b.life);
            intensity.add(b.intensity / 0.8);
        }
    }
    EXPECT_EQ(counts, (std::set<std::size_t>{3, 4, 5, 6}));
}

TEST(DeepSeaSpawn, ThirtyFiveAliveAtMostAllStartingInsideTheBand) {
    Random random(5);
    DeepSeaStyle style(random);
    const double positions[] = {0.01, 0.99, 0.5};
    double lowest = 1;
    double highest = 0;
    for (int press = 0; press < 14; ++press) {
        const std::size_t before = style.bubbles().size();
        style.spawn(positions[press % 3], press * 0.1, 0.8, press == 2);
        EXPECT_LE(style.bubbles().size(), DeepSeaStyle::MAX_BUBBLES);
        if (before + 6 <= DeepSeaStyle::MAX_BUBBLES) {
            EXPECT_GE(style.bubbles().size() - before, 3u) << press;
        }
        for (const Bubble& b : style.bubbles()) {
            lowest = std::min(lowest, b.startX);
            highest = std::max(highest, b.startX);
        }
    }
    // Filled to the very cap, and a press into the full list releases none.
    EXPECT_EQ(style.bubbles().size(), DeepSeaStyle::MAX_BUBBLES);
    style.spawn(0.5, 1.4, 0.8, false);
    EXPECT_EQ(style.bubbles().size(), DeepSeaStyle::MAX_BUBBLES);
    // Presses at the band's ends release their bubbles inside it.
    EXPECT_EQ(lowest, 0.02);
    EXPECT_EQ(highest, 0.98);

    style.prune(1.3 + 1.4);
    EXPECT_LT(style.bubbles().size(), DeepSeaStyle::MAX_BUBBLES);
    style.prune(1.3 + 2.8);
    EXPECT_TRUE(style.bubbles().empty()) << "every bubble is over its life";
}

TEST(DeepSeaKeyBubbles, HoldTheirStrengthThenFadeWhileDriftingAwayFromTheEdge) {
    const Bubble b{.t = 1,
                   .startX = 0.3,
                   .normRadius = 0.05,
                   .normSpeed = 0.2,
                   .normWobbleAmp = 0.04,
                   .wobblePhase = 0.5,
                   .wobbleFreq = 2,
                   .hueShift = 0.6,
                   .life = 2,
                   .intensity = 0.8};
    const struct {
        double age;
        std::optional<double> alpha; // none: not drawn
    } cases[] = {
        {-0.1, std::nullopt},
        {0, 0.8},
        {1.4, 0.8},                       // 70 % of the life: still at full strength
        {1.72, 0.8 * std::pow(0.5, 1.6)}, // half way through the fade
        {1.98, std::nullopt},             // the envelope is under 0.02
        {2, std::nullopt},
    };
    std::vector<Drawn> out;
    for (const double effH : {120.0, 60.0}) {
        for (const auto& c : cases) {
            DeepSeaStyle::keyBubbles(out, std::vector<Bubble>{b}, 1000, effH, 1 + c.age);
            ASSERT_EQ(out.size(), c.alpha ? 1u : 0u) << "age " << c.age;
            if (!c.alpha) {
                continue;
            }
            const Drawn& d = out[0];
            EXPECT_NEAR(d.alpha, *c.alpha, 1e-12) << "age " << c.age;
            // Quick at first, then slower; sideways the wobble only, which the height scales.
            EXPECT_NEAR(d.cy, std::sqrt(c.age) * 0.2 * effH * 1.6, 1e-9);
            EXPECT_NEAR(d.cx, 300 + 0.04 * effH * std::sin(2 * c.age + 0.5), 1e-9);
            EXPECT_NEAR(d.r, 0.05 * effH, 1e-12);
            EXPECT_EQ(d.hue, 0.6);
            EXPECT_EQ(d.phase, 0.5);
        }
    }
}

TEST(DeepSeaAmbientBubbles, RiseOncePerCycleFadingInAndOutWithTheIdleFade) {
    // Bubble 0: a cycle of 2.2 s, hue 0.5, radius 0.014 × effH, in the middle of the band.
    const double w = 1000;
    const double effH = 100;
    const struct {
        double t;
        double fade;
        std::optional<double> alpha; // none: hidden
    } cases[] = {
        {0.08, 1, std::nullopt}, // k 0.036: not yet out
        {0.11, 1, 0.25 * 0.28},  // k 0.05: fading in
        {1.1, 1, 0.28},          // k 0.5
        {1.1, 0.5, 0.14},        // the idle fade half way
        {1.1, 0, 0},             // at the stop
        {2.09, 1, 0.25 * 0.28},  // k 0.95: fading out
        {2.2 + 1.1, 1, 0.28},    // the next cycle
    };
    std::vector<Drawn> out;
    for (const auto& c : cases) {
        DeepSeaStyle::ambientBubbles(out, w, effH, c.t, c.fade);
        EXPECT_LE(out.size(), 12u);
        const auto zero =
            std::find_if(out.begin(), out.end(), [](const Drawn& d) { return d.hue == 0.5; });
        ASSERT_EQ(zero != out.end(), c.alpha.has_value()) << "t " << c.t;
        if (!c.alpha) {
            continue;
        }
        const double k = std::fmod(c.t, 2.2) / 2.2;
        EXPECT_NEAR(zero->alpha, *c.alpha, 1e-9) << "t " << c.t;
        EXPECT_NEAR(zero->cy, k * effH, 1e-9) << "t " << c.t;
        EXPECT_NEAR(zero->cx, 0.5 * w + std::sin(0.55 * c.t) * effH * 0.035, 1e-9);
        EXPECT_NEAR(zero->r, 0.014 * effH, 1e-12);
        EXPECT_EQ(zero->phase, 0);
    }
}

// One key bubble far from the edge of a tall band, without ambient bubbles.
class DeepSeaDraw : public ::testing::Test {
protected:
    static constexpr double W = 400;
    static constexpr double H = 400;
    // At age 1 it stands at (200, 192) with radius 24.
    static constexpr double kCx = 200, kCy = 192, kR = 24;

    static Bubble bubble() {
        return {.t = 0,
                .startX = 0.5,
                .normRadius = kR / H,
                .normSpeed = kCy / (H * 1.6),
                .normWobbleAmp = 0,
                .wobblePhase = 0,
                .wobbleFreq = 2,
                .hueShift = 0.55,
                .life = 2.4,
                .intensity = 0.9};
    }

    const QImage& render(std::span<const Drawn> keyBubbles, std::span<const Drawn> ambient,
                         double glow, const themes::Theme& th = theme("spectral")) {
        canvas.resize(W, H, 1);
        DeepSeaStyle::drawBubbles(canvas.beginFrame(false),
                                  {.w = W, .H = H, .t = 1, .theme = th, .glow = glow}, keyBubbles,
                                  ambient);
        canvas.endFrame();
        return canvas.image();
    }
    const QImage& renderModule(DeepSeaStyle& style, double t, double glow, double ambientFade,
                               const themes::Theme& th = theme("spectral")) {
        canvas.resize(W, H, 1);
        style.draw(canvas.beginFrame(false),
                   {.w = W, .H = H, .t = t, .theme = th, .glow = glow, .ambientFade = ambientFade});
        canvas.endFrame();
        return canvas.image();
    }
    int alpha(int x, int y) const { return qAlpha(canvas.image().pixel(x, y)); }
    int lit() const { return probe::litPixels(canvas.image()); }

    render::BandCanvas canvas;
};

TEST_F(DeepSeaDraw, HalosNeedGlowAboveFiveHundredthsAndGlintsAboveATenth) {
    std::vector<Drawn> key;
    DeepSeaStyle::keyBubbles(key, std::vector<Bubble>{bubble()}, W, H, 1);
    ASSERT_EQ(key.size(), 1u);
    ASSERT_NEAR(key[0].cy, kCy, 1e-9);
    const struct {
        double glow;
        bool halo;
        bool glint;
    } cases[] = {{0, false, false},
                 {0.05, false, false},
                 {0.08, true, false},
                 {0.1, true, false},
                 {0.2, true, true}};
    for (const auto& c : cases) {
        render(key, {}, c.glow);
        // Beside the bubble, outside its rim; and on the edge line beneath it.
        EXPECT_EQ(alpha(int(kCx + 1.7 * kR), int(kCy)) > 0, c.halo) << "glow " << c.glow;
        EXPECT_EQ(alpha(int(kCx), 0) > 0, c.glint) << "glow " << c.glow;
        // The sharp bubble always: its rim.
        EXPECT_GT(alpha(int(kCx + kR), int(kCy)), 100) << "glow " << c.glow;
    }
    // A faded bubble casts no glint even where the glow allows one.
    Bubble faint = bubble();
    faint.intensity = 0.5;
    DeepSeaStyle::keyBubbles(key, std::vector<Bubble>{faint}, W, H, 1);
    render(key, {}, 1.5);
    EXPECT_EQ(alpha(int(kCx), 0), 0);
}

TEST_F(DeepSeaDraw, AThemeChangesOnlyTheBlurRadii) {
    Random random(9);
    DeepSeaStyle style(random);
    style.spawn(0.4, 0, 0.9, false);
    style.spawn(0.6, 0.2, 0.8, false);
    const QImage spectral = renderModule(style, 0.9, 1, 1, theme("spectral"));
    // Same glow factor, other hues: the very same picture.
    EXPECT_TRUE(renderModule(style, 0.9, 1, 1, theme("sakura")) == spectral);
    EXPECT_TRUE(renderModule(style, 0.9, 1, 1, theme("aurora")) == spectral);
    // Another glow factor: the halos spread differently.
    EXPECT_FALSE(renderModule(style, 0.9, 1, 1, theme("moonlight")) == spectral);
    EXPECT_FALSE(renderModule(style, 0.9, 1, 1, theme("neon")) == spectral);
    // Without glow passes nothing of the theme is left.
    const QImage sharp = renderModule(style, 0.9, 0, 1, theme("spectral"));
    EXPECT_TRUE(renderModule(style, 0.9, 0, 1, theme("neon")) == sharp);
}

TEST_F(DeepSeaDraw, AmbientBubblesShowWhileTheLoopRunsAndVanishWithTheFade) {
    Random random(2);
    DeepSeaStyle style(random);
    render({}, {}, 1);
    EXPECT_EQ(lit(), 0) << "nothing to draw";
    renderModule(style, 4.0, 1, 1);
    EXPECT_GT(lit(), 0) << "ambient bubbles without any key";
    renderModule(style, 4.0, 1, 0);
    EXPECT_EQ(lit(), 0) << "faded out";
    // Key bubbles keep their own envelope at the end of the fade.
    style.spawn(0.5, 3.9, 0.9, false);
    renderModule(style, 4.0, 1, 0);
    EXPECT_GT(lit(), 0);
}

} // namespace
} // namespace lumatap::overlay::styles
