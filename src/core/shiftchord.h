#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace lumatap {

// Spots the pause chord in the stream of fresh key-downs and key-ups (auto-repeat already
// removed): both Shift keys pressed together. It fires at the key-down of one Shift when
//   - the key-down just before it was the other Shift (no other key went down in between),
//   - that other Shift is still held, and went down at most CHORD_WINDOW before, and
//   - it has not fired since both Shift keys were last up (once per chord).
// So Shift with other keys never fires, nor does one Shift held for a while before the
// other joins it. Not thread-safe: the key road calls it under its held-key lock.
class ShiftChord {
public:
    static constexpr std::uint32_t kLeftShift = 0xA0;
    static constexpr std::uint32_t kRightShift = 0xA1;
    static constexpr std::chrono::milliseconds CHORD_WINDOW{500};

    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    explicit ShiftChord(Now now = &Clock::now)
        : now_(now) {}

    // A fresh key-down; true when it completes the chord. Reads the clock for Shift keys only.
    bool press(std::uint32_t code);
    void release(std::uint32_t code);

private:
    static bool isShift(std::uint32_t code) { return code == kLeftShift || code == kRightShift; }

    Now now_;
    std::array<bool, 2> held_{}; // left, right
    std::uint32_t last_ = 0;     // the latest key-down's code; 0 before any
    Clock::time_point lastAt_{}; // when it went down, for a Shift
    bool armed_ = true;          // false from firing until both Shift keys are up
};

} // namespace lumatap
