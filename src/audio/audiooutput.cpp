#include "audio/audiooutput.h"

#include "audio/sdlaudio.h"
#include "audio/synth.h"
#include "audio/systemmessages.h"

#include <algorithm>
#include <system_error>

namespace lumatap::audio {

namespace {

// Blocks of silence the device must have been handed after the last voice before it may
// close: by then the voice's end has left the stream's buffer (one block, in PulseAudio)
// for the server, so closing cuts nothing of it.
constexpr std::uint32_t kSilentTail = 4;

SDL_AudioDeviceID openNamed(const SdlAudio& sdl, const char* name, SDL_AudioSpec& want,
                            SDL_AudioSpec& have) {
    // Only the period may differ: SDL or the sound server converts format, channels and
    // rate of the whole mix if the device needs it.
    return sdl.OpenAudioDevice(name, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
}

} // namespace

AudioOutput::AudioOutput(OutputOptions options)
    : options_(std::move(options)) {}

AudioOutput::~AudioOutput() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(wakeMutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join(); // it closes the device, which waits for the callback to return
    }
}

bool AudioOutput::open() {
    if (isOpen()) {
        return true;
    }
    std::lock_guard lock(openMutex_);
    if (isOpen()) {
        return true;
    }
    if (!options_.useDevice) {
        open_.store(true, std::memory_order_release);
        return true;
    }
    const SdlAudio* sdl = sdlAudio();
    if (sdl == nullptr) {
        return false; // no SDL: silent, as without a device
    }
    {
        std::lock_guard wake(wakeMutex_);
        wanted_ = true;
        firstDone_ = false;
    }
    try {
        thread_ = std::thread([this, sdl] { serve(*sdl); });
    } catch (const std::system_error&) {
        return false;
    }
    bool opened = false;
    {
        std::unique_lock wake(wakeMutex_);
        wake_.wait(wake, [this] { return firstDone_; });
        opened = firstOpened_;
    }
    if (!opened) {
        thread_.join(); // it has ended and shut SDL's audio again
        return false;
    }
    open_.store(true, std::memory_order_release);
    return true;
}

void AudioOutput::serve(const SdlAudio& sdl) {
    const bool audio = initAudio(sdl);
    std::unique_lock lock(wakeMutex_);
    while (audio && !quit_) {
        if (!running_) {
            if (!wanted_) {
                wake_.wait(lock);
                continue;
            }
            wanted_ = false;
            lock.unlock();
            const bool opened = openDevice(sdl);
            lock.lock();
            running_ = opened;
            lastPlay_ = std::max(lastPlay_, Clock::now()); // a fresh device gets its full time
            if (!firstDone_) {
                firstDone_ = true;
                firstOpened_ = opened;
                wake_.notify_all();
                if (!opened) {
                    break;
                }
            }
            continue;
        }
        const auto due = lastPlay_ + options_.sleepAfter;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        if (silentBlocks_.load(std::memory_order_relaxed) < kSilentTail || mixer_.hasIncoming()) {
            wake_.wait_for(lock, std::chrono::milliseconds(50)); // a voice still sounding
            continue;
        }
        // No callback runs once the pause has returned: from here every voice played
        // waits, whole, for the next device.
        sdl.PauseAudioDevice(deviceId_, 1);
        running_ = false;
        lock.unlock();
        closeDevice(sdl);
        lock.lock();
    }
    if (!audio) {
        firstDone_ = true;
        firstOpened_ = false;
        wake_.notify_all();
    }
    const bool close = running_;
    running_ = false;
    lock.unlock();
    if (close) {
        closeDevice(sdl);
    }
    if (audio) {
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
    }
    // SDL keeps its error text per thread; this thread is not one of SDL's, so nothing
    // else would free it.
    sdl.TLSCleanup();
}

bool AudioOutput::initAudio(const SdlAudio& sdl) {
    // The program owns its signals; SDL must not install handlers of its own.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Lumatap");
    if (options_.driver.empty()) {
        sdl.ResetHint(SDL_HINT_AUDIODRIVER);
    } else {
        sdl.SetHintWithPriority(SDL_HINT_AUDIODRIVER, options_.driver.c_str(), SDL_HINT_OVERRIDE);
    }
    // No device is an ordinary state here, never worth a line on stderr.
    muteSoundSystemMessages();
    return sdl.InitSubSystem(SDL_INIT_AUDIO) == 0; // false: no driver works
}

bool AudioOutput::openDevice(const SdlAudio& sdl) {
    std::lock_guard lock(deviceMutex_);
    SDL_AudioSpec want{};
    want.freq = SAMPLE_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(options_.bufferFrames);
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};

