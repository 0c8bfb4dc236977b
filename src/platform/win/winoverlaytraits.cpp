#include "platform/win/winoverlaytraits.h"

#include <algorithm>
#include <cwchar>

#include <windows.h>

#include <shellapi.h>

namespace lumatap::platform::win {

namespace {

// The band kept on top, and whose traits keep it; the win event callback carries no
// context of its own.
const WinOverlayTraits* keeper = nullptr;
HWND bandWindow = nullptr;

WinOverlayTraits* watcher = nullptr; // the traits following fullscreen windows, if any

void CALLBACK foregroundChanged(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    if (bandWindow != nullptr) {
        SetWindowPos(bandWindow, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    if (watcher != nullptr) {
        watcher->checkFront();
    }
}

void CALLBACK locationChanged(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG child, DWORD,
                              DWORD) {
    // The caret and the cursor move too; only the foreground window itself matters.
    if (watcher != nullptr && object == OBJID_WINDOW && child == CHILDID_SELF &&
        hwnd == GetForegroundWindow()) {
        watcher->checkFront();
    }
}

PixelRect toPixelRect(const RECT& r) {
    return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
            static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
            static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
}

void unhook(void*& hook) {
    if (hook != nullptr) {
        UnhookWinEvent(static_cast<HWINEVENTHOOK>(hook));
        hook = nullptr;
    }
}

} // namespace

WinOverlayTraits::~WinOverlayTraits() {
    unhook(locationHook_);
    if (watcher == this) {
        watcher = nullptr;
    }
    if (foregroundHook_ != nullptr) {
        UnhookWinEvent(static_cast<HWINEVENTHOOK>(foregroundHook_));
    }
    if (keeper == this) {
        keeper = nullptr;
        bandWindow = nullptr;
    }
}

void WinOverlayTraits::apply(QWindow& window) {
    window_ = &window;
    HWND hwnd = reinterpret_cast<HWND>(window.winId());
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    style |=
        WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    style &= ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    keeper = this;
    bandWindow = hwnd;
    if (foregroundHook_ == nullptr) {
        // Called on this thread from its message loop; the program's own windows (the
        // settings window) are never topmost and cannot cover the band.
        foregroundHook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                          foregroundChanged, 0, 0,
                                          WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    }
}

void WinOverlayTraits::watchFullscreen(std::function<void(std::optional<PixelRect>)> changed) {
    fullscreenChanged_ = std::move(changed);
    told_ = false;
    fullscreen_.reset();
    if (!fullscreenChanged_) {
        unhook(locationHook_);
        locationProcess_ = 0;
        if (watcher == this) {
            watcher = nullptr;
        }
        return;
    }
    watcher = this;
    if (foregroundHook_ == nullptr) {
        foregroundHook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                          foregroundChanged, 0, 0,
                                          WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    }
    checkFront();
}

void WinOverlayTraits::followProcess(unsigned long processId) {
    if (processId == locationProcess_) {
        return;
    }
    unhook(locationHook_);
    locationProcess_ = processId;
    if (processId != 0) {
        locationHook_ =
            SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr,
                            locationChanged, processId, 0, WINEVENT_OUTOFCONTEXT);
    }
}

std::optional<PixelRect> WinOverlayTraits::fullscreenRect(void* handle) {
    HWND window = static_cast<HWND>(handle);
    if (window == nullptr || !IsWindowVisible(window) || IsIconic(window) ||
        window == GetShellWindow() || window == GetDesktopWindow()) {
        return std::nullopt;
    }
    // The desktop's icons live in a window of the shell's own that covers the monitor.
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wcscmp(name, L"WorkerW") == 0 || std::wcscmp(name, L"Progman") == 0) {
        return std::nullopt;
    }
    RECT rect{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(window, &rect) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return std::nullopt;
    }
    const bool covers = rect.left <= monitor.rcMonitor.left && rect.top <= monitor.rcMonitor.top &&
                        rect.right >= monitor.rcMonitor.right &&
                        rect.bottom >= monitor.rcMonitor.bottom;
    QUERY_USER_NOTIFICATION_STATE state{};
    const bool shellSaysSo =
        SUCCEEDED(SHQueryUserNotificationState(&state)) &&
        (state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE);
    if (covers) {
        return toPixelRect(rect);
    }
    if (shellSaysSo) {
        return toPixelRect(monitor.rcMonitor); // exclusive fullscreen: the window's monitor
    }
    return std::nullopt;
}

void WinOverlayTraits::checkFront() {
    if (!fullscreenChanged_) {
        return;
    }
    HWND front = GetForegroundWindow();
    DWORD processId = 0;
    if (front != nullptr) {
        GetWindowThreadProcessId(front, &processId);
    }
    followProcess(processId == GetCurrentProcessId() ? 0 : processId);
    const std::optional<PixelRect> rect = fullscreenRect(front);
    if (!told_ || rect != fullscreen_) {
        fullscreen_ = rect;
        told_ = true;
        fullscreenChanged_(rect);
    }
}

} // namespace lumatap::platform::win
