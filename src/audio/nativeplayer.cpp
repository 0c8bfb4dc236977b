#include "audio/nativeplayer.h"

#include "audio/voicechoice.h"
#include "core/keys.h"

#include <new>
#include <system_error>

namespace lumatap::audio {

NativePlayer::NativePlayer(AudioOutput& output, const SoundState& sound, BankRenderer render)
    : output_(output)
    , sound_(sound)
    , render_(std::move(render)) {
    if (!render_) {
        render_ = [](int style) { return buildBank(style, BankForm::Native); };
    }
}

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
    channel_ = std::make_unique<Channel<Message>>();
    state_.store(State::Waiting, std::memory_order_release);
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
    Channel<Message>* channel = sender_.load(std::memory_order_acquire);
    if (channel == nullptr) {
        return false;
    }
    try {
        return channel->send({.position = position});
    } catch (const std::bad_alloc&) {
        return false; // a lost key sound, never a fault on the key path
    }
}

void NativePlayer::prepare(int style) {
    Channel<Message>* channel = sender_.load(std::memory_order_acquire);
    if (channel == nullptr || bankSize(style) == 0) {
        return;
    }
    try {
        channel->send({.prepareStyle = style});
    } catch (const std::bad_alloc&) {
        // The bank then renders with its first key.
    }
}

const Bank& NativePlayer::bank(int style) {
    Bank& slot = banks_.byStyle[static_cast<std::size_t>(style)];
    if (slot.empty()) {
        state_.store(State::Rendering, std::memory_order_release);
        try {
            slot = render_(style);
        } catch (const std::bad_alloc&) {
            slot.clear(); // this key stays silent; the next one tries again
        }
        state_.store(State::Playing, std::memory_order_release);
    }
    return slot;
}

void NativePlayer::run() {
    std::uint64_t count = 0;
    bool opened = false;
    while (const auto message = channel_->receive()) {
        if (!opened) {
            state_.store(State::Opening, std::memory_order_release);
            if (!output_.open()) {
                channel_->close();
                state_.store(State::Ended, std::memory_order_release);
                return;
            }
            opened = true;
            state_.store(State::Playing, std::memory_order_release);
        }
        if (message->prepareStyle != 0) {
            bank(message->prepareStyle);
            continue;
        }
        const int style = sound_.style();
        const float gain = sound_.volume();
        playCount_.store(++count, std::memory_order_relaxed);
        const int index = nativeVoiceIndex(style, message->position, count);
        if (index < 0) {
            continue;
        }
        const Bank& voices = bank(style);
        if (static_cast<std::size_t>(index) < voices.size()) {
            output_.play(voices[static_cast<std::size_t>(index)], gain, VoiceGroup::Native);
        }
    }
    state_.store(State::Ended, std::memory_order_release);
}

} // namespace lumatap::audio
