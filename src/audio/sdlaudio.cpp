#include "audio/sdlaudio.h"

#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace lumatap::audio {

namespace {

#if defined(_WIN32)
using Library = HMODULE;

// SDL2.dll ships beside the program; only that folder and the system's are searched, so a
// DLL of that name in the working folder or on PATH is never picked up.
Library openLibrary() {
    return LoadLibraryExW(L"SDL2.dll", nullptr,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}
void closeLibrary(Library library) {
    FreeLibrary(library);
}
template <typename F> bool resolve(Library library, const char* name, F& function) {
    // FARPROC goes through the generic function pointer type: a direct cast warns.
    function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    return function != nullptr;
}
#else
using Library = void*;

// The soname of the SDL 2 the program was built against.
Library openLibrary() {
    return dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
}
void closeLibrary(Library library) {
    dlclose(library);
}
template <typename F> bool resolve(Library library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}
#endif

std::optional<SdlAudio> load() {
    Library library = openLibrary();
    if (library == nullptr) {
        return std::nullopt;
    }
    SdlAudio f{};
#define LUMATAP_SDL_RESOLVE(name) &&resolve(library, "SDL_" #name, f.name)
    const bool all = true LUMATAP_SDL_AUDIO_FUNCTIONS(LUMATAP_SDL_RESOLVE);
#undef LUMATAP_SDL_RESOLVE
    if (!all) {
        closeLibrary(library);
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
