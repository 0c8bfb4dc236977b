// Qt's screens as monitors, on the offscreen platform given two screens of different scale
// (tests/unit/platform/data/two-screens.json): a 1920 × 1080 one at 100 % and a 1600 × 900
// one at 150 % to its right, which Qt calls 1067 × 600 logical pixels.
#include "platform/qt/qtmonitorquery.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using lumatap::Monitor;
using lumatap::PixelRect;

TEST(QtMonitorQuery, ListsEveryScreenInPhysicalPixels) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "run with the two-screen configuration";
    lumatap::platform::QtMonitorQuery query;
    const std::vector<Monitor> monitors = query.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].name, "LEFT");
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].info.bounds, (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(monitors[0].info.scale, 1.0);
    EXPECT_EQ(monitors[1].name, "RIGHT");
    EXPECT_FALSE(monitors[1].primary);
    // 1067 × 1.5 is 1600.5: the width that may be 1601 is read as 1600, never more.
    EXPECT_EQ(monitors[1].info.bounds, (PixelRect{1920, 0, 1600, 900}));
    EXPECT_EQ(monitors[1].info.scale, 1.5);
    EXPECT_EQ(query.monitor(u"RIGHT")->bounds, monitors[1].info.bounds);
    EXPECT_EQ(query.monitor(u"GONE")->bounds, monitors[0].info.bounds) << "the primary one";
}

// The band's rectangle goes to the screen that holds it, at that screen's scale, and back.
TEST(QtMonitorQuery, AppliesGeometryOnTheScreenThatHoldsIt) {
    lumatap::platform::QtMonitorQuery query;
    QWindow window;
    const struct {
        PixelRect rect;
        const char* screen;
        QRect logical;
    } cases[] = {
        // 1600 / 1.5 is 1066.7, and 1067 would come back as 1601 pixels.
        {{1920, 0, 1600, 180}, "RIGHT", {1920, 0, 1066, 120}},
        {{1920, 720, 1600, 180}, "RIGHT", {1920, 480, 1066, 120}},
        {{0, 960, 1920, 120}, "LEFT", {0, 960, 1920, 120}},
    };
    for (const auto& c : cases) {
        query.applyGeometry(window, c.rect);
        ASSERT_NE(window.screen(), nullptr);
        EXPECT_EQ(window.screen()->name(), QString::fromLatin1(c.screen));
        EXPECT_EQ(window.geometry(), c.logical) << c.screen;
    }
}
