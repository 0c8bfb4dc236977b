#include "audio/nativeplayer.h"

#include "audio/voicechoice.h"
#include "core/keys.h"

#include <new>
#include <system_error>

namespace lumatap::audio {

NativePlayer::NativePlayer(AudioOutput& output, const SoundState& sound)
    : output_(output)
    , sound_(sound) {}

NativePlayer::~NativePlayer() {
    if (channel_) {
        channel_->close();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // The banks die with the player; no voice may still be reading them.
    output_.stop(VoiceGroup::Native);
}

bool NativePlayer::start() {
    if (channel_) {
        return true;
    }
    channel_ = std::make_unique<Channel<float>>();
    state_.store(State::Opening, std::memory_order_release);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        channel_.reset();
        state_.store(State::Idle, std::memory_order_release);
        return false;
    }
    sender_.store(channel_.get(), std::memory_order_release);
    return true;
}

void NativePlayer::soundTrigger(std::uint32_t code) {
    const auto keyPos = keys::keyPositionF(code);
    if (!keyPos || !sound_.on()) {
        return;
    }
    send(keys::soundPosition(*keyPos));
}

bool NativePlayer::send(float position) {
    Channel<float>* channel = sender_.load(std::memory_order_acquire);
    if (channel == nullptr) {
        return false;
    }
    try {
        return channel->send(position);
    } catch (const std::bad_alloc&) {
        return false; // a lost key sound, never a fault on the key path
    }
}

void NativePlayer::run() {
    if (!output_.open()) {
        channel_->close();
        state_.store(State::Ended, std::memory_order_release);
        return;
    }
    state_.store(State::Rendering, std::memory_order_release);
    try {
        banks_ = buildBanks(BankForm::Native);
    } catch (const std::bad_alloc&) {
        channel_->close();
        state_.store(State::Ended, std::memory_order_release);
        return;
    }
    state_.store(State::Playing, std::memory_order_release);

    std::uint64_t count = 0;
    while (const auto position = channel_->receive()) {
        const int style = sound_.style();
        const float gain = sound_.volume();
        playCount_.store(++count, std::memory_order_relaxed);
        const int index = nativeVoiceIndex(style, *position, count);
        if (index < 0) {
            continue;
        }
        output_.play(banks_[style][static_cast<std::size_t>(index)], gain, VoiceGroup::Native);
    }
    state_.store(State::Ended, std::memory_order_release);
}

} // namespace lumatap::audio
