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
        return;
    }
    if (held_[code]) {
        return; // auto-repeat, or a press whose release we never saw
    }
    held_[code] = true;
    if (auto* channel = sender_.load(std::memory_order_acquire)) {
        try {
            channel->send(code);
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

void KeyForwarder::forward(std::uint32_t code) {
    if (paused_.load(std::memory_order_relaxed)) {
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
