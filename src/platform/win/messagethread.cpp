#include "platform/win/messagethread.h"

#include <windows.h>

#include <future>
#include <system_error>

namespace lumatap::platform::win {

MessageThread::~MessageThread() {
    if (thread_.joinable()) {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
}

bool MessageThread::start(Body body) {
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    try {
        thread_ = std::thread([&started, body = std::move(body)] {
            MSG message;
            PeekMessageW(&message, nullptr, WM_USER, WM_USER,
                         PM_NOREMOVE); // the queue, for WM_QUIT
            bool told = false;
            const auto ready = [&] {
                if (!told) {
                    told = true;
                    started.set_value(GetCurrentThreadId());
                }
            };
            body(ready);
            ready(); // a body that gave up early
        });
    } catch (const std::system_error&) {
        return false;
    }
    threadId_ = id.get();
    return true;
}

void MessageThread::runMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
}

} // namespace lumatap::platform::win
