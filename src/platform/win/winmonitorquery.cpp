#include "platform/win/winmonitorquery.h"

#include <QCoreApplication>
#include <QWindow>

#include <windows.h>

#include <shellscalingapi.h>

namespace lumatap::platform::win {

namespace {

PixelRect toPixelRect(const RECT& r) {
    return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
            static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
            static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
}

} // namespace

WinMonitorQuery::WinMonitorQuery() {
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    QObject::connect(&settle_, &QTimer::timeout, &settle_, [this] {
        if (changed_) {
            changed_();
        }
    });
}

WinMonitorQuery::~WinMonitorQuery() {
    if (auto* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
}

std::optional<MonitorInfo> WinMonitorQuery::primaryMonitor() {
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
        return std::nullopt;
    }
    MonitorInfo result;
    result.bounds = toPixelRect(info.rcMonitor);
    result.workArea = toPixelRect(info.rcWork);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0) {
        result.scale = dpiX / 96.0;
    }
    if (result.bounds.width == 0 || result.bounds.height == 0) {
        return std::nullopt;
    }
    return result;
}

void WinMonitorQuery::applyGeometry(QWindow& window, const PixelRect& rect) {
    QtMonitorQuery::applyGeometry(window, rect);
    // Qt's logical geometry is rounded at fractional scales; the band's pixels are exact.
    SetWindowPos(reinterpret_cast<HWND>(window.winId()), nullptr, rect.x, rect.y,
                 static_cast<int>(rect.width), static_cast<int>(rect.height),
                 SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

void WinMonitorQuery::watch(std::function<void()> changed) {
    changed_ = std::move(changed);
    auto* app = QCoreApplication::instance();
    if (app != nullptr) {
        app->removeNativeEventFilter(this);
    }
    if (!changed_) {
        settle_.stop();
        QtMonitorQuery::watch({});
        return;
    }
    QtMonitorQuery::watch([this] { settle_.start(); });
    if (app != nullptr) {
        app->installNativeEventFilter(this);
    }
}

bool WinMonitorQuery::nativeEventFilter(const QByteArray& eventType, void* message,
                                        qintptr* /*result*/) {
    if (eventType != "windows_generic_MSG" || message == nullptr) {
        return false;
    }
    const auto* msg = static_cast<const MSG*>(message);
    const bool workArea = msg->message == WM_SETTINGCHANGE && msg->wParam == SPI_SETWORKAREA;
    if (msg->message == WM_DISPLAYCHANGE || msg->message == WM_DPICHANGED || workArea) {
        settle_.start();
    }
    return false; // Qt handles them as well
}

} // namespace lumatap::platform::win
