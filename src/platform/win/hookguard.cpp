#include "platform/win/hookguard.h"

namespace lumatap::platform::win {

HeldKeys::HeldKeys(SystemState systemDown)
    : systemDown_(std::move(systemDown)) {}

void HeldKeys::transition(std::uint32_t vk, bool down, const KeyboardCapture::Sink& sink) {
    if (vk >= down_.size()) {
        sink(vk, down);
        return;
    }
    if (down && down_[vk] && !systemDown_(vk)) {
        sink(vk, false);
    }
    down_[vk] = down;
    sink(vk, down);
}

void HeldKeys::releaseLifted(const KeyboardCapture::Sink& sink) {
    for (std::uint32_t vk = 0; vk < down_.size(); ++vk) {
        if (down_[vk] && !systemDown_(vk)) {
            down_[vk] = false;
            sink(vk, false);
        }
    }
}

bool HookWatch::rawSaw(Clock::time_point now) {
    if (++unseen_ < kUnseenLimit) {
        return false;
    }
    return !everInstalled_ || now - lastInstall_ >= kRetryPause;
}

void HookWatch::installed(Clock::time_point now) {
    unseen_ = 0;
    everInstalled_ = true;
    lastInstall_ = now;
}

} // namespace lumatap::platform::win
