#pragma once

#include "audio/mixer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

namespace lumatap::audio {

struct SdlAudio;

struct OutputOptions {
    // False: no device at all; open() always succeeds and whoever owns the output
    // renders the mixer by hand (tests, benchmarks, offline tools).
    bool useDevice = true;
    // SDL audio driver ("pulseaudio", "alsa", "dummy" …); empty leaves the choice to
    // SDL and the SDL_AUDIODRIVER environment variable.
    std::string driver;
    // Frames per device callback. 256 frames at 44 100 Hz is 5.8 ms, short enough
    // that a key press sounds at once; the backend may grant another size.
    int bufferFrames = 256;
    // How long the device runs on after the last voice started, once every voice has
    // ended; then it is closed until the next voice. 3 s outlasts the pauses within
    // typing (between words, mostly under 2 s), so a typist's keys never wait for a
    // reopen, and is short enough that the sound server suspends the sink (5 s after its
    // last stream, in PulseAudio's default) well within 10 s of the last key.
    std::chrono::milliseconds sleepAfter{3000};
#ifdef LUMATAP_TEST_HOOKS
    // Sees every block the device is handed, on the device's thread, with the number of
    // the device run (1 for the first open, 2 after the first sleep …) that plays it.
    std::function<void(std::uint32_t run, std::span<const float> block)> tap;
#endif

    static OutputOptions withoutDevice() {
        OutputOptions o;
        o.useDevice = false;
        return o;
    }
    static OutputOptions withDriver(std::string name) {
        OutputOptions o;
        o.driver = std::move(name);
        return o;
    }
};

// What the device actually granted.
struct DeviceInfo {
    std::string driver;
    std::string device; // "default" or the name of the fallback device
    int rate = 0;
    int channels = 0;
    int bufferFrames = 0;
};

// The one audio output of the process, shared by the native player and the preview
// player: an SDL audio device whose callback renders our Mixer. SDL is loaded at the first
// open() (sdlaudio.h).
//
// The stream is mono, 44 100 Hz, 32-bit float, which is what every voice is: the
// server (PulseAudio, PipeWire) or SDL converts the finished mix to the device's own
// channel count and rate once, instead of per voice.
//
// The device sleeps while nothing sounds: `sleepAfter` after the last voice started, once
// every voice has ended and a few blocks of silence have followed it out of the device's
// buffer, it is closed, so that neither its thread nor the sound server wakes and the
// server may suspend the sound card; the next play() opens it again, and its voice
// starts in the new device's first callback. Pausing would not do: SDL keeps a
// paused device's stream fed with silence. Opening and closing take a few milliseconds
// and more, so they happen on a device thread of the output's own, which alone calls SDL
// (but for the device lock in stop()): a voice is never held up by a close, and a voice
// played while the device closes starts, whole, on the next one.
//
// Without a usable device everything stays silent and keeps working: open() returns
// false and play() refuses. A device that vanishes later is SDL's business; it keeps
// calling the callback with the data going nowhere, so voices still end on time. If the
// device cannot be opened again after a sleep, the voices waiting for it are dropped and
// the next play() tries again.
class AudioOutput {
public:
    explicit AudioOutput(OutputOptions options = {});
    ~AudioOutput(); // closes the device; destroy the players first

    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output device, falling back to the first other device that
    // opens. Thread-safe; true at once when already open (asleep or not). A failed
    // attempt leaves nothing behind, so a later call may try again.
    bool open();
    bool isOpen() const { return open_.load(std::memory_order_acquire); }

    // Plays a mono 44 100 Hz buffer at a constant gain, mixed with everything else,
    // waking the device if it sleeps. False when the output is not open. The samples
    // must stay valid until the voice ends or its group is stopped. Any thread but the
    // device callback; never waits for the device.
    bool play(std::span<const float> samples, float gain, VoiceGroup group);

    void setGroupGain(VoiceGroup group, float gain) { mixer_.setGroupGain(group, gain); }

    // Silences the group at once; afterwards its sample buffers may be freed.
    void stop(VoiceGroup group);

    // What the device granted when it last opened.
    DeviceInfo device() const;
    // Device callbacks so far, over every run (0 without a device).
    std::uint64_t callbacks() const { return callbacks_.load(std::memory_order_relaxed); }
    // Times the device has been opened: 1 after open(), one more for each wake-up.
    std::uint32_t runs() const { return runs_.load(std::memory_order_relaxed); }

    // Without a device the owner drives the mix through this; with one, hands off.
    Mixer& mixer() { return mixer_; }

private:
    using Clock = std::chrono::steady_clock;

    // The device thread: loads SDL's audio, opens the device when a voice wants it and
    // closes it when it has been idle for `sleepAfter`, until the output is destroyed.
    void serve(const SdlAudio& sdl);
    bool initAudio(const SdlAudio& sdl);
    bool openDevice(const SdlAudio& sdl);
    void closeDevice(const SdlAudio& sdl);
    static void callback(void* self, std::uint8_t* stream, int bytes);

    const OutputOptions options_;
    Mixer mixer_;
    std::mutex openMutex_; // one open() at a time
    std::atomic<bool> open_{false};
    std::thread thread_;

    // The device thread's orders and state. play() holds the mutex while it queues a
    // voice, and the device thread holds it while it decides to sleep and pauses the
    // device, so a voice is either seen by that decision or finds the device asleep and
    // wakes it. Never held across opening or closing.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool wanted_ = false;  // a voice waits for the device
    bool running_ = false; // the device is open and its callback runs
    bool quit_ = false;
    bool firstDone_ = false; // the first open has been tried; firstOpened_ says how
    bool firstOpened_ = false;
    Clock::time_point lastPlay_{}; // or the device's last opening, if later

    // Held by the device thread while it opens or closes, and by stop() and device();
    // never by the callback. The device thread alone writes the id.
    mutable std::mutex deviceMutex_;
    std::uint32_t deviceId_ = 0;
    DeviceInfo info_;
    std::atomic<std::uint32_t> runs_{0};
    std::atomic<std::uint64_t> callbacks_{0};
    // Blocks of silence the device has been handed in a row; the callback's.
    std::atomic<std::uint32_t> silentBlocks_{0};
};

} // namespace lumatap::audio
