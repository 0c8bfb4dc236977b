#include "audio/previewplayer.h"

#include "audio/voicechoice.h"
#include "core/soundstate.h"

#include <limits>
#include <random>

namespace lumatap::audio {

PreviewPlayer::PreviewPlayer(AudioOutput& output, std::function<double()> random)
    : output_(output)
    , random_(std::move(random)) {
    if (!random_) {
        random_ = [engine = std::mt19937_64(std::random_device{}())]() mutable {
            return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
        };
    }
}

PreviewPlayer::~PreviewPlayer() {
    if (banks_) {
        output_.stop(VoiceGroup::Preview);
    }
}

void PreviewPlayer::prepare() {
    if (banks_) {
        return;
    }
    if (!output_.open()) {
        return;
    }
    banks_ = buildBanks(BankForm::Preview);
}

void PreviewPlayer::play(QStringView style, double position, double volume) {
    // soundStyleNumber gives 0 for "off" and for every id that is no sound style alike.
    const int number = soundStyleNumber(style);
    if (number == 0 || !(volume > 0.0)) {
        return;
    }
    prepare();
    // A gain beyond a float's range is refused like a master gain node refuses it:
    // infinity would turn the whole mix into noise.
    if (!banks_ || !(volume <= std::numeric_limits<float>::max())) {
        return;
    }
    const auto gain = static_cast<float>(volume);
    const int index = previewVoiceIndex(number, position, random_());
    if (index < 0) {
        return;
    }
    output_.setGroupGain(VoiceGroup::Preview, gain);
    output_.play((*banks_)[number][static_cast<std::size_t>(index)], 1.0f, VoiceGroup::Preview);
}

} // namespace lumatap::audio