    std::string name = "default";
    SDL_AudioDeviceID id = openNamed(sdl, nullptr, want, have);
    for (int i = 0, count = sdl.GetNumAudioDevices(0); id == 0 && i < count; ++i) {
        if (const char* other = sdl.GetAudioDeviceName(i, 0)) {
            name = other; // copy now: the next enumeration invalidates the pointer
            id = openNamed(sdl, name.c_str(), want, have);
        }
    }
    if (id == 0) {
        // What waits for this device would all burst out of the next one, late.
        mixer_.stop(VoiceGroup::Native);
        mixer_.stop(VoiceGroup::Preview);
        return false;
    }

    deviceId_ = id;
    const char* driver = sdl.GetCurrentAudioDriver();
    info_ =
        DeviceInfo{driver != nullptr ? driver : "", name, have.freq, have.channels, have.samples};
    runs_.fetch_add(1, std::memory_order_relaxed);
    silentBlocks_.store(0, std::memory_order_relaxed);
    sdl.PauseAudioDevice(id, 0);
    return true;
}

void AudioOutput::closeDevice(const SdlAudio& sdl) {
    std::lock_guard lock(deviceMutex_);
    sdl.CloseAudioDevice(deviceId_); // waits for the callback to return
    deviceId_ = 0;
}

bool AudioOutput::play(std::span<const float> samples, float gain, VoiceGroup group) {
    if (!isOpen()) {
        return false;
    }
    if (!options_.useDevice) {
        return mixer_.play(samples, gain, group);
    }
    std::lock_guard lock(wakeMutex_);
    lastPlay_ = Clock::now();
    const bool queued = mixer_.play(samples, gain, group);
    if (!running_ && !wanted_) {
        wanted_ = true;
        wake_.notify_all();
    }
    return queued;
}

void AudioOutput::stop(VoiceGroup group) {
    std::lock_guard lock(deviceMutex_);
    if (deviceId_ != 0) {
        const SdlAudio& sdl = *sdlAudio();
        sdl.LockAudioDevice(deviceId_);
        mixer_.stop(group);
        sdl.UnlockAudioDevice(deviceId_);
    } else {
        mixer_.stop(group); // no device, or asleep: no callback runs
    }
}

DeviceInfo AudioOutput::device() const {
    std::lock_guard lock(deviceMutex_);
    return info_;
}

void AudioOutput::callback(void* self, std::uint8_t* stream, int bytes) {
    auto* output = static_cast<AudioOutput*>(self);
    const std::span<float> block(reinterpret_cast<float*>(stream),
                                 static_cast<std::size_t>(bytes) / sizeof(float));
    if (output->mixer_.render(block) > 0) {
        output->silentBlocks_.store(0, std::memory_order_relaxed);
    } else {
        output->silentBlocks_.fetch_add(1, std::memory_order_relaxed);
    }
    output->callbacks_.fetch_add(1, std::memory_order_relaxed);
#ifdef LUMATAP_TEST_HOOKS
    if (output->options_.tap) {
        output->options_.tap(output->runs_.load(std::memory_order_relaxed), block);
    }
#endif
}

} // namespace lumatap::audio
