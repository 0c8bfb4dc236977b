#include "overlay/overlayview.h"

#include "canvasprobe.h"
#include "core/bridge.h"
#include "overlay/clock.h"
#include "overlay/random.h"
#include "overlay/styles/equalizer.h"
#include "settings/sharedstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace lumatap::overlay {
namespace {

constexpr double kFrame = 1.0 / 60;
constexpr int kA = 0x41, kS = 0x53, kD = 0x44;
constexpr double kPosA = 0.1 + 0.12 * 0.8; // band position of A with the default span

// A stand-in for a style, recording how the loop drives it.
struct Spawn {
    double pos, t, intensity;
    bool isSpace;
};
class FakeStyle final : public Style {
public:
    void spawn(double pos, double t, double intensity, bool isSpace) override {
        spawns.push_back({pos, t, intensity, isSpace});
    }
    void prune(double) override { ++prunes; }
    void clear() override { ++clears; }
    void draw(render::Surface&, const Frame& frame) override {
        lastFade = frame.ambientFade;
        lastFlipped = frame.flipped;
        lastEvents = frame.events.size();
        ++draws;
    }
    std::vector<Spawn> spawns;
    int prunes = 0, clears = 0, draws = 0;
    double lastFade = -1;
    bool lastFlipped = false;
    std::size_t lastEvents = 0;
};

// Frames asked for are run by the test, one refresh period later; never two at once.
class Frames final : public FrameRequester {
public:
    void requestFrame() override {
        ++requests;
        ++outstanding;
        EXPECT_LE(outstanding, 1) << "more than one frame pending";
    }
    int requests = 0;
    int outstanding = 0;
};

class View : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"set_sound", "set_privacy", "set_display", "set_position"}) {
            bridge.addCommand(QString::fromLatin1(name), [this, name](const QJsonObject& args) {
                calls.emplace_back(QString::fromLatin1(name), args);
                return Reply::success();
            });
        }
    }

    void start(const char* stored = nullptr) {
        if (stored != nullptr) {
            store.set(QString(settings::SETTINGS_KEY), QString::fromUtf8(stored));
        }
        view = std::make_unique<OverlayView>(OverlayView::Environment{.bridge = bridge,
                                                                      .store = &store,
                                                                      .clock = clock,
                                                                      .random = random,
                                                                      .styles = catalogue});
        view->setFrameRequester(&frames);
        view->start(W, H, 1);
    }

    void key(const QJsonValue& code) { bridge.emit(QStringLiteral("key"), code); }
    void keyAt(double t, int code) {
        runUntil(t);
        clock.set(t);
        key(code);
    }
    void settings(const QJsonObject& record) { bridge.emit(QStringLiteral("settings"), record); }

    // Runs the requested frames up to `until`; returns the time of the last one run.
    double runUntil(double until) {
        double last = -1;
        while (frames.outstanding > 0 && clock.now() + kFrame <= until + 1e-9) {
            clock.advance(kFrame);
            --frames.outstanding;
            view->frame();
            last = clock.now();
        }
        if (frames.outstanding == 0 && clock.now() < until) {
            clock.set(until);
        }
        return last;
    }

    // The next frame comes late, at `t`, as from a display that skipped some.
    void jumpTo(double t) {
        if (frames.outstanding > 0) {
            clock.set(t - kFrame);
        }
        runUntil(t);
    }

    int alphaAt(int x, int y) const { return qAlpha(view->canvas().image().pixel(x, y)); }
    bool clearBand() const {
        const QImage& img = view->canvas().image();
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(img.pixel(x, y)) != 0) {
                    return false;
                }
            }
        }
        return true;
    }
    const styles::EqualizerStyle& equalizer() const {
        return dynamic_cast<const styles::EqualizerStyle&>(*view->style(u"equalizer"));
    }
    bool poolsEmpty() const {
        return view->events().empty() && equalizer().waves().empty() &&
               equalizer().particles().empty();
    }

    static constexpr double W = 480;
    static constexpr double H = 120;

    QTemporaryDir dir;
    settings::SharedStore store{dir.path()};
    Bridge bridge;
    ManualClock clock;
    Random random{7};
    Frames frames;
    std::vector<std::pair<QString, QJsonObject>> calls;

    // The real equalizer first, as an unknown id draws it; a stand-in for an event-pool
    // style and one for an own-state style.
    FakeStyle* ripple = nullptr;
    FakeStyle* meteor = nullptr;
    const std::array<StyleEntry, 3> styles{{
        {QLatin1StringView("equalizer"), u"",
         [](Random& r) { return std::make_unique<styles::EqualizerStyle>(r); }, true},
        {QLatin1StringView("ripple"), u"",
         [this](Random&) {
             auto m = std::make_unique<FakeStyle>();
             ripple = m.get();
             return m;
         },
         true},
        {QLatin1StringView("meteor"), u"",
         [this](Random&) {
             auto m = std::make_unique<FakeStyle>();
             meteor = m.get();
             return m;
         }},
    }};
    std::span<const StyleEntry> catalogue = styles;
    std::unique_ptr<OverlayView> view;
};

