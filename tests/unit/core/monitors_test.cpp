#include "core/monitors.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using lumatap::DisplayList;
using lumatap::FullscreenSight;
using lumatap::Monitor;
using lumatap::PixelRect;

namespace {

// A primary monitor, one left of it (negative coordinates) and one right of it.
const std::vector<Monitor> kThree{
    {"DP-1", "", {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.25}, true},
    {"HDMI-1", "TV", {{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}, 1}, false},
    {"DP-2", "", {{2560, 0, 1920, 1080}, {2560, 0, 1920, 1040}, 1}, false},
};

} // namespace

TEST(Monitors, ChosenByNameElseThePrimary) {
    const struct {
        const char* name;
        const char* chosen;
    } cases[] = {
        {"", "DP-1"},       {"HDMI-1", "HDMI-1"}, {"DP-2", "DP-2"},
        {"hdmi-1", "DP-1"}, {"DP-3", "DP-1"},     {"DP", "DP-1"},
    };
    for (const auto& c : cases) {
        const Monitor* m = lumatap::chooseMonitor(kThree, QString::fromLatin1(c.name));
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->name, QString::fromLatin1(c.chosen)) << c.name;
    }
    EXPECT_EQ(lumatap::chooseMonitor({}, u"DP-1"), nullptr);
    // No monitor marked primary: only a named one can be chosen.
    std::vector<Monitor> unmarked = kThree;
    unmarked[0].primary = false;
    EXPECT_EQ(lumatap::chooseMonitor(unmarked, u""), nullptr);
    EXPECT_EQ(lumatap::chooseMonitor(unmarked, u"DP-2")->name, "DP-2");
}

TEST(Monitors, AFullscreenWindowCoversTheMonitorsItMostlyHolds) {
    const PixelRect primary{0, 0, 2560, 1440};
    const PixelRect left{-1920, 0, 1920, 1080};
    const struct {
        const char* name;
        PixelRect window;
        bool coversPrimary;
        bool coversLeft;
    } cases[] = {
        {"exactly the primary", primary, true, false},
        {"exactly the left one", left, false, true},
        {"across both", {-1920, 0, 4480, 1440}, true, true},
        {"a little over the edge", {-100, 0, 2660, 1440}, true, false},
        {"a quarter of the primary", {0, 0, 1280, 720}, false, false},
        {"just over half", {0, 0, 1281, 1440}, true, false},
        {"elsewhere", {5000, 5000, 800, 600}, false, false},
        {"empty", {0, 0, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumatap::coversMonitor(c.window, primary), c.coversPrimary) << c.name;
        EXPECT_EQ(lumatap::coversMonitor(c.window, left), c.coversLeft) << c.name;
    }
    EXPECT_FALSE(lumatap::coversMonitor(primary, {0, 0, 0, 0})) << "an empty monitor";
}

TEST(Monitors, DisplayListPayload) {
    const DisplayList list{kThree, FullscreenSight::X11Only};
    const QJsonObject json = list.toJson();
    EXPECT_EQ(json.value("fullscreen"), "x11");
    const QJsonObject second = json.value("displays").toArray().at(1).toObject();
    EXPECT_EQ(second, (QJsonObject{{"name", "HDMI-1"},
                                   {"model", "TV"},
                                   {"x", -1920},
                                   {"y", 0},
                                   {"width", 1920},
                                   {"height", 1080},
                                   {"scale", 1},
                                   {"primary", false}}));
    // What the panel reads back: the same monitors (it is not told the work areas).
    const DisplayList read = DisplayList::fromJson(json);
    EXPECT_EQ(read.fullscreen, FullscreenSight::X11Only);
    ASSERT_EQ(read.monitors.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.monitors[i].name, kThree[i].name);
        EXPECT_EQ(read.monitors[i].model, kThree[i].model);
        EXPECT_EQ(read.monitors[i].info.bounds, kThree[i].info.bounds);
        EXPECT_EQ(read.monitors[i].info.scale, kThree[i].info.scale);
        EXPECT_EQ(read.monitors[i].primary, kThree[i].primary);
    }

    // Entries a reader cannot use are skipped; an unknown word sees nothing.
    QJsonArray odd = json.value("displays").toArray();
    odd.append(QJsonObject{{"name", ""}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    odd.append(QJsonObject{{"name", "A"}, {"x", 0.5}, {"y", 0}, {"width", 1}, {"height", 1}});
    odd.append(QJsonObject{{"name", "B"}, {"x", 0}, {"y", 0}, {"width", -1}, {"height", 1}});
    odd.append(QJsonObject{{"name", "C"}, {"x", "0"}, {"y", 0}, {"width", 1}, {"height", 1}});
    odd.append(7);
    const DisplayList skipped =
        DisplayList::fromJson({{"displays", odd}, {"fullscreen", "sometimes"}});
    EXPECT_EQ(skipped.monitors.size(), 3u);
    EXPECT_EQ(skipped.fullscreen, FullscreenSight::None);
    EXPECT_TRUE(DisplayList::fromJson({}).monitors.empty());
}
