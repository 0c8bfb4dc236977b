#include "audio/previewplayer.h"

#include "audio/voicechoice.h"
#include "core/soundstate.h"

#include <algorithm>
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
    if (renderedBanks() > 0) {
        output_.stop(VoiceGroup::Preview);
    }
}

std::size_t PreviewPlayer::renderedBanks() const {
    return static_cast<std::size_t>(std::count_if(banks_.byStyle.begin(), banks_.byStyle.end(),
                                                  [](const Bank& b) { return !b.empty(); }));
}

void PreviewPlayer::play(QStringView style, double position, double volume) {
    // soundStyleNumber gives 0 for "off" and for every id that is no sound style alike.
    const int number = soundStyleNumber(style);
    if (number == 0 || !(volume > 0.0)) {
        return;
    }
    // A gain beyond a float's range is refused like a master gain node refuses it:
    // infinity would turn the whole mix into noise.
    if (!(volume <= std::numeric_limits<float>::max()) || !output_.open()) {
        return;
    }
    const int index = previewVoiceIndex(number, position, random_());
    if (index < 0) {
        return;
    }
    Bank& bank = banks_.byStyle[static_cast<std::size_t>(number)];
    if (bank.empty()) {
        bank = buildBank(number, BankForm::Preview);
    }
    output_.setGroupGain(VoiceGroup::Preview, static_cast<float>(volume));
    output_.play(bank[static_cast<std::size_t>(index)], 1.0f, VoiceGroup::Preview);
}

} // namespace lumatap::audio
