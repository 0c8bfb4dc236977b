#pragma once

#include "core/channel.h"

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
// order, drops them while paused, runs the sound trigger and hands the code to the sink
// (the `key` event).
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

    // Opens the key channel and starts the forwarding thread. Returns false when the
    // thread cannot be created. A second call changes nothing.
    bool start();

    // Capture side: code 0..255 (larger codes are ignored), down or up.
    void keyTransition(std::uint32_t code, bool down) noexcept;

    // The forwarding steps for one code: dropped while paused, otherwise the sound
    // trigger and then the `key` event. The forwarding thread runs it for every code.
    void forward(std::uint32_t code);

private:
    void run();

    const std::atomic<bool>& paused_;
    Step emitKey_;
    Step soundTrigger_;

    std::mutex heldMutex_;
    std::array<bool, 256> held_{};

    // Set once by start(), before any capture thread exists; read without a lock after.
    std::atomic<Channel<std::uint32_t>*> sender_{nullptr};
    std::unique_ptr<Channel<std::uint32_t>> channel_;
    std::thread thread_;
};

} // namespace lumatap