TEST_F(View, StartFollowsTheStoredSettingsAndStaysIdle) {
    start(R"({"sound":"click","volume":0.3,"position":"bottom","kbLeft":0.2,"kbWidth":0.5,)"
          R"("pauseChord":false,"display":"HDMI-1","hideFullscreen":true})");
    // The monitor goes before the position, so the first placement is already on it.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].first, u"set_sound");
    EXPECT_EQ(calls[0].second, (QJsonObject{{"style", "click"}, {"volume", 0.3}}));
    EXPECT_EQ(calls[1].first, u"set_privacy");
    EXPECT_EQ(calls[1].second, (QJsonObject{{"hidePasswords", true}, {"pauseChord", false}}));
    EXPECT_EQ(calls[2].first, u"set_display");
    EXPECT_EQ(calls[2].second, (QJsonObject{{"display", "HDMI-1"}, {"hideFullscreen", true}}));
    EXPECT_EQ(calls[3].first, u"set_position");
    EXPECT_EQ(calls[3].second, (QJsonObject{{"position", "bottom"}}));
    EXPECT_EQ(frames.requests, 0);
    EXPECT_FALSE(view->running());
    EXPECT_EQ(view->canvas().image().size(), QSize(480, 120));
    EXPECT_TRUE(clearBand());

    // The stored keyboard span places the keys.
    key(kA);
    ASSERT_EQ(view->events().size(), 1u);
    EXPECT_DOUBLE_EQ(view->events()[0].pos, 0.2 + 0.12 * 0.5);
}

TEST_F(View, KeysRunTheLoopUntilTheBandHasBeenIdleForTheDelay) {
    start();
    keyAt(1, kA);
    EXPECT_EQ(frames.requests, 1);
    ASSERT_EQ(view->events().size(), 1u);
    EXPECT_DOUBLE_EQ(view->events()[0].pos, kPosA);
    EXPECT_EQ(equalizer().waves().size(), 1u);
    EXPECT_GE(equalizer().particles().size(), 4u);
    EXPECT_LE(equalizer().particles().size(), 8u);

    // Keys while running only move the last key time forward; one 3.0 s later leaves no gap.
    keyAt(2, kS);
    keyAt(5, kD);
    EXPECT_DOUBLE_EQ(view->lastKey(), 5);
    EXPECT_TRUE(view->running());
    runUntil(8.2);
    EXPECT_TRUE(view->running());
    EXPECT_FALSE(clearBand());
    EXPECT_TRUE(view->events().empty()) << "events leave the pool 2.1 s after their press";

    // The first frame past the delay clears the band and asks for no more.
    const double last = runUntil(20);
    EXPECT_GT(last, 8.2);
    EXPECT_LE(last, 8.2 + kFrame + 1e-9);
    EXPECT_FALSE(view->running());
    EXPECT_TRUE(clearBand());
    const int requests = frames.requests;
    runUntil(30);
    EXPECT_EQ(frames.requests, requests);
}

