#pragma once

#include <cstdint>

namespace lumatap::audio {

// Which voice of a style's bank a sound plays; -1 plays nothing.

// Native player: click and mechanical go round robin on the play counter (already
// incremented for this position, so the first key after start-up plays variant 1);
// the others pick round(clamp(p, 0, 1) × (size − 1)) formed in single precision with
// halves away from zero. Styles outside 1..14 are off.
int nativeVoiceIndex(int style, float position, std::uint64_t playCount);

// Preview player: click and mechanical take floor(random × 4) with random in [0, 1);
// the others round(clamp(p, 0, 1) × (size − 1)) in double precision with halves up.
// A position that is not a number plays nothing.
int previewVoiceIndex(int style, double position, double random);

} // namespace lumatap::audio
