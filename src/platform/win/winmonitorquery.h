#pragma once

#include "platform/qt/qtmonitorquery.h"

#include <QAbstractNativeEventFilter>
#include <QTimer>

namespace lumatap::platform::win {

// The monitors as Windows reports them to a per-monitor DPI aware program
// (EnumDisplayMonitors): each by its device name (\\.\DISPLAY1, the name Qt gives its
// screen too), the primary one flagged by GetMonitorInfoW, which also gives the bounds and
// work area in physical pixels, and its effective DPI (GetDpiForMonitor) / 96 as the
// scale. A window is placed through Qt first, so that Qt
// knows where it is, and then to the exact physical pixels with SetWindowPos, neither
// activating it nor changing its place in the stacking order.
//
// Changes are heard from the messages Windows sends every top-level window: a new display
// layout or resolution (WM_DISPLAYCHANGE), a new scale (WM_DPICHANGED) and a new work area
// (WM_SETTINGCHANGE with SPI_SETWORKAREA, a taskbar moved or resized), besides Qt's own
// screen signals. One burst of them calls `changed` once, after Qt has handled them.
class WinMonitorQuery final : public QtMonitorQuery, private QAbstractNativeEventFilter {
public:
    WinMonitorQuery();
    ~WinMonitorQuery() override;

    std::vector<Monitor> monitors() override;
    void applyGeometry(QWindow& window, const PixelRect& rect) override;
    void watch(std::function<void()> changed) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    std::function<void()> changed_;
    QTimer settle_; // coalesces one burst of messages into one call
};

} // namespace lumatap::platform::win