TEST_F(View, CodesWithoutAPositionChangeNothing) {
    start();
    clock.set(2);
    for (const QJsonValue& code :
         {QJsonValue(0x2E), QJsonValue(0x60), QJsonValue(0x5D), QJsonValue(256), QJsonValue(-1),
          QJsonValue(65.5), QJsonValue(QStringLiteral("65")), QJsonValue(), QJsonValue(true)}) {
        key(code);
    }
    EXPECT_EQ(frames.requests, 0);
    EXPECT_TRUE(poolsEmpty());
    EXPECT_EQ(view->lastKey(), 0);
}

TEST_F(View, FullPoolsDropNewEntitiesWhileKeysStillExtendTheRun) {
    start();
    for (int i = 0; i < 25; ++i) {
        keyAt(1 + i * 0.02, kA);
    }
    EXPECT_EQ(view->events().size(), MAX_EVENTS);
    EXPECT_EQ(equalizer().waves().size(), styles::EqualizerStyle::MAX_WAVES);
    EXPECT_EQ(equalizer().particles().size(), styles::EqualizerStyle::MAX_PARTICLES);
    EXPECT_DOUBLE_EQ(view->lastKey(), 1 + 24 * 0.02);
    // Existing entities are never displaced by newer ones.
    EXPECT_DOUBLE_EQ(view->events().back().t, 1 + 19 * 0.02);
}

TEST_F(View, SettingsWakeAnIdleLoopBrieflyAndLeaveARunningOneAlone) {
    start();
    calls.clear();
    clock.set(10);
    settings({{"theme", "fire"}, {"hidePasswords", false}});
    ASSERT_EQ(calls.size(), 3u) << "position unchanged: no set_position";
    EXPECT_EQ(calls[0].first, u"set_display");
    EXPECT_EQ(calls[0].second, (QJsonObject{{"display", ""}, {"hideFullscreen", false}}));
    EXPECT_EQ(calls[1].first, u"set_sound");
    EXPECT_EQ(calls[2].first, u"set_privacy");
    EXPECT_EQ(calls[2].second, (QJsonObject{{"hidePasswords", false}, {"pauseChord", true}}));
    EXPECT_EQ(frames.requests, 1);
    const double last = runUntil(20);
    EXPECT_GT(last, 10.6);
    EXPECT_LE(last, 10.6 + kFrame + 1e-9);
    EXPECT_FALSE(view->running());

    keyAt(30, kA);
    runUntil(31);
    calls.clear();
    const int requests = frames.requests;
    settings({{"position", "bottom"}, {"sound", "wood"}, {"display", "DP-2"}});
    EXPECT_EQ(frames.requests, requests);
    EXPECT_DOUBLE_EQ(view->lastKey(), 30);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].second, (QJsonObject{{"display", "DP-2"}, {"hideFullscreen", false}}));
    EXPECT_EQ(calls[1].first, u"set_position");
    EXPECT_EQ(calls[2].second, (QJsonObject{{"style", "wood"}, {"volume", 0.5}}));
    EXPECT_EQ(calls[3].first, u"set_privacy");
    EXPECT_LE(runUntil(40), 33.2 + kFrame + 1e-9);
}

TEST_F(View, ChangingTheStyleEmptiesEveryPoolAndModule) {
    start();
    keyAt(1, kA);
    keyAt(1.1, kS);
    // Theme, glow and height changes keep every entity; so does choosing the same style.
    settings({{"style", "equalizer"}, {"theme", "neon"}, {"glow", 0.5}, {"heightScale", 0.4}});
    EXPECT_EQ(view->events().size(), 2u);
    EXPECT_EQ(equalizer().waves().size(), 2u);
    EXPECT_EQ(meteor->clears, 0);

    settings({{"style", "meteor"}});
    EXPECT_TRUE(poolsEmpty());
    EXPECT_EQ(meteor->clears, 1);
    keyAt(1.2, kD);
    settings({{"style", "meteor"}});
    EXPECT_EQ(meteor->clears, 1);
    EXPECT_EQ(meteor->spawns.size(), 1u);
}

