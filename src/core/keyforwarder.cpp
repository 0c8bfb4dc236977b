#include "core/keyforwarder.h"

#include <system_error>

namespace lumatap {

KeyForwarder::KeyForwarder(const std::atomic<bool>& paused, Step emitKey)
    : paused_(paused)
    , emitKey_(std::move(emitKey)) {}

KeyForwarder::~KeyForwarder() {
    if (channel_) {
        channel_->close();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void KeyForwarder::setSoundTrigger(Step trigger) {
    soundTrigger_ = std::move(trigger);
}

void KeyForwarder::setPauseChord(const std::atomic<bool>* enabled, std::function<void()> chord) {
    chordEnabled_ = enabled;
    chord_ = std::move(chord);
}

bool KeyForwarder::start() {
    if (channel_) {
        return true;
    }
    channel_ = std::make_unique<Channel<std::uint32_t>>();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        channel_.reset();
        return false;
    }
    sender_.store(channel_.get(), std::memory_order_release);
    return true;
}

void KeyForwarder::keyTransition(std::uint32_t code, bool down) noexcept {
    if (code > 255) {
        return;
    }
    std::lock_guard lock(heldMutex_);
    if (!down) {
        held_[code] = false;
        shifts_.release(code);
        return;
    }
    if (held_[code]) {
        return; // auto-repeat, or a press whose release we never saw
    }
    held_[code] = true;
    const std::uint32_t message = shifts_.press(code) ? code | kChordFlag : code;
    if (auto* channel = sender_.load(std::memory_order_acquire)) {
        try {
            channel->send(message);
        } catch (...) {
            // Out of memory for the queue: drop this key rather than fault the capture thread.
        }
    }
}

void KeyForwarder::run() {
    while (auto code = channel_->receive()) {
        forward(*code);
    }
}

void KeyForwarder::forward(std::uint32_t message) {
    const std::uint32_t code = message & ~kChordFlag;
    if ((message & kChordFlag) != 0 && chordEnabled_ != nullptr &&
        chordEnabled_->load(std::memory_order_relaxed)) {
        if (chord_) {
            chord_();
        }
        return; // the chord is a command, not typing
    }
    if (paused_.load(std::memory_order_relaxed) || (guard_ != nullptr && guard_->hiding())) {
        return; // dropped, never replayed
    }
    if (soundTrigger_) {
        soundTrigger_(code);
    }
    if (emitKey_) {
        emitKey_(code);
    }
}

} // namespace lumatap
