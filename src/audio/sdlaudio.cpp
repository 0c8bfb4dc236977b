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
#define LUMATAP_SDL_RESOLVE(name) &&resolve(library, "SDL_" #name, f.name)
    const bool all = true LUMATAP_SDL_AUDIO_FUNCTIONS(LUMATAP_SDL_RESOLVE);
#undef LUMATAP_SDL_RESOLVE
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
