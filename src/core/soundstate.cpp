#include "core/soundstate.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace lumatap {

int soundStyleNumber(QStringView id) {
    for (std::size_t i = 0; i < kSoundStyleIds.size(); ++i) {
        const auto& name = kSoundStyleIds[i];
        if (id == QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()))) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void SoundState::set(int style, float volume) {
    // NaN compares false both ways; treat it as silence rather than letting it reach the mixer.
    const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    style_.store(style < 0 || style >= static_cast<int>(kSoundStyleIds.size()) ? 0 : style,
                 std::memory_order_relaxed);
    volume_.store(v, std::memory_order_relaxed);
}

} // namespace lumatap
