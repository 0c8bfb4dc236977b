#include "core/nativecore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumatap::Bridge;
using lumatap::NativeCore;
using lumatap::Reply;

namespace {

// The native core with recorded side effects.
struct CoreFixture : ::testing::Test {
    Bridge bridge;
    // Retitles, placements, exits, sound choices and `paused` events, in order.
    std::vector<std::string> log;
    NativeCore core{
        bridge,
        {
            .placeOverlay = [this](const QString& p) { log.push_back("place " + p.toStdString()); },
            .retitlePauseItem = [this](bool p) { log.push_back(p ? "title 恢复" : "title 暂停"); },
            .exitApplication = [this] { log.push_back("exit"); },
            .soundChosen = [this](int style) { log.push_back("sound " + std::to_string(style)); },
            .chooseDisplay =
                [this](const QString& d, bool hide) {
                    log.push_back("display " + d.toStdString() + (hide ? " hide" : " show"));
                },
            .listDisplays =
                [] {
                    return QJsonObject{{"displays", "listed"}};
                },
        }};

    void SetUp() override {
        core.registerCommands();
        bridge.listen(QStringLiteral("paused"), [this](const QJsonValue& v) {
            log.push_back(v.isBool() ? (v.toBool() ? "paused true" : "paused false") : "paused ?");
        });
    }

    Reply invoke(const char* name, const QJsonObject& args = {}) {
        return bridge.invoke(QString::fromLatin1(name), args);
    }
};

} // namespace

TEST_F(CoreFixture, PauseChangeRetitlesThenBroadcastsEveryTime) {
    EXPECT_EQ(invoke("get_paused").value, QJsonValue(false));
    EXPECT_EQ(invoke("set_paused", {{"paused", true}}).value, QJsonValue::Null);
    EXPECT_EQ(invoke("get_paused").value, QJsonValue(true));
    EXPECT_TRUE(core.paused());
    // Same state again: still retitled and broadcast.
    invoke("set_paused", {{"paused", true}});
    invoke("set_paused", {{"paused", false}});
    invoke("set_paused", {{"paused", false}});
    EXPECT_EQ(log, (std::vector<std::string>{"title 恢复", "paused true", "title 恢复",
                                             "paused true", "title 暂停", "paused false",
                                             "title 暂停", "paused false"}));
}

TEST_F(CoreFixture, PauseChangeWithoutTrayStillSetsAndBroadcasts) {
    core.hooks().retitlePauseItem = nullptr;
    core.pauseChange(true);
    EXPECT_TRUE(core.paused());
    EXPECT_EQ(log, (std::vector<std::string>{"paused true"}));
}

TEST_F(CoreFixture, ArgumentErrorsNameArgumentAndCommandAndChangeNothing) {
    core.sound().set(3, 0.25f);
    struct Case {
        const char* command;
        QJsonObject args;
        const char* argument;
    };
    const Case cases[] = {
        {"set_paused", {}, "paused"},
        {"set_paused", {{"paused", "true"}}, "paused"},
        {"set_paused", {{"paused", 1}}, "paused"},
        {"set_position", {}, "position"},
        {"set_position", {{"position", 1}}, "position"},
        {"set_sound", {{"volume", 0.5}}, "style"},
        {"set_sound", {{"style", "click"}}, "volume"},
        {"set_sound", {{"style", "click"}, {"volume", "0.5"}}, "volume"},
        {"set_sound", {{"style", QJsonValue::Null}, {"volume", 0.5}}, "style"},
        {"set_privacy", {{"pauseChord", false}}, "hidePasswords"},
        {"set_privacy", {{"hidePasswords", false}}, "pauseChord"},
        {"set_privacy", {{"hidePasswords", "false"}, {"pauseChord", false}}, "hidePasswords"},
        {"set_privacy", {{"hidePasswords", false}, {"pauseChord", 0}}, "pauseChord"},
        {"set_display", {{"hideFullscreen", true}}, "display"},
        {"set_display", {{"display", 2}, {"hideFullscreen", true}}, "display"},
        {"set_display", {{"display", "HDMI-1"}}, "hideFullscreen"},
        {"set_display", {{"display", "HDMI-1"}, {"hideFullscreen", "true"}}, "hideFullscreen"},
    };
    for (const auto& c : cases) {
        const Reply r = invoke(c.command, c.args);
        EXPECT_EQ(r.status, Reply::Status::ArgumentError) << c.command;
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.command))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.argument))) << r.error.toStdString();
    }
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(core.paused());
    EXPECT_EQ(core.sound().style(), 3);
    EXPECT_FLOAT_EQ(core.sound().volume(), 0.25f);
    EXPECT_TRUE(core.passwords().enabled());
    EXPECT_TRUE(core.chordSwitch());
}

TEST_F(CoreFixture, SetPrivacyStoresBothSwitches) {
    EXPECT_TRUE(core.passwords().enabled()) << "on before the overlay has said anything";
    EXPECT_TRUE(core.chordSwitch());
    ASSERT_EQ(invoke("set_privacy", {{"hidePasswords", false}, {"pauseChord", true}}).value,
              QJsonValue::Null);
    EXPECT_FALSE(core.passwords().enabled());
    EXPECT_TRUE(core.chordSwitch());
    core.passwords().setPasswordFocus(true);
    EXPECT_FALSE(core.passwords().hiding());
    invoke("set_privacy", {{"hidePasswords", true}, {"pauseChord", false}});
    EXPECT_TRUE(core.passwords().hiding());
    EXPECT_FALSE(core.chordSwitch());
    EXPECT_TRUE(log.empty());
}

