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
// position on the unbounded sound channel. The audio thread takes positions one by one,
// picks the voice from the current style, volume and the play counter, and hands it to
// the mixer. It opens the output with the first message, a style chosen (prepare()) or a
// key while a sound is on: while every sound is off (the default) nothing asks for it, so
// the sound library, its server connection and the device's thread never enter the
// process. Without an output device the audio thread then ends and every later send
// fails quietly: the program runs on, silently.
//
// A style's bank is rendered on the audio thread the first time it is wanted, and kept:
// prepare() asks for it as soon as the style is chosen, so it is ready before the first
// key; a position whose bank is not there yet waits while it renders, and positions sent
// meanwhile wait in the channel behind it (none lost, none reordered). The default sound
// is off, and most users keep one style, so rendering all fourteen banks at start would
// hold 2.7 MB for nothing.
//
// Wiring: one AudioOutput per process, declared before both players so it outlives them.
//   audio::AudioOutput output;
//   audio::NativePlayer keySounds(output, nativeCore.sound());
//   audio::PreviewPlayer preview(output);
//   // start-up, after the tray and before the keyboard threads:
//   if (!keySounds.start()) { /* fatal: "failed to spawn thread" */ }
//   keyForwarder.setSoundTrigger(keySounds.trigger()); // before keyForwarder.start()
//   // whenever set_sound stores a style: keySounds.prepare(style);
class NativePlayer {
public:
    // Waiting: started, the output not opened yet; Playing: waiting for positions or
    // playing them; Rendering: a bank is being rendered (positions wait in the channel);
    // Ended: no output, or the channel closed.
    enum class State { Idle, Waiting, Opening, Rendering, Playing, Ended };

    // Renders the native bank of one sound style (1..14); called on the audio thread, at
    // most once per style. Empty: buildBank(style, BankForm::Native).
    using BankRenderer = std::function<Bank(int style)>;

    // Both must outlive the player.
    NativePlayer(AudioOutput& output, const SoundState& sound, BankRenderer render = {});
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

    // Asks the audio thread to render the bank of `style` now, ahead of its first key.
    // Does nothing for off, numbers outside 1..14 and before start(); never waits.
    void prepare(int style);

    State state() const { return state_.load(std::memory_order_acquire); }
    // Positions the audio thread has taken from the channel (the play counter).
    std::uint64_t playCount() const { return playCount_.load(std::memory_order_relaxed); }

private:
    // What the sound channel carries: a sound position, or a request to render a bank.
    struct Message {
        float position = 0;
        int prepareStyle = 0; // 1..14: render that bank, play nothing, count nothing
    };

    void run();
    // The audio thread's: the bank of `style`, rendered on first use; empty if that failed.
    const Bank& bank(int style);

    AudioOutput& output_;
    const SoundState& sound_;
    BankRenderer render_;
    std::unique_ptr<Channel<Message>> channel_;
    // Set once by start() before the keyboard threads exist; read without a lock after.
    std::atomic<Channel<Message>*> sender_{nullptr};
    std::thread thread_;
    std::atomic<State> state_{State::Idle};
    std::atomic<std::uint64_t> playCount_{0};
    Banks banks_; // the audio thread's, until the destructor silences the voices
};

} // namespace lumatap::audio
