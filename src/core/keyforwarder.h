#pragma once

#include "core/channel.h"
#include "core/passwordguard.h"
#include "core/shiftchord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumatap {

// The road of a key from the capture thread to the bus.
//
// The capture side calls keyTransition() for every key-down and key-up: one lock of
// the held-key table, one write, and for a fresh key-down one non-blocking send on
// the unbounded key channel. Auto-repeat (or a press whose release was missed) is
// suppressed there; a capture that can tell a lost release from a repeat reports the
// release before the press, so that press counts. The forwarding thread takes codes in
// order, drops them while paused or while a password field has the focus, runs the sound
// trigger and hands the code to the sink (the `key` event).
//
// The pause chord (both Shift keys, see ShiftChord) is spotted on the capture side under
// the same lock and travels on the key channel with the key that completed it. The
// forwarding thread then runs the chord step instead of forwarding that key, paused or
// not, while the chord's switch is on; with it off the key goes on like any other.
class KeyForwarder {
public:
    using Step = std::function<void(std::uint32_t code)>;

    // `paused` must outlive the forwarder. `emitKey` runs on the forwarding thread.
    KeyForwarder(const std::atomic<bool>& paused, Step emitKey);
    ~KeyForwarder();

    KeyForwarder(const KeyForwarder&) = delete;
    KeyForwarder& operator=(const KeyForwarder&) = delete;

    // Runs before the `key` event for every forwarded code; set it before start().
    void setSoundTrigger(Step trigger);

    // Set before start(); each must outlive the forwarder. Without a guard nothing is hidden.
    void setPasswordGuard(const PasswordGuard* guard) { guard_ = guard; }
    // `chord` runs on the forwarding thread for every pause chord while `enabled` holds.
    void setPauseChord(const std::atomic<bool>* enabled, std::function<void()> chord);

    // Opens the key channel and starts the forwarding thread. Returns false when the
    // thread cannot be created. A second call changes nothing.
    bool start();

    // Capture side: code 0..255 (larger codes are ignored), down or up.
    void keyTransition(std::uint32_t code, bool down) noexcept;

    // The forwarding steps for one message of the key channel: a code, with kChordFlag
    // when it completed the pause chord. Dropped while paused or hidden, otherwise the
    // sound trigger and then the `key` event. The forwarding thread runs it for each.
    void forward(std::uint32_t message);

    // Marks the key that completed the pause chord; key codes never reach this bit.
    static constexpr std::uint32_t kChordFlag = 0x100;

private:
    void run();

    const std::atomic<bool>& paused_;
    Step emitKey_;
    Step soundTrigger_;
    const PasswordGuard* guard_ = nullptr;
    const std::atomic<bool>* chordEnabled_ = nullptr;
    std::function<void()> chord_;

    std::mutex heldMutex_;
    std::array<bool, 256> held_{};
    ShiftChord shifts_; // guarded by heldMutex_

    // Set once by start(), before any capture thread exists; read without a lock after.
    std::atomic<Channel<std::uint32_t>*> sender_{nullptr};
    std::unique_ptr<Channel<std::uint32_t>> channel_;
    std::thread thread_;
};

} // namespace lumatap