// The lock pauses through the pause change and resumes only what it paused; the user's
// own choices (panel, tray, chord) stand. The chord does nothing while the session is
// locked or while its switch is off.
TEST_F(CoreFixture, LockPausesAndTheUnlockResumesOnlyWhatTheLockPaused) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> events; // `paused` payloads
        bool paused;
    };
    const Case cases[] = {
        {"lock and unlock", {"lock", "unlock"}, {"true", "false"}, false},
        {"paused before the lock", {"pause", "lock", "unlock"}, {"true"}, true},
        {"paused from the tray before the lock", {"tray", "lock", "unlock"}, {"true"}, true},
        {"reported twice", {"lock", "lock", "unlock", "unlock"}, {"true", "false"}, false},
        {"unlock without a lock", {"unlock"}, {}, false},
        {"paused during the lock", {"lock", "pause", "unlock"}, {"true", "true"}, true},
        {"resumed during the lock", {"lock", "resume", "unlock"}, {"true", "false"}, false},
        {"a pause between two locks",
         {"lock", "unlock", "pause", "lock", "unlock"},
         {"true", "false", "true"},
         true},
        {"the chord toggles", {"chord", "chord"}, {"true", "false"}, false},
        {"the chord while locked", {"lock", "chord", "unlock"}, {"true", "false"}, false},
        {"the chord resumes a pause from before the lock",
         {"pause", "lock", "unlock", "chord"},
         {"true", "false"},
         false},
        {"the chord switched off", {"chord off", "chord"}, {}, false},
    };
    for (const Case& c : cases) {
        Bridge bus;
        NativeCore native(bus, {});
        native.registerCommands();
        std::vector<std::string> events;
        bus.listen(QStringLiteral("paused"),
                   [&](const QJsonValue& v) { events.push_back(v.toBool() ? "true" : "false"); });
        for (const std::string& step : c.steps) {
            if (step == "lock" || step == "unlock") {
                native.sessionLocked(step == "lock");
            } else if (step == "pause" || step == "resume") {
                bus.invoke(QStringLiteral("set_paused"), {{"paused", step == "pause"}});
            } else if (step == "tray") {
                native.userPause(!native.paused());
            } else if (step == "chord") {
                native.pauseChord();
            } else if (step == "chord off") {
                bus.invoke(QStringLiteral("set_privacy"),
                           {{"hidePasswords", true}, {"pauseChord", false}});
            }
        }
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(native.paused(), c.paused) << c.name;
    }
}

TEST_F(CoreFixture, SetPositionPassesAnyStringThroughToPlacement) {
    for (const char* p : {"top", "bottom", "Bottom", ""}) {
        EXPECT_TRUE(invoke("set_position", {{"position", p}}).ok());
    }
    EXPECT_EQ(log,
              (std::vector<std::string>{"place top", "place bottom", "place Bottom", "place "}));
}

TEST_F(CoreFixture, SetSoundStoresStyleNumberAndClampedVolume) {
    struct Case {
        const char* style;
        double volume;
        int number;
        float stored;
    };
    const Case cases[] = {
        {"click", 0.3, 1, 0.3f},   {"chirp", 1.0, 14, 1.0f},   {"off", 0.5, 0, 0.5f},
        {"Click", 0.5, 0, 0.5f},   {"nonsense", 2.5, 0, 1.0f}, {"bell", -1, 13, 0.0f},
        {"scale", 1e300, 3, 1.0f},
    };
    std::vector<std::string> chosen;
    for (const auto& c : cases) {
        ASSERT_EQ(invoke("set_sound", {{"style", c.style}, {"volume", c.volume}}).value,
                  QJsonValue::Null);
        EXPECT_EQ(core.sound().style(), c.number) << c.style;
        EXPECT_FLOAT_EQ(core.sound().volume(), c.stored) << c.style;
        chosen.push_back("sound " + std::to_string(c.number));
    }
    // The player hears of every choice (it renders the bank ahead of the first key).
    EXPECT_EQ(log, chosen);
}

TEST_F(CoreFixture, DisplayCommandsReachTheShell) {
    EXPECT_EQ(invoke("set_display", {{"display", "DP-2"}, {"hideFullscreen", true}}).value,
              QJsonValue::Null);
    EXPECT_TRUE(invoke("set_display", {{"display", ""}, {"hideFullscreen", false}}).ok());
    EXPECT_EQ(log, (std::vector<std::string>{"display DP-2 hide", "display  show"}));
    EXPECT_EQ(invoke("get_displays").value, (QJsonObject{{"displays", "listed"}}));
    // With no shell to ask: no monitor, and nothing seen of fullscreen windows.
    core.hooks().listDisplays = nullptr;
    EXPECT_EQ(invoke("get_displays").value,
              (QJsonObject{{"displays", QJsonArray()}, {"fullscreen", "none"}}));
}

TEST_F(CoreFixture, QuitAppRequestsExitAndRepliesNull) {
    EXPECT_EQ(invoke("quit_app").value, QJsonValue::Null);
    EXPECT_EQ(log, (std::vector<std::string>{"exit"}));
}
