#include "audio/audiooutput.h"

#include "audio/sdlaudio.h"
#include "audio/synth.h"
#include "audio/systemmessages.h"

namespace lumatap::audio {

namespace {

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
    if (deviceId_ != 0) {
        const SdlAudio& sdl = *sdlAudio(); // loaded: it opened the device
        sdl.CloseAudioDevice(deviceId_);   // waits for the callback to return
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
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
    const bool opened = openDevice(*sdl);
    // SDL keeps its error text per thread; the calling thread (the audio thread, the
    // main thread) is not one of SDL's, so nothing would free it.
    sdl->TLSCleanup();
    return opened;
}

bool AudioOutput::openDevice(const SdlAudio& sdl) {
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
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false; // no driver works: no server, no device
    }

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
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }

    deviceId_ = id;
    const char* driver = sdl.GetCurrentAudioDriver();
    info_ =
        DeviceInfo{driver != nullptr ? driver : "", name, have.freq, have.channels, have.samples};
    open_.store(true, std::memory_order_release);
    sdl.PauseAudioDevice(id, 0);
    return true;
}

bool AudioOutput::play(std::span<const float> samples, float gain, VoiceGroup group) {
    if (!isOpen()) {
        return false;
    }
    return mixer_.play(samples, gain, group);
}

void AudioOutput::stop(VoiceGroup group) {
    std::lock_guard lock(openMutex_);
    if (deviceId_ != 0) {
        const SdlAudio& sdl = *sdlAudio();
        sdl.LockAudioDevice(deviceId_);
        mixer_.stop(group);
        sdl.UnlockAudioDevice(deviceId_);
    } else {
        mixer_.stop(group);
    }
}

DeviceInfo AudioOutput::device() const {
    std::lock_guard lock(openMutex_);
    return info_;
}

void AudioOutput::callback(void* self, std::uint8_t* stream, int bytes) {
    auto* output = static_cast<AudioOutput*>(self);
    output->mixer_.render(std::span<float>(reinterpret_cast<float*>(stream),
                                           static_cast<std::size_t>(bytes) / sizeof(float)));
    output->callbacks_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace lumatap::audio
