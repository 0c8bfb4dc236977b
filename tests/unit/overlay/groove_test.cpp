#include "overlay/styles/groove.h"

#include "core/bridge.h"
#include "overlay/clock.h"
#include "overlay/overlayview.h"
#include "overlay/random.h"
#include "render/bandcanvas.h"
#include "spread.h"
#include "themes/theme.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace lumatap::overlay::styles {
namespace {

using Judge = GrooveStyle::Judge;
using Spark = GrooveStyle::Spark;

constexpr double kIntensity = 0.8;

const themes::Theme& theme(const char* id) {
    for (const themes::Theme& t : themes::BUILTIN) {
        if (t.id == QLatin1String(id)) {
            return t;
        }
    }
    return themes::BUILTIN[0];
}

// One press of a run and what must hold right after it. `judge` is the judgement of the
// note it drops; a space press drops none.
struct Step {
    double t;
    bool space;
    Judge judge;
    int combo;
    bool fever;
    std::size_t bursts;
};

void play(const char* name, const std::vector<Step>& steps) {
    Random random(1);
    GrooveStyle g(random);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const std::string where = std::string(name) + ", press " + std::to_string(i + 1);
        const std::size_t notes = g.notes().size();
        const std::size_t sparks = g.sparks().size();
        const auto word = g.judgement();
        g.spawn(0.3, s.t, kIntensity, s.space);
        EXPECT_EQ(g.combo(), s.combo) << where;
        EXPECT_EQ(g.fever(), s.fever) << where;
        EXPECT_EQ(g.bursts().size(), s.bursts) << where;
        if (s.space) {
            // No note, no word and no gold sparks: only the fan of the shock.
            EXPECT_EQ(g.notes().size(), notes) << where;
            EXPECT_EQ(g.judgement().has_value(), word.has_value()) << where;
            EXPECT_EQ(g.sparks().size(), std::min(sparks + 26, GrooveStyle::MAX_SPARKS)) << where;
            continue;
        }
        ASSERT_EQ(g.notes().size(), std::min(notes + 1, GrooveStyle::MAX_NOTES)) << where;
        EXPECT_EQ(g.notes().back().t, s.t) << where;
        EXPECT_EQ(g.notes().back().judge, s.judge) << where;
        if (s.judge != Judge::None) {
            ASSERT_TRUE(g.judgement()) << where;
            EXPECT_EQ(g.judgement()->judge, s.judge) << where;
            EXPECT_EQ(g.judgement()->t, s.t) << where;
        } else {
            EXPECT_EQ(g.judgement().has_value(), word.has_value()) << where;
        }
        const std::size_t gold = s.judge == Judge::Perfect ? 8 : 0;
        EXPECT_EQ(g.sparks().size(), std::min(sparks + gold, GrooveStyle::MAX_SPARKS)) << where;
    }
}

constexpr Judge None = Judge::None, Perfect = Judge::Perfect, Great = Judge::Great,
                Cool = Judge::Cool;

TEST(GrooveRhythm, PressTimesGiveJudgementsAndCombos) {
    // Even presses: the first of a run is not judged, the second is always GREAT.
    play("steady", {{0, false, None, 1, false, 0},
                    {0.2, false, Great, 2, false, 0},
                    {0.4, false, Perfect, 3, false, 0},
                    {0.6, false, Perfect, 4, false, 0}});
    // 0.9 s keeps the run; 0.91 s starts a new one with an empty rhythm history (kept, the
    // interval of 0.2 would be judged COOL against the 0.9 s before it).
    play("gap", {{0, false, None, 1, false, 0},
                 {0.9, false, Great, 2, false, 0},
                 {1.8, false, Perfect, 3, false, 0},
                 {2.71, false, None, 1, false, 0},
                 {2.91, false, Great, 2, false, 0}});
    // Space extends the run and its interval enters the history.
    play("space", {{0, false, None, 1, false, 0},
                   {0.2, false, Great, 2, false, 0},
                   {0.4, true, None, 3, false, 0},
                   {0.6, false, Perfect, 4, false, 0},
                   {1.1, true, None, 5, false, 0},
                   {1.3, false, Great, 6, false, 0}});
    // Very fast typing is judged against at least 60 ms: 45 ms after two 30 ms intervals is
    // still PERFECT (against their mean alone it would be GREAT).
    play("fast", {{0, false, None, 1, false, 0},
                  {0.03, false, Great, 2, false, 0},
                  {0.06, false, Perfect, 3, false, 0},
                  {0.105, false, Perfect, 4, false, 0}});
}

