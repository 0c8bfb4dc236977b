#pragma once

#include "audio/audiooutput.h"
#include "audio/synth.h"
#include "core/channel.h"
#include "core/soundstate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace lumatap::audio {

// Plays one typing sound per forwarded key-down.
//
// The key-forwarding thread runs soundTrigger(): a scan of the key table and, when
// the key has a position and a sound style is on, one non-blocking send of the sound
// position on the unbounded sound channel. The audio thread opens the output, renders
// the native banks (positions that arrive meanwhile wait in the channel), then takes
// positions one by one, picks the voice from the current style, volume and the play
// counter, and hands it to the mixer. Without an output device the audio thread ends
// at once and every later send fails quietly: the program runs on, silently.
//
// Wiring: one AudioOutput per process, declared before both players so it outlives them.
//   audio::AudioOutput output;
//   audio::NativePlayer keySounds(output, nativeCore.sound());
//   audio::PreviewPlayer preview(output);
//   // start-up, after the tray and before the keyboard threads:
//   if (!keySounds.start()) { /* fatal: "failed to spawn thread" */ }
//   keyForwarder.setSoundTrigger(keySounds.trigger()); // before keyForwarder.start()
class NativePlayer {
public:
    enum class State { Idle, Opening, Rendering, Playing, Ended };

    // Both must outlive the player.
    NativePlayer(AudioOutput& output, const SoundState& sound);
    // Closes the sound channel, joins the audio thread and silences its voices.
    ~NativePlayer();

    NativePlayer(const NativePlayer&) = delete;
    NativePlayer& operator=(const NativePlayer&) = delete;

    // Sound initialisation: creates the sound channel and starts the audio thread.
    // False when the thread cannot be created (start-up must stop). A second call
    // changes nothing.
    bool start();

    // The sound trigger step of the key-forwarding thread.
    void soundTrigger(std::uint32_t code);
    // The same, ready for KeyForwarder::setSoundTrigger().
    std::function<void(std::uint32_t)> trigger() {
        return [this](std::uint32_t code) { soundTrigger(code); };
    }

    // Queues one sound position without waiting; false when there is no channel yet or
    // the audio thread has ended.
    bool send(float position);

    State state() const { return state_.load(std::memory_order_acquire); }
    // Positions the audio thread has taken from the channel (the play counter).
    std::uint64_t playCount() const { return playCount_.load(std::memory_order_relaxed); }

private:
    void run();

    AudioOutput& output_;
    const SoundState& sound_;
    std::unique_ptr<Channel<float>> channel_;
    // Set once by start() before the keyboard threads exist; read without a lock after.
    std::atomic<Channel<float>*> sender_{nullptr};
    std::thread thread_;
    std::atomic<State> state_{State::Idle};
    std::atomic<std::uint64_t> playCount_{0};
    Banks banks_; // the audio thread's, until the destructor silences the voices
};

} // namespace lumatap::audio
