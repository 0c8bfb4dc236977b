#include "audio/systemmessages.h"

#if defined(LUMATAP_HAVE_ALSA)
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <mutex>
#endif

namespace lumatap::audio {

#if defined(LUMATAP_HAVE_ALSA)
namespace {

// SDL links libasound; opened by its soname it is the same library, so the handler reaches
// it. Loaded only here, with the sound, never at the program's start.
void ignoreAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                       const char* /*fmt*/, ...) {}

} // namespace

void muteSoundSystemMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) {
            return; // no ALSA, no messages from it
        }
        using SetHandler = decltype(&snd_lib_error_set_handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
            set(&ignoreAlsaMessage);
        }
        // Kept loaded: the handler must outlive every message ALSA may still print.
    });
}
#else
void muteSoundSystemMessages() {}
#endif

} // namespace lumatap::audio
