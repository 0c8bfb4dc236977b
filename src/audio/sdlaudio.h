#pragma once

#include <SDL.h>

namespace lumatap::audio {

// SDL's audio functions, from libSDL2 loaded the first time a sound is wanted. The library
// and the sound servers' client libraries it links (PulseAudio, ALSA, their codecs: about
// 3 MB resident) stay out of the process while every sound is off, the default; once
// loaded it stays. Null when it cannot be loaded: no sound, as without a device.
// Thread-safe.
struct SdlAudio {
    decltype(&SDL_SetHint) setHint;
    decltype(&SDL_SetHintWithPriority) setHintWithPriority;
    decltype(&SDL_ResetHint) resetHint;
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_QuitSubSystem) quitSubSystem;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_LockAudioDevice) lockAudioDevice;
    decltype(&SDL_UnlockAudioDevice) unlockAudioDevice;
    decltype(&SDL_GetNumAudioDevices) getNumAudioDevices;
    decltype(&SDL_GetAudioDeviceName) getAudioDeviceName;
    decltype(&SDL_GetCurrentAudioDriver) getCurrentAudioDriver;
    decltype(&SDL_TLSCleanup) tlsCleanup;
};

const SdlAudio* sdlAudio();

} // namespace lumatap::audio