TEST(GrooveRhythm, TheNewestIntervalIsJudgedAgainstTheMeanThatIncludesIt) {
    // After five intervals of 0.2 s.
    const std::vector<std::pair<double, Judge>> cases = {
        {0.24, Perfect}, {0.26, Great}, {0.3, Great}, {0.35, Cool}, {0.15, Great}};
    for (const auto& [gap, judge] : cases) {
        std::vector<Step> steps;
        for (int i = 0; i < 6; ++i) {
            steps.push_back({0.2 * i, false,
                             i == 0   ? None
                             : i == 1 ? Great
                                      : Perfect,
                             i + 1, false, 0});
        }
        steps.push_back({1.0 + gap, false, judge, 7, false, 0});
        play(("sixth interval " + std::to_string(gap)).c_str(), steps);
    }
}

TEST(GrooveRhythm, MilestonesFireOncePerRunAndFeverStartsAtThirty) {
    std::vector<Step> steps;
    for (int c = 1; c <= 31; ++c) {
        steps.push_back({0.1 * (c - 1), false,
                         c == 1   ? None
                         : c == 2 ? Great
                                  : Perfect,
                         c, c >= 30, std::size_t(c >= 10) + std::size_t(c >= 25)});
    }
    // A new run leaves FEVER at once; its own tenth press fires again.
    const double restart = 3.0 + 0.95;
    for (int c = 1; c <= 10; ++c) {
        steps.push_back({restart + 0.1 * (c - 1), false,
                         c == 1   ? None
                         : c == 2 ? Great
                                  : Perfect,
                         c, false, std::size_t(2 + (c >= 10))});
    }
    play("milestones", steps);
}

TEST(GrooveRhythm, PruneEndsALapsedRunAndClearDropsIt) {
    Random random(1);
    GrooveStyle g(random);
    for (int i = 0; i < 31; ++i) {
        g.spawn(0.5, 0.1 * i, kIntensity, false);
    }
    ASSERT_TRUE(g.fever());
    g.prune(3.0 + GrooveStyle::kComboDrop);
    EXPECT_EQ(g.combo(), 31);
    EXPECT_TRUE(g.fever());
    g.prune(3.0 + GrooveStyle::kComboDrop + 0.01);
    EXPECT_EQ(g.combo(), 0);
    EXPECT_FALSE(g.fever());
    EXPECT_DOUBLE_EQ(g.lastHit(), 3.0);

    // clear() (a change of style) drops the run even within the gap: the next press counts
    // 1 and is not judged.
    for (int i = 0; i < 12; ++i) {
        g.spawn(0.5, 10 + 0.1 * i, kIntensity, i % 4 == 3);
    }
    g.clear();
    EXPECT_TRUE(g.notes().empty() && g.spaces().empty() && g.bursts().empty() &&
                g.sparks().empty() && g.gaps().empty() && !g.judgement());
    EXPECT_EQ(g.combo(), 0);
    EXPECT_EQ(g.lastHit(), -1);
    g.spawn(0.5, 11.2, kIntensity, false);
    EXPECT_EQ(g.combo(), 1);
    EXPECT_EQ(g.notes().back().judge, Judge::None);
    EXPECT_FALSE(g.judgement());
}

TEST(GrooveLists, CapsDropTheOldestNoteAndRefuseSparks) {
    Random random(1);
    GrooveStyle g(random);
    for (int i = 0; i < 25; ++i) {
        g.spawn(0.01 * i, 0.02 * i, kIntensity, false);
    }
    ASSERT_EQ(g.notes().size(), GrooveStyle::MAX_NOTES);
    EXPECT_DOUBLE_EQ(g.notes().front().t, 0.02);
    EXPECT_DOUBLE_EQ(g.notes().back().t, 0.48);

    // The rhythm history keeps six intervals.
    EXPECT_EQ(g.gaps().size(), GrooveStyle::kMaxGaps);

    g.clear();
    for (int i = 0; i < 4; ++i) {
        g.spawn(0.5, 0.1 * i, kIntensity, true);
    }
    EXPECT_EQ(g.sparks().size(), GrooveStyle::MAX_SPARKS);
    // A PERFECT press with the list full still drops its note, without sparks.
    g.spawn(0.5, 0.4, kIntensity, false);
    EXPECT_EQ(g.notes().back().judge, Judge::Perfect);
    EXPECT_EQ(g.sparks().size(), GrooveStyle::MAX_SPARKS);
}

