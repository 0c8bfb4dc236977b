#include "platform/win/msaafocuswatch.h"

#include <windows.h>

#include <oleacc.h>

namespace lumatap::platform::win {

namespace {

// The watch whose thread this is, for the system's callback.
thread_local MsaaFocusWatch* tCurrent = nullptr;

} // namespace

void MsaaFocusWatch::start(Sink sink) {
    sink_ = std::move(sink);
    thread_.start([this](const std::function<void()>& ready) {
        tCurrent = this;
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        const auto focused = [](HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                                DWORD) {
            if (tCurrent != nullptr) {
                tCurrent->onFocus(window, object, child);
            }
        };
        HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr,
                                             focused, 0, 0, WINEVENT_OUTOFCONTEXT);
        ready();
        if (hook != nullptr) {
            MessageThread::runMessageLoop();
            UnhookWinEvent(hook);
        }
        if (com) {
            CoUninitialize();
        }
        tCurrent = nullptr;
    });
}

void MsaaFocusWatch::onFocus(void* handle, long object, long child) {
    const auto window = static_cast<HWND>(handle);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (window == nullptr || process == GetCurrentProcessId()) {
        report(false); // asking would wake the accessibility of the program's own windows
        return;
    }
    // The question below waits for the focused program, and another focus event can come
    // in meanwhile: only the answer about the latest one counts.
    const std::uint64_t ticket = ++latest_;
    report(true);
    IAccessible* accessible = nullptr;
    VARIANT item;
    VariantInit(&item);
    bool password = false;
    if (SUCCEEDED(AccessibleObjectFromEvent(window, object, child, &accessible, &item)) &&
        accessible != nullptr) {
        VARIANT state;
        VariantInit(&state);
        password = SUCCEEDED(accessible->get_accState(item, &state)) && state.vt == VT_I4 &&
                   (state.lVal & STATE_SYSTEM_PROTECTED) != 0;
        VariantClear(&state);
        accessible->Release();
    }
    VariantClear(&item);
    if (ticket == latest_) {
        report(password);
    }
}

void MsaaFocusWatch::report(bool password) const {
    if (sink_) {
        sink_(password);
    }
}

} // namespace lumatap::platform::win
