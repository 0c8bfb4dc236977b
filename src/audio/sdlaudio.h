#pragma once

#include <SDL.h>

namespace lumatap::audio {

// The SDL functions the audio output uses, each named as in SDL without its prefix.
#define LUMATAP_SDL_AUDIO_FUNCTIONS(F)                                                             \
    F(SetHint)                                                                                     \
    F(SetHintWithPriority)                                                                         \
    F(ResetHint)                                                                                   \
    F(InitSubSystem)                                                                               \
    F(QuitSubSystem)                                                                               \
    F(OpenAudioDevice)                                                                             \
    F(CloseAudioDevice)                                                                            \
    F(PauseAudioDevice)                                                                            \
    F(LockAudioDevice)                                                                             \
    F(UnlockAudioDevice)                                                                           \
    F(GetNumAudioDevices)                                                                          \
    F(GetAudioDeviceName)                                                                          \
    F(GetCurrentAudioDriver)                                                                       \
    F(TLSCleanup)

// SDL's audio functions, from libSDL2 loaded the first time a sound is wanted. The library
// and the sound servers' client libraries it links (PulseAudio, ALSA, their codecs: about
// 3.5 MiB resident) stay out of the process while every sound is off, the default; once
// loaded it stays. Null when it cannot be loaded: no sound, as without a device.
// Thread-safe.
struct SdlAudio {
#define LUMATAP_SDL_POINTER(name) decltype(&SDL_##name) name;
    LUMATAP_SDL_AUDIO_FUNCTIONS(LUMATAP_SDL_POINTER)
#undef LUMATAP_SDL_POINTER
};

const SdlAudio* sdlAudio();

} // namespace lumatap::audio
