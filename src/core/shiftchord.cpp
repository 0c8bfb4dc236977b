#include "core/shiftchord.h"

namespace lumatap {

bool ShiftChord::press(std::uint32_t code) {
    if (!isShift(code)) {
        last_ = code;
        return false;
    }
    const Clock::time_point at = now_();
    const std::uint32_t other = code == kLeftShift ? kRightShift : kLeftShift;
    const bool fires =
        armed_ && last_ == other && held_[other - kLeftShift] && at - lastAt_ <= CHORD_WINDOW;
    if (fires) {
        armed_ = false;
    }
    held_[code - kLeftShift] = true;
    last_ = code;
    lastAt_ = at;
    return fires;
}

void ShiftChord::release(std::uint32_t code) {
    if (!isShift(code)) {
        return;
    }
    held_[code - kLeftShift] = false;
    if (!held_[0] && !held_[1]) {
        armed_ = true;
    }
}

} // namespace lumatap
