#include "settings/settings.h"

#include "settings/sharedstore.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include "printers.h"

#include <gtest/gtest.h>

namespace lumatap::settings {
namespace {

// The first seven members, then the privacy guard's, then the monitor choice's.
const QString kSeven = QStringLiteral(
    R"({"style":"equalizer","theme":"spectral","position":"top","glow":1,"heightScale":1,)"
    R"("sound":"off","volume":0.5)");
const QString kPrivacy = QStringLiteral(R"("hidePasswords":true,"pauseChord":true)");
const QString kMonitor = QStringLiteral(R"("display":"","hideFullscreen":false)");
const QString kPanelFresh = kSeven + u',' + kPrivacy + u',' + kMonitor + u'}';

TEST(Settings, StoredTextOfFreshRecords) {
    EXPECT_EQ(Settings::defaults(DefaultSet::Panel).toStoredText(), kPanelFresh);
    EXPECT_EQ(Settings::read(std::nullopt, DefaultSet::Panel).toStoredText(), kPanelFresh);
    EXPECT_EQ(Settings::defaults(DefaultSet::Overlay).toStoredText(),
              kSeven + QStringLiteral(R"(,"kbLeft":0.1,"kbWidth":0.8,)") + kPrivacy + u',' +
                  kMonitor + u'}');
}

// A record stored before the privacy switches existed reads as both on; stored ones win,
// and they keep their place after the older members wherever they were read.
TEST(Settings, PrivacySwitchesDefaultOnAndKeepTheirPlace) {
    for (const DefaultSet set : {DefaultSet::Overlay, DefaultSet::Panel}) {
        const Settings old = Settings::read(kSeven + u'}', set);
        EXPECT_TRUE(old.hidePasswords);
        EXPECT_TRUE(old.pauseChord);
    }
    const Settings s = Settings::read(
        QStringLiteral(R"({"pauseChord":false,"x":1,"style":"flow","hidePasswords":false})"),
        DefaultSet::Panel);
    EXPECT_FALSE(s.hidePasswords);
    EXPECT_FALSE(s.pauseChord);
    EXPECT_EQ(s.toStoredText(),
              QStringLiteral(R"({"style":"flow","theme":"spectral","position":"top","glow":1,)"
                             R"("heightScale":1,"sound":"off","volume":0.5,)"
                             R"("hidePasswords":false,"pauseChord":false,"display":"",)"
                             R"("hideFullscreen":false,"x":1})"));
    EXPECT_EQ(s.toJson().value(QStringLiteral("pauseChord")), QJsonValue(false));
}

// A record stored before the monitor choice existed reads as its defaults; one with it
// reads back as written, whichever set.
TEST(Settings, MonitorChoiceMembers) {
    for (const DefaultSet set : {DefaultSet::Overlay, DefaultSet::Panel}) {
        const Settings old = Settings::read(kSeven + u'}', set);
        EXPECT_EQ(old.display, "");
        EXPECT_FALSE(old.hideFullscreen);
        Settings s = old;
        s.display = "HDMI-1";
        s.hideFullscreen = true;
        EXPECT_TRUE(s.toStoredText().contains(R"("display":"HDMI-1","hideFullscreen":true)"));
        EXPECT_EQ(Settings::read(s.toStoredText(), set), s);
    }
    // The panel writes its own members first; a carried span follows them.
    const Settings panel = Settings::read(
        kSeven + QStringLiteral(R"(,"kbLeft":0.2,"display":"DP-1"})"), DefaultSet::Panel);
    EXPECT_EQ(panel.toStoredText(),
              kSeven + u',' + kPrivacy +
                  QStringLiteral(R"(,"display":"DP-1","hideFullscreen":false,"kbLeft":0.2})"));
}

// The panel has no kbLeft/kbWidth of its own: it carries them, and any unknown member,
// after its own in the order they were read, with their values as they were.
TEST(Settings, PanelCarriesOtherMembersInReadOrder) {
    Settings s = Settings::read(
        QStringLiteral(R"({"kbWidth":0.7,"future":{"x":[1,"a"]},"volume":0.25,"kbLeft":"left",)"
                       R"("style":"ripple"})"),
        DefaultSet::Panel);
    s.glow = 17 / 20.0; // a slider step
    EXPECT_EQ(s.toStoredText(),
              QStringLiteral(R"({"style":"ripple","theme":"spectral","position":"top","glow":0.85,)"
                             R"("heightScale":1,"sound":"off","volume":0.25,)"
                             R"("hidePasswords":true,"pauseChord":true,"display":"",)"
                             R"("hideFullscreen":false,"kbWidth":0.7,"future":{"x":[1,"a"]},)"
                             R"("kbLeft":"left"})"));
    EXPECT_FALSE(s.kbLeft);
    // What is written reads back to the same record.
    EXPECT_EQ(Settings::read(s.toStoredText(), DefaultSet::Panel), s);
}

TEST(Settings, OverlayUsesStoredKeyboardSpan) {
    const Settings s = Settings::read(QStringLiteral(R"({"kbLeft":0.2,"kbWidth":0.6,"x":1})"),
                                      DefaultSet::Overlay);
    EXPECT_EQ(s.kbLeft, 0.2);
    EXPECT_EQ(s.kbWidth, 0.6);
    EXPECT_EQ(s.toStoredText(), kSeven + QStringLiteral(R"(,"kbLeft":0.2,"kbWidth":0.6,)") +
                                    kPrivacy + u',' + kMonitor + QStringLiteral(R"(,"x":1})"));
}

TEST(Settings, ReadFillsMissingMembersAndKeepsValuesUnchecked) {
    const Settings s = Settings::read(
        QStringLiteral(R"({"style":"nosuchstyle","glow":7,"volume":0,"theme":"withdrawn"})"),
        DefaultSet::Overlay);
    Settings expected = Settings::defaults(DefaultSet::Overlay);
    expected.style = "nosuchstyle";
    expected.glow = 7;
    expected.volume = 0;
    expected.theme = "withdrawn";
    EXPECT_EQ(s, expected);
}

// A typed member keeps its default when the stored value has another JSON type.
TEST(Settings, WrongTypesKeepDefaults) {
    const char* cases[] = {
        R"({"style":3})",
        R"({"theme":null})",
        R"({"position":true})",
        R"({"glow":"0.5"})",
        R"({"heightScale":[1]})",
        R"({"sound":{"id":"bell"}})",
        R"({"volume":null})",
        R"({"kbLeft":"0.2"})",
        R"({"kbWidth":false})",
        R"({"hidePasswords":0})",
        R"({"pauseChord":"false"})",
        R"({"display":null})",
        R"({"hideFullscreen":"true"})",
        R"({"hideFullscreen":1})",
    };
    for (const char* text : cases) {
        EXPECT_EQ(Settings::read(QString::fromUtf8(text), DefaultSet::Overlay),
                  Settings::defaults(DefaultSet::Overlay))
            << text;
    }
}

TEST(Settings, UnreadableTextLeavesDefaults) {
    for (const char* text : {"", "not json", "{\"style\":\"ripple\"", "[{\"style\":\"ripple\"}]",
                             "\"ripple\"", "null", "{\"style\":\"ripple\"} trailing"}) {
        for (const DefaultSet set : {DefaultSet::Overlay, DefaultSet::Panel}) {
            EXPECT_EQ(Settings::read(QString::fromUtf8(text), set), Settings::defaults(set))
                << text;
        }
    }
}

// The overlay applies the panel's payload over its own copy.
TEST(Settings, ApplyReceivedRecord) {
    Settings panel = Settings::read(QStringLiteral(R"({"kbLeft":0.3})"), DefaultSet::Panel);
    panel.position = "bottom";
    panel.volume = 0.75;

    Settings overlay = Settings::defaults(DefaultSet::Overlay);
    overlay.apply(panel.toJson());
    EXPECT_EQ(overlay.position, "bottom");
    EXPECT_EQ(overlay.volume, 0.75);
    EXPECT_EQ(overlay.kbLeft, 0.3);
    EXPECT_EQ(overlay.kbWidth, 0.8); // absent from the payload: kept

    overlay.apply(QJsonObject{{"style", "meteor"}, {"glow", "bright"}});
    EXPECT_EQ(overlay.style, "meteor");
    EXPECT_EQ(overlay.glow, 1.0);
}

TEST(Settings, StoreAndLoadThroughSharedStore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SharedStore store(dir.path());
    EXPECT_EQ(Settings::load(store, DefaultSet::Panel), Settings::defaults(DefaultSet::Panel));

    Settings s = Settings::defaults(DefaultSet::Panel);
    s.sound = "bell";
    ASSERT_TRUE(s.store(store));
    EXPECT_EQ(store.get(SETTINGS_KEY), s.toStoredText());
    EXPECT_EQ(Settings::load(store, DefaultSet::Overlay).sound, "bell");
}

} // namespace
} // namespace lumatap::settings
