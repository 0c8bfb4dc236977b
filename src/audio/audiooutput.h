#pragma once

#include "audio/mixer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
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
// Without a usable device everything stays silent and keeps working: open() returns
// false and play() refuses. A device that vanishes later is SDL's business; it keeps
// calling the callback with the data going nowhere, so voices still end on time.
class AudioOutput {
public:
    explicit AudioOutput(OutputOptions options = {});
    ~AudioOutput(); // closes the device; destroy the players first

    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output device, falling back to the first other device that
    // opens. Thread-safe; true at once when already open. A failed attempt leaves
    // nothing behind, so a later call may try again.
    bool open();
    bool isOpen() const { return open_.load(std::memory_order_acquire); }

    // Plays a mono 44 100 Hz buffer at a constant gain, mixed with everything else.
    // False when the output is not open. The samples must stay valid until the voice
    // ends or its group is stopped.
    bool play(std::span<const float> samples, float gain, VoiceGroup group);

    void setGroupGain(VoiceGroup group, float gain) { mixer_.setGroupGain(group, gain); }

    // Silences the group at once; afterwards its sample buffers may be freed.
    void stop(VoiceGroup group);

    DeviceInfo device() const;
    // Device callbacks so far (0 without a device).
    std::uint64_t callbacks() const { return callbacks_.load(std::memory_order_relaxed); }

    // Without a device the owner drives the mix through this; with one, hands off.
    Mixer& mixer() { return mixer_; }

private:
    bool openDevice(const SdlAudio& sdl);
    static void callback(void* self, std::uint8_t* stream, int bytes);

    const OutputOptions options_;
    Mixer mixer_;
    mutable std::mutex openMutex_; // open(), stop() and device(); never the callback
    std::atomic<bool> open_{false};
    std::uint32_t deviceId_ = 0;
    DeviceInfo info_;
    std::atomic<std::uint64_t> callbacks_{0};
};

} // namespace lumatap::audio
