#include "platform/win/wtssessionlock.h"

#include <windows.h>

#include <wtsapi32.h>

namespace lumatap::platform::win {

namespace {

// The watch whose thread this is, for the window procedure.
thread_local WtsSessionLockWatch* tCurrent = nullptr;

} // namespace

void WtsSessionLockWatch::start(Sink sink) {
    sink_ = std::move(sink);
    thread_.start([this](const std::function<void()>& ready) {
        tCurrent = this;
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = kWindowClass;
        type.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
            if (message == WM_WTSSESSION_CHANGE && tCurrent != nullptr && tCurrent->sink_ &&
                (w == WTS_SESSION_LOCK || w == WTS_SESSION_UNLOCK)) {
                tCurrent->sink_(w == WTS_SESSION_LOCK);
                return 0;
            }
            return DefWindowProcW(window, message, w, l);
        };
        RegisterClassExW(&type);
        HWND window = CreateWindowExW(0, kWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, type.hInstance, nullptr);
        const bool registered =
            window != nullptr && WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
        ready();
        if (window != nullptr) {
            MessageThread::runMessageLoop();
            if (registered) {
                WTSUnRegisterSessionNotification(window);
            }
            DestroyWindow(window);
        }
        UnregisterClassW(kWindowClass, type.hInstance);
        tCurrent = nullptr;
    });
}

} // namespace lumatap::platform::win
