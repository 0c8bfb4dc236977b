#pragma once

namespace lumatap::audio {

// The sound system's libraries report on stderr when they find no device; ALSA prints
// lines like "ALSA lib confmisc.c:855:(parse_card) cannot find card '0'" at every attempt
// to open one. A missing device is an ordinary state for this program and passes in
// silence, so their reports are turned off for the whole process. Idempotent, any thread;
// a no-op where the output does not go through ALSA.
void muteSoundSystemMessages();

} // namespace lumatap::audio
