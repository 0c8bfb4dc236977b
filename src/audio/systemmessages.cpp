#include "audio/systemmessages.h"

#if defined(LUMATAP_HAVE_ALSA)
#include <alsa/asoundlib.h>

#include <mutex>
#endif

namespace lumatap::audio {

#if defined(LUMATAP_HAVE_ALSA)
namespace {

// SDL loads libasound itself; it is the same library as ours, so the handler reaches it.
void ignoreAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                       const char* /*fmt*/, ...) {}

} // namespace

void muteSoundSystemMessages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&ignoreAlsaMessage); });
}
#else
void muteSoundSystemMessages() {}
#endif

} // namespace lumatap::audio
