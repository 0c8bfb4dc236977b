#pragma once

#include "platform/keyboardcapture.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

// What keeps the low-level keyboard hook honest. Windows keeps key events from the hook
// while another desktop has the input (the secure desktop of Ctrl+Alt+Del or of a UAC
// prompt, the lock screen) and while an elevated window has the focus, and it removes a
// hook without a word when its callback once answered too slowly (LowLevelHooksTimeout),
// which sleep and hibernation provoke. Both pieces are plain logic, with the system's key
// state and the time handed in, so that tests can play any order of events.
namespace lumatap::platform::win {

// The keys the hook saw go down, and the releases it never saw. A key released out of the
// hook's sight would stay held downstream and its next press would pass for auto-repeat.
// Hook thread only; no lock.
class HeldKeys {
public:
    // Whether the system has the key down (GetAsyncKeyState).
    using SystemState = std::function<bool(std::uint32_t vk)>;

    explicit HeldKeys(SystemState systemDown);

    // A transition the hook callback sees, before the system has applied it to its own key
    // state. A key-down of a key marked held is auto-repeat if the system has the key down
    // already; if not, the key went up unseen and this is a new press, so its release is
    // reported first. The system is asked only about such repeats. Codes above 255 pass
    // through untracked.
    void transition(std::uint32_t vk, bool down, const KeyboardCapture::Sink& sink);

    // Reports the release of every key marked held that the system has up: for when the
    // input comes back to this desktop or the hook comes back.
    void releaseLifted(const KeyboardCapture::Sink& sink);

private:
    SystemState systemDown_;
    std::array<bool, 256> down_{};
};

// Tells when the hook has gone deaf. Raw keyboard input reaches the hook thread's window
// for every key event right after the hook callback has run for it, so raw events keep
// coming while the hook sees none only when the hook is gone. A reinstall is asked for
// after kUnseenLimit raw events in a row, at most once per kRetryPause: where raw input
// sees keys the hook legitimately does not (an elevated window's), reinstalling is
// harmless and rare.
class HookWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kUnseenLimit = 4; // two key presses lost at most
    static constexpr std::chrono::milliseconds kRetryPause{2000};

    // The hook callback ran.
    void hookSaw() { unseen_ = 0; }

    // A raw key event arrived; true when the hook should be installed again now.
    bool rawSaw(Clock::time_point now);

    // The hook was installed (again) at `now`, for whatever reason.
    void installed(Clock::time_point now);

private:
    int unseen_ = 0;
    bool everInstalled_ = false;
    Clock::time_point lastInstall_{};
};

} // namespace lumatap::platform::win
