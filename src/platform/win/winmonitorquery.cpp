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

std::vector<Monitor> WinMonitorQuery::monitors() {
    std::vector<Monitor> out;
    const auto add = [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) {
            return TRUE;
        }
        Monitor m;
        m.name = QString::fromWCharArray(info.szDevice);
        m.info.bounds = toPixelRect(info.rcMonitor);
        m.info.workArea = toPixelRect(info.rcWork);
        m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        UINT dpiX = 0;
        UINT dpiY = 0;
        if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0) {
            m.info.scale = dpiX / 96.0;
        }
        // The monitor itself, as the display settings name it ("Generic PnP Monitor" where
        // it tells no more).
        DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        if (EnumDisplayDevicesW(info.szDevice, 0, &device, 0)) {
            m.model = QString::fromWCharArray(device.DeviceString);
        }
        if (!m.name.isEmpty() && m.info.bounds.width > 0 && m.info.bounds.height > 0) {
            reinterpret_cast<std::vector<Monitor>*>(list)->push_back(std::move(m));
        }
        return TRUE;
    };
    EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&out));
    return out;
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
