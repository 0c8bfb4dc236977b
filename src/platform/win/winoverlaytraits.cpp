#include "platform/win/winoverlaytraits.h"

#include <windows.h>

namespace lumatap::platform::win {

namespace {

// The band kept on top, and whose traits keep it; the win event callback carries no
// context of its own.
const WinOverlayTraits* keeper = nullptr;
HWND bandWindow = nullptr;

void CALLBACK foregroundChanged(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    if (bandWindow != nullptr) {
        SetWindowPos(bandWindow, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

} // namespace

WinOverlayTraits::~WinOverlayTraits() {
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

} // namespace lumatap::platform::win