TEST(GrooveLists, ASpaceFansSparksIntoTheScreenAndAPerfectThrowsGoldOnesFromTheKey) {
    Random random(42);
    GrooveStyle g(random);
    {
        testing::Spread x("space spark x", 0.35, 0.65);
        testing::Spread speed("space spark speed", 0.25, 0.9);
        testing::Spread hue("space spark hue", 0, 360);
        testing::Spread size("space spark size", 2, 5);
        testing::Spread life("space spark life", 0.4, GrooveStyle::SPARK_LIFE + 0.2);
        for (int round = 0; round < 20; ++round) {
            g.clear();
            g.spawn(0.5, 0, kIntensity, true);
            ASSERT_EQ(g.sparks().size(), 26u);
            for (const Spark& k : g.sparks()) {
                x.add(k.x);
                // Sideways at 0.6 of the speed: the fan is wider than it is deep.
                speed.add(std::hypot(k.vx / 0.6, k.vy));
                EXPECT_GE(k.vy, 0) << "every spark heads into the screen";
                hue.add(k.hue);
                size.add(k.size);
                life.add(k.life);
            }
        }
    }
    testing::Spread speed("gold spark speed", 0.15, 0.5);
    testing::Spread size("gold spark size", 1.5, 3.5);
    testing::Spread life("gold spark life", 0.3, GrooveStyle::SPARK_LIFE);
    for (int round = 0; round < 20; ++round) {
        // Three presses 0.2 s apart: the third is PERFECT.
        g.clear();
        for (const double t : {0.0, 0.2, 0.4}) {
            g.spawn(0.7, t, kIntensity, false);
        }
        ASSERT_EQ(g.notes().back().judge, Judge::Perfect);
        ASSERT_EQ(g.sparks().size(), 8u);
        for (const Spark& k : g.sparks()) {
            EXPECT_EQ(k.x, 0.7);
            EXPECT_EQ(k.t, 0.4);
            EXPECT_EQ(k.hue, 48);
            speed.add(std::hypot(k.vx / 0.25, k.vy));
            EXPECT_GE(k.vy, 0);
            size.add(k.size);
            life.add(k.life);
        }
    }
}

TEST(GrooveLists, EntitiesLiveTheirOwnLives) {
    struct Case {
        const char* what;
        std::function<void(GrooveStyle&)> make; // at t = 0
        std::function<std::size_t(const GrooveStyle&)> count;
        double life;
    };
    const std::vector<Case> cases = {
        {"note", [](GrooveStyle& g) { g.spawn(0.5, 0, kIntensity, false); },
         [](const GrooveStyle& g) { return g.notes().size(); }, GrooveStyle::NOTE_LIFE},
        {"judgement word",
         [](GrooveStyle& g) {
             g.spawn(0.5, 0, kIntensity, false);
             g.spawn(0.5, 0, kIntensity, false);
         },
         [](const GrooveStyle& g) { return std::size_t(g.judgement().has_value()); },
         GrooveStyle::JUDGE_LIFE},
        {"space shock", [](GrooveStyle& g) { g.spawn(0.5, 0, kIntensity, true); },
         [](const GrooveStyle& g) { return g.spaces().size(); }, GrooveStyle::SPACE_LIFE},
        {"burst",
         [](GrooveStyle& g) {
             for (int i = 0; i < 10; ++i) {
                 g.spawn(0.5, 0, kIntensity, false);
             }
         },
         [](const GrooveStyle& g) { return g.bursts().size(); }, GrooveStyle::BURST_LIFE},
    };
    for (const Case& c : cases) {
        Random random(1);
        GrooveStyle g(random);
        c.make(g);
        const std::size_t made = c.count(g);
        ASSERT_GT(made, 0u) << c.what;
        g.prune(c.life - 1e-6);
        EXPECT_EQ(c.count(g), made) << c.what;
        g.prune(c.life);
        EXPECT_EQ(c.count(g), 0u) << c.what;
    }
    // Sparks by their own drawn lives.
    Random random(3);
    GrooveStyle g(random);
    g.spawn(0.5, 0, kIntensity, true);
    const std::vector<Spark> all = g.sparks();
    for (const double t : {0.35, 0.5, 0.65, 0.8}) {
        g.prune(t);
        const auto alive =
            std::count_if(all.begin(), all.end(), [t](const Spark& k) { return t < k.life; });
        EXPECT_EQ(std::ptrdiff_t(g.sparks().size()), alive) << t;
    }
}

