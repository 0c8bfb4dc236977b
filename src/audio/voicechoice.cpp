#include "audio/voicechoice.h"

#include "audio/synth.h"

#include <cmath>

namespace lumatap::audio {

int nativeVoiceIndex(int style, float position, std::uint64_t playCount) {
    const std::size_t size = bankSize(style);
    if (size == 0) {
        return -1;
    }
    if (style == kStyleClick || style == kStyleMechanical) {
        return static_cast<int>(playCount % size);
    }
    // Written so that a NaN lands on 0 rather than inside std::round.
    const float p = position > 1.0f ? 1.0f : (position >= 0.0f ? position : 0.0f);
    return static_cast<int>(std::round(p * static_cast<float>(size - 1)));
}

int previewVoiceIndex(int style, double position, double random) {
    const std::size_t size = bankSize(style);
    if (size == 0 || std::isnan(position)) {
        return -1;
    }
    const int last = static_cast<int>(size) - 1;
    if (style == kStyleClick || style == kStyleMechanical) {
        const double r = random >= 0.0 ? random : 0.0;
        const int v = static_cast<int>(std::floor(r * static_cast<double>(size)));
        return v > last ? last : v;
    }
    const double p = position > 1.0 ? 1.0 : (position > 0.0 ? position : 0.0);
    const double x = p * last;
    double r = std::floor(x);
    if (x - r >= 0.5) {
        r += 1.0; // halves up
    }
    return static_cast<int>(r);
}

} // namespace lumatap::audio
