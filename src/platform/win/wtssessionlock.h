#pragma once

#include "platform/sessionlock.h"
#include "platform/win/messagethread.h"

namespace lumatap::platform::win {

// The session's lock from Windows' session notifications (WTS_SESSION_LOCK and
// WTS_SESSION_UNLOCK) to a message-only window on a thread of its own. The state at start
// is not asked for (Debian's mingw-w64 declares no WTSSessionInfoEx): a program starts in
// an unlocked session, at login or by the user's hand.
class WtsSessionLockWatch final : public SessionLockWatch {
public:
    // The class of the watch's message-only window.
    static constexpr const wchar_t* kWindowClass = L"LumatapLockWatch";

    void start(Sink sink) override;

private:
    Sink sink_;
    MessageThread thread_; // last: gone first
};

} // namespace lumatap::platform::win