// Frames of the style on a small band.
class GroovePicture : public ::testing::Test {
protected:
    static constexpr double W = 480;
    static constexpr double H = 120;

    // Steady presses at `pos`, `n` of them 0.2 s apart from t = 0; returns the last time.
    double presses(int n, double pos, double gap = 0.2) {
        for (int i = 0; i < n; ++i) {
            style.spawn(pos, gap * i, kIntensity, false);
        }
        return gap * (n - 1);
    }

    const QImage& draw(double t, const themes::Theme& th = theme("spectral"), double glow = 1,
                       double scale = 1, bool bottom = false, double w = W, double h = H) {
        canvas.resize(w, h, 1);
        style.prune(t);
        render::Surface& s = canvas.beginFrame(bottom);
        style.draw(s, {.w = w,
                       .H = h,
                       .t = t,
                       .theme = th,
                       .glow = glow,
                       .heightScale = scale,
                       .flipped = bottom});
        canvas.endFrame();
        return canvas.image();
    }

    static int lit(const QImage& img, QRect r) {
        r &= img.rect();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        return n;
    }

    // Mean hue (degrees) and count of the strongly coloured, opaque pixels in `r`.
    static std::pair<double, int> hueIn(const QImage& img, QRect r) {
        r &= img.rect();
        double sx = 0;
        double sy = 0;
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 200 && c.hsvSaturationF() > 0.3 && c.valueF() > 0.7) {
                    const double h = c.hsvHueF() * 2 * std::numbers::pi;
                    sx += std::cos(h);
                    sy += std::sin(h);
                    ++n;
                }
            }
        }
        const double deg = std::atan2(sy, sx) * 180 / std::numbers::pi;
        return {deg < 0 ? deg + 360 : deg, n};
    }

    static double hueDistance(double a, double b) {
        const double d = std::fmod(std::abs(a - b), 360.0);
        return std::min(d, 360 - d);
    }

    Random random{5};
    GrooveStyle style{random};
    render::BandCanvas canvas;
};

TEST_F(GroovePicture, NothingIsDrawnBeforeTheFirstPressOrAfterEverythingHasLived) {
    for (const bool bottom : {false, true}) {
        EXPECT_EQ(lit(draw(0.5, theme("spectral"), 1, 1, bottom), QRect(0, 0, 480, 120)), 0);
    }
    const double last = presses(12, 0.4);
    style.spawn(0.5, last + 0.1, kIntensity, true);
    EXPECT_GT(lit(draw(last + 0.2), QRect(0, 0, 480, 120)), 0);
    EXPECT_EQ(lit(draw(last + 1.6), QRect(0, 0, 480, 120)), 0);
}

TEST_F(GroovePicture, TheComboNumberShowsFromTheFifthPressGoldFromTheTenthAndCyclesInFever) {
    // Keys far left keep notes and words away from the middle; the frame comes after the
    // last note has gone (0.55 s) and the last burst has spread out.
    struct Case {
        int presses;
        const char* theme;
        std::optional<double> hue; // of the number; none: no number
    };
    // 0.1 s apart, the last press at 0.1 × (n - 1); FEVER's hue is 220 t.
    const auto feverHue = [](int n) { return std::fmod(220 * (0.1 * (n - 1) + 0.6), 360.0); };
    const std::vector<Case> cases = {
        {4, "spectral", std::nullopt},
        {5, "spectral", theme("spectral").hue(0.5)},
        {9, "fire", theme("fire").hue(0.5)},
        {10, "spectral", 45},
        {29, "neon", 45},
        {31, "spectral", feverHue(31)},
    };
    for (const Case& c : cases) {
        style.clear();
        const double last = presses(c.presses, 0.05, 0.1);
        const QImage& img = draw(last + 0.6, theme(c.theme));
        const auto [hue, n] = hueIn(img, QRect(int(W / 2) - 15, 50, 30, 50));
        if (!c.hue) {
            EXPECT_EQ(lit(img, QRect(int(W / 2) - 40, 0, 80, 120)), 0) << c.presses;
            continue;
        }
        ASSERT_GT(n, 20) << c.presses;
        EXPECT_LT(hueDistance(hue, *c.hue), 8) << c.presses << ": hue " << hue;
    }
}

