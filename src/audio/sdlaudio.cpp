#include "audio/sdlaudio.h"

#include <dlfcn.h>

#include <optional>

namespace lumatap::audio {

namespace {

// The soname of the SDL 2 the program was built against.
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

template <typename F> bool resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

std::optional<SdlAudio> load() {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    SdlAudio f{};
    const bool all = resolve(library, "SDL_SetHint", f.setHint) &&
                     resolve(library, "SDL_SetHintWithPriority", f.setHintWithPriority) &&
                     resolve(library, "SDL_ResetHint", f.resetHint) &&
                     resolve(library, "SDL_InitSubSystem", f.initSubSystem) &&
                     resolve(library, "SDL_QuitSubSystem", f.quitSubSystem) &&
                     resolve(library, "SDL_OpenAudioDevice", f.openAudioDevice) &&
                     resolve(library, "SDL_CloseAudioDevice", f.closeAudioDevice) &&
                     resolve(library, "SDL_PauseAudioDevice", f.pauseAudioDevice) &&
                     resolve(library, "SDL_LockAudioDevice", f.lockAudioDevice) &&
                     resolve(library, "SDL_UnlockAudioDevice", f.unlockAudioDevice) &&
                     resolve(library, "SDL_GetNumAudioDevices", f.getNumAudioDevices) &&
                     resolve(library, "SDL_GetAudioDeviceName", f.getAudioDeviceName) &&
                     resolve(library, "SDL_GetCurrentAudioDriver", f.getCurrentAudioDriver) &&
                     resolve(library, "SDL_TLSCleanup", f.tlsCleanup);
    if (!all) {
        dlclose(library);
        return std::nullopt;
    }
    return f; // the library stays loaded for the life of the process
}

} // namespace

const SdlAudio* sdlAudio() {
    static const std::optional<SdlAudio> functions = load();
    return functions ? &*functions : nullptr;
}

} // namespace lumatap::audio