TEST_F(View, OwnStateModulesAreDrivenThroughTheirInterface) {
    start(R"({"style":"meteor","position":"bottom"})");
    keyAt(1, kA);
    keyAt(1.5, 0x20);
    ASSERT_EQ(meteor->spawns.size(), 2u);
    EXPECT_DOUBLE_EQ(meteor->spawns[0].pos, kPosA);
    EXPECT_DOUBLE_EQ(meteor->spawns[0].t, 1);
    EXPECT_FALSE(meteor->spawns[0].isSpace);
    EXPECT_DOUBLE_EQ(meteor->spawns[1].pos, 0.5);
    EXPECT_TRUE(meteor->spawns[1].isSpace);
    for (const Spawn& s : meteor->spawns) {
        EXPECT_GE(s.intensity, 0.58);
        EXPECT_LT(s.intensity, 1.0);
    }
    EXPECT_TRUE(poolsEmpty()) << "own-state styles record no pooled entities";

    runUntil(2);
    EXPECT_TRUE(meteor->lastFlipped);
    EXPECT_EQ(meteor->lastFade, 1);
    // 2.8 s after the last key the idle fade is half way down.
    runUntil(4.3);
    EXPECT_NEAR(meteor->lastFade, 0.5, 0.03);
    EXPECT_EQ(meteor->prunes, meteor->draws);

    // Pruned every frame whichever style is drawn.
    settings({{"style", "equalizer"}});
    const int prunes = meteor->prunes;
    const int draws = meteor->draws;
    keyAt(10, kA);
    runUntil(11);
    EXPECT_GT(meteor->prunes, prunes + 50);
    EXPECT_EQ(meteor->draws, draws);
}

TEST_F(View, EventPoolStylesShareTheEventsOnly) {
    start(R"({"style":"ripple"})");
    keyAt(1, kA);
    keyAt(1.2, kS);
    EXPECT_EQ(view->events().size(), 2u);
    EXPECT_TRUE(equalizer().waves().empty());
    EXPECT_TRUE(equalizer().particles().empty());
    runUntil(2);
    EXPECT_GT(ripple->draws, 40);
    EXPECT_EQ(ripple->lastEvents, 2u);
    EXPECT_EQ(ripple->spawns.size(), 2u);
}