TEST_F(GroovePicture, OnABottomBandTheWordsReadUprightWithTheLabelBelowTheNumber) {
    // H = 100: the number's centre sits at 68 from the edge, so on the bottom band the whole
    // picture is the top one moved up by 36 rows, not turned over. Only the number and its
    // label are left 0.72 s after the seventh press.
    const double last = presses(7, 0.05);
    const QImage top = draw(last + 0.72, theme("spectral"), 1, 1, false, W, 100).copy();
    const QImage bottom = draw(last + 0.72, theme("spectral"), 1, 1, true, W, 100).copy();
    ASSERT_GT(lit(top, top.rect()), 200);
    int moved = 0;
    int turned = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < int(W); ++x) {
            const int b = qAlpha(bottom.pixel(x, y));
            moved = std::max(moved, std::abs(b - qAlpha(top.pixel(x, y + 36))));
            turned += std::abs(b - qAlpha(top.pixel(x, 99 - y))) > 64 ? 1 : 0;
        }
    }
    EXPECT_LE(moved, 3);
    EXPECT_GT(turned, 100) << "the bottom band would show the words upside down";
}

TEST_F(GroovePicture, AWordInTheMiddleMovesAsideForTheNumber) {
    // The fifth press is GREAT (cyan); with the fire theme nothing else is cyan.
    const auto cyanX = [&](int presses) {
        style.clear();
        for (int i = 0; i < presses - 1; ++i) {
            style.spawn(0.5, 0.2 * i, kIntensity, false);
        }
        const double last = 0.2 * (presses - 2) + 0.27;
        style.spawn(0.5, last, kIntensity, false);
        EXPECT_EQ(style.judgement()->judge, Judge::Great);
        const QImage& img = draw(last + 0.3, theme("fire"), 0);
        double sum = 0;
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 200 && c.hsvSaturationF() > 0.5 &&
                    hueDistance(c.hsvHue(), 190) < 15) {
                    sum += x;
                    ++n;
                }
            }
        }
        EXPECT_GT(n, 30) << presses;
        return n > 0 ? sum / n : -1;
    };
    EXPECT_NEAR(cyanX(4), W / 2, 12) << "without a number the word stays over its key";
    // Beside the number: right of its half width plus the word's own room.
    const double fs = 0.2 * H * (0.55 + 0.45);
    const double aside = std::max(22.0, 0.42 * H) * 1.2 + 2.4 * fs;
    EXPECT_NEAR(cyanX(5), W / 2 + aside, 12);
}

TEST_F(GroovePicture, GlowAtTheThresholdDropsTheGlowPasses) {
    // Probes beside a shape that only its glow reaches; dark at the threshold, lit above it.
    struct Case {
        const char* scene;
        std::function<double(GrooveStyle&)> setup; // returns the frame time
        double w;
        QRect probe;
        double litAt; // a glow at which the probe is lit
    };
    const std::vector<Case> cases = {
        // Only the number is left; far beside its digit only the halo or a shadow reaches.
        {"combo number",
         [](GrooveStyle& g) {
             for (int i = 0; i < 7; ++i) {
                 g.spawn(0.05, 0.2 * i, kIntensity, false);
             }
             return 1.2 + 0.7;
         },
         W, QRect(int(W / 2) + 40, 70, 10, 20), 0.5},
        // 0.2 s into a space shock the centre burst ends 144 units right of the middle; it
        // is blurred above the threshold and sharp at it. Its waves are far out by then,
        // and its sparks fly into the screen, away from this strip along the edge.
        {"space burst",
         [](GrooveStyle& g) {
             g.spawn(0.5, 0, kIntensity, true);
             return 0.2;
         },
         1200, QRect(750, 0, 10, 8), 0.06},
    };
    for (const Case& c : cases) {
        for (const double glow : {0.0, 0.05, c.litAt}) {
            style.clear();
            const double t = c.setup(style);
            const int n = lit(draw(t, theme("spectral"), glow, 1, false, c.w, H), c.probe);
            EXPECT_EQ(n > 0, glow > 0.05) << c.scene << " at glow " << glow;
        }
    }
}

