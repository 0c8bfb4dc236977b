#include "core/placement.h"

#include <QString>

#include <gtest/gtest.h>

using lumatap::MonitorInfo;
using lumatap::PixelRect;

TEST(Placement, BandHeightTruncatesAndClamps) {
    EXPECT_EQ(lumatap::bandHeight(1.0), 120u);
    EXPECT_EQ(lumatap::bandHeight(1.5), 180u);
    EXPECT_EQ(lumatap::bandHeight(1.25), 150u);
    EXPECT_EQ(lumatap::bandHeight(1.75), 210u);
    EXPECT_EQ(lumatap::bandHeight(0.999), 119u);
    EXPECT_EQ(lumatap::bandHeight(-1.0), 0u);
    EXPECT_EQ(lumatap::bandHeight(1e12), 4294967295u);
}

TEST(Placement, Rectangles) {
    struct Case {
        const char* name;
        const char* position;
        MonitorInfo monitor;
        PixelRect expected;
    };
    const PixelRect fullHd{0, 0, 1920, 1080};
    const Case cases[] = {
        {"top, bottom taskbar", "top", {fullHd, {0, 0, 1920, 1040}, 1.0}, {0, 0, 1920, 120}},
        {"bottom, bottom taskbar",
         "bottom",
         {fullHd, {0, 0, 1920, 1040}, 1.0},
         {0, 920, 1920, 120}},
        {"bottom at 150%", "bottom", {fullHd, {0, 0, 1920, 1040}, 1.5}, {0, 860, 1920, 180}},
        {"top at 150%", "top", {fullHd, {0, 0, 1920, 1040}, 1.5}, {0, 0, 1920, 180}},
        {"1440p at 125%", "top", {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.25}, {0, 0, 2560, 150}},
        {"1440p at 175%",
         "bottom",
         {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.75},
         {0, 1190, 2560, 210}},
        {"top taskbar covered", "top", {fullHd, {0, 40, 1920, 1040}, 1.0}, {0, 0, 1920, 120}},
        {"top taskbar, bottom", "bottom", {fullHd, {0, 40, 1920, 1040}, 1.0}, {0, 960, 1920, 120}},
        {"left taskbar spans all",
         "bottom",
         {fullHd, {60, 0, 1860, 1080}, 1.0},
         {0, 960, 1920, 120}},
        {"capitalised is top", "Bottom", {fullHd, {0, 0, 1920, 1040}, 1.0}, {0, 0, 1920, 120}},
        {"anything else is top", "left", {fullHd, {0, 0, 1920, 1040}, 1.0}, {0, 0, 1920, 120}},
        {"monitor not at origin",
         "bottom",
         {{-1280, -200, 1280, 1024}, {-1280, -200, 1280, 994}, 1.0},
         {-1280, 674, 1280, 120}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumatap::placeBand(QString::fromLatin1(c.position), c.monitor), c.expected)
            << c.name;
    }
}