// What the program's own style table makes of the loop: which pools fill, what an idle
// run shows, and which styles fade out with it.
TEST_F(View, EachStyleGetsItsPoolsAndFadeFromItsRegistration) {
    struct Case {
        const char* style;
        bool events;         // records key events
        bool wavesAndSparks; // records the equalizer's waves and sparks
        bool faded;          // drawn under the idle fade
        bool idleShows;      // something shows without keys
    };
    const Case cases[] = {
        {"equalizer", true, true, false, true},
        {"ripple", true, false, false, false},
        {"flow", true, false, true, true},
        {"nosuch", false, false, false, true},
    };
    catalogue = builtinStyles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        start(QJsonDocument(QJsonObject{{"style", c.style}, {"position", "bottom"}})
                  .toJson()
                  .constData());
        // The frame the view's instance of the style (the equalizer for an unknown id) draws
        // on its own at the clock's time with this fade, flipped for the bottom band.
        Style* style = view->style(QString::fromLatin1(c.style));
        if (style == nullptr) {
            style = view->style(u"equalizer");
        }
        auto expected = [&](double fade) {
            const themes::Theme theme = view->themes().getTheme(view->settings().theme);
            return probe::drawStyle(*style, {.w = W,
                                             .H = H,
                                             .t = clock.now(),
                                             .theme = theme,
                                             .ambientFade = fade,
                                             .flipped = true,
                                             .events = view->events()})
                .mirrored(false, true);
        };
        auto lit = [&] { return !clearBand(); };
        // Anti-aliased strokes land a few levels apart when flipped.
        constexpr int kFlipTolerance = 4;

        // A settings change while idle runs frames for 0.6 s from a fade of 0.75.
        clock.set(10);
        settings({{"theme", "fire"}});
        runUntil(10.1);
        EXPECT_EQ(lit(), c.idleShows);
        EXPECT_LE(probe::maxDifference(view->canvas().image(),
                                       expected((0.6 - (clock.now() - 10)) / 0.8)),
                  kFlipTolerance);
        EXPECT_LE(runUntil(20), 10.6 + kFrame + 1e-9);
        EXPECT_FALSE(view->running());
        EXPECT_TRUE(clearBand());

        keyAt(20, kA);
        EXPECT_EQ(view->events().size(), c.events ? 1u : 0u);
        EXPECT_EQ(!equalizer().waves().empty(), c.wavesAndSparks);
        EXPECT_EQ(!equalizer().particles().empty(), c.wavesAndSparks);
        for (const double until : {20.3, 22.09}) {
            jumpTo(until);
            EXPECT_TRUE(lit()) << until;
            EXPECT_LE(probe::maxDifference(view->canvas().image(), expected(1)), kFlipTolerance)
                << until;
        }
        EXPECT_EQ(view->events().size(), c.events ? 1u : 0u) << "kept until 2.1 s";
        jumpTo(22.12);
        EXPECT_TRUE(view->events().empty());
        EXPECT_EQ(lit(), c.idleShows) << "after the event left the pool";
        // 2.8 s after the key the fade is half way down.
        jumpTo(22.8);
        EXPECT_LE(probe::maxDifference(view->canvas().image(),
                                       expected((3.2 - (clock.now() - 20)) / 0.8)),
                  kFlipTolerance);
        EXPECT_EQ(probe::maxDifference(expected(0.5), expected(1)) > 0, c.faded);
        EXPECT_LE(runUntil(30), 23.2 + kFrame + 1e-9);
        EXPECT_TRUE(clearBand());
        view.reset();
        frames = Frames();
    }
}

TEST_F(View, AStyleWithoutAModuleShowsTheBreathingBarsOnly) {
    // Bar 9 of 48 stands at A's position; far from the edge only a raised bar reaches.
    const int x = 95;
    const int deep = 60;
    start(R"({"style":"sapling"})");
    keyAt(1, kA);
    EXPECT_TRUE(poolsEmpty());
    EXPECT_TRUE(view->running());
    runUntil(1.2);
    EXPECT_FALSE(clearBand());
    EXPECT_EQ(alphaAt(x, deep), 0);

    settings({{"style", "equalizer"}});
    keyAt(2, kA);
    runUntil(2.2);
    EXPECT_GT(alphaAt(x, deep), 0);
}

TEST_F(View, ABottomBandGrowsUpFromTheScreenEdge) {
    const int x = 95;
    for (const bool bottom : {false, true}) {
        start(bottom ? R"({"position":"bottom"})" : R"({"position":"top"})");
        keyAt(1, kA);
        runUntil(1.1);
        const int edge = bottom ? int(H) - 1 : 0;
        const int inner = bottom ? 0 : int(H) - 1;
        EXPECT_GT(alphaAt(x, edge), 150) << "bottom " << bottom;
        EXPECT_LT(alphaAt(x, inner), 60) << "bottom " << bottom;
        view.reset();
        frames = Frames();
    }
}

TEST_F(View, CachedFeedThemesJoinTheBandsRegistryAtStart) {
    store.set(QStringLiteral("strobix.themes.cache"),
              QStringLiteral(R"({"version":3,"themes":[{"id":"mint","name":"薄荷","hueBase":150,)"
                             R"("hueSpan":40,"sat":0.6,"glow":0.9}]})"));
    start(R"({"theme":"mint"})");
    const auto themes = view->themes().listThemes();
    ASSERT_EQ(themes.size(), 9);
    EXPECT_EQ(themes.back().id, QStringLiteral("mint"));
    EXPECT_EQ(view->themes().getTheme(QStringLiteral("mint")).hue(0), 150);
}

} // namespace
} // namespace lumatap::overlay