TEST_F(GroovePicture, NotesTakeTheThemeHueOrRainbowHuesInFeverAndShrinkWithTheHeight) {
    // A settled note 0.45 s old: its diamond, in a pale tint of the hue, sits on the
    // baseline at 0.16 of the effective height.
    struct Case {
        const char* theme;
        int run; // presses 0.1 s apart before the note
        double scale;
    };
    const std::vector<Case> cases = {
        {"spectral", 0, 1}, {"fire", 0, 1}, {"neon", 0, 0.5}, {"spectral", 31, 1}};
    for (const Case& c : cases) {
        style.clear();
        for (int i = 0; i < c.run; ++i) {
            style.spawn(0.9, 0.1 * i, kIntensity, false);
        }
        const double t0 = 0.1 * c.run;
        style.spawn(0.2, t0, kIntensity, false);
        const double t = t0 + 0.45;
        // Without glow the word over the key casts no shadow into the beam.
        const QImage& img = draw(t, theme(c.theme), 0, c.scale);
        const double effH = H * c.scale;
        const int x = int(0.2 * W);
        const int y = int(0.16 * effH);
        const double expected = c.run >= GrooveStyle::FEVER_AT
                                    ? std::fmod(360 * 0.2 + 160 * t, 360.0)
                                    : theme(c.theme).hue(0.2);
        const QColor centre = img.pixelColor(x, y);
        EXPECT_LT(hueDistance(centre.hsvHue(), std::fmod(expected, 360.0)), 10)
            << c.theme << " run " << c.run << ": hue " << centre.hsvHue();
        // The beam reaches effH × (0.95 − 0.45 × 0.82) below the baseline, then fades out.
        const int beamEnd = int(0.16 * effH + effH * (0.95 - 0.45 * 0.45 / GrooveStyle::NOTE_LIFE));
        EXPECT_GT(lit(img, QRect(x - 1, beamEnd - 15, 3, 5)), 0) << c.theme;
        EXPECT_EQ(lit(img, QRect(x - 1, beamEnd + 10, 3, 5)), 0) << c.theme;
    }
}

TEST_F(GroovePicture, ASpacePressShakesThePictureSideways) {
    // A settled note near the left end, drawn 0.157 s into a space shock, when the shake
    // peaks at sin(90 a) = 1: 6 × (1 − 0.157 / 0.25) units to the right. The shock's own
    // flash has ended and its waves stay far right of the note.
    constexpr double w = 1200;
    const auto centroid = [&](bool space) {
        style.clear();
        style.spawn(80 / w, 0, 1, false);
        const double a = 4.5 * std::numbers::pi / 90;
        if (space) {
            style.spawn(0.5, 0.45 - a, 1, true);
        }
        const QImage& img = draw(0.45, theme("spectral"), 1, 1, false, w, H);
        double sum = 0;
        double mass = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < 165; ++x) {
                sum += x * qAlpha(img.pixel(x, y));
                mass += qAlpha(img.pixel(x, y));
            }
        }
        return sum / mass;
    };
    const double shake = 6 * (1 - 4.5 * std::numbers::pi / 90 / 0.25);
    EXPECT_NEAR(centroid(true) - centroid(false), shake, 0.3);
}

TEST(GrooveRegistration, TypingWithGrooveStoredDrawsTheStyleAndRecordsNoEvents) {
    Bridge bridge;
    ManualClock clock;
    Random random(1);
    OverlayView view({.bridge = bridge, .clock = clock, .random = random});
    view.start(480, 120, 1);
    view.handleSettings(QJsonObject{{"style", "groove"}});
    clock.set(1);
    view.handleKey(0x41);
    view.handleKey(0x20);
    clock.set(1.1);
    view.frame();
    EXPECT_TRUE(view.events().empty());
    // The space flash covers the whole band for its first 0.14 s.
    const QImage& img = view.canvas().image();
    EXPECT_GT(qAlpha(img.pixel(5, 100)), 0);
    EXPECT_GT(qAlpha(img.pixel(475, 100)), 0);
}

} // namespace
} // namespace lumatap::overlay::styles
