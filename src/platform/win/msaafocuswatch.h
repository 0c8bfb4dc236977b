#pragma once

#include "platform/passwordfocus.h"
#include "platform/win/messagethread.h"

#include <cstdint>

namespace lumatap::platform::win {

// Follows the focus through the accessibility events every Windows program sends
// (EVENT_OBJECT_FOCUS, out of context) on a thread of its own, and asks each newly focused
// object whether it is protected (STATE_SYSTEM_PROTECTED): what password fields carry,
// Win32 edits with ES_PASSWORD, browsers' password inputs and, through Windows' bridge from
// UI Automation, every control whose IsPassword is true. The question goes to the focused
// program, so it is asked here, never on the key road; until it is answered the focus
// counts as a password field. The program's own windows, which have none, are not asked.
class MsaaFocusWatch final : public PasswordFocusWatch {
public:
    void start(Sink sink) override;

private:
    // On the watch's thread only.
    void onFocus(void* window, long object, long child);
    void report(bool password) const;

    Sink sink_;
    std::uint64_t latest_ = 0; // the focus event asked about last
    MessageThread thread_;     // last: gone first
};

} // namespace lumatap::platform::win
