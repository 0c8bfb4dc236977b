// The Windows backends against the real system calls (on Windows, or under Wine).
#include "platform/win/winmonitorquery.h"

#include <gtest/gtest.h>

#include <windows.h>

using lumatap::platform::win::WinMonitorQuery;

TEST(WinMonitorQuery, ReportsThePrimaryMonitorInPhysicalPixels) {
    WinMonitorQuery query;
    const auto monitor = query.primaryMonitor();
    ASSERT_TRUE(monitor.has_value());
    // The primary monitor holds the origin.
    EXPECT_EQ(monitor->bounds.x, 0);
    EXPECT_EQ(monitor->bounds.y, 0);
    EXPECT_EQ(static_cast<int>(monitor->bounds.width), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(static_cast<int>(monitor->bounds.height), GetSystemMetrics(SM_CYSCREEN));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(monitor->workArea.x, work.left);
    EXPECT_EQ(monitor->workArea.y, work.top);
    EXPECT_EQ(static_cast<LONG>(monitor->workArea.height), work.bottom - work.top);
    HDC screen = GetDC(nullptr);
    EXPECT_DOUBLE_EQ(monitor->scale, GetDeviceCaps(screen, LOGPIXELSX) / 96.0);
    ReleaseDC(nullptr, screen);
}
