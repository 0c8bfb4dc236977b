#pragma once

#include "audio/audiooutput.h"
#include "audio/synth.h"

#include <QStringView>

#include <cstddef>
#include <functional>

namespace lumatap::audio {

// Lets the settings window play a sound the moment it is picked or the volume slider
// is released. Independent of the key sounds: its own banks (each rendered with the
// preview seeds the first time its style is previewed, then kept), a random
// click/mechanical variant, rounding in double precision, and one shared master gain — a
// new preview sets the gain of the preview voices still sounding. Plays through the
// shared output; main thread only.
class PreviewPlayer {
public:
    // `random` gives numbers in [0, 1) for the click and mechanical variants; empty
    // uses a generator of the player's own. `output` must outlive the player.
    explicit PreviewPlayer(AudioOutput& output, std::function<double()> random = {});
    ~PreviewPlayer(); // silences its voices before its banks go

    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Plays nothing for "off", an id that names no sound style, a volume that is not
    // above 0 or not finite, or a position that is not a number. The volume is not
    // clamped: it becomes the master gain of all preview voices.
    void play(QStringView style, double position, double volume);

    // Banks rendered so far. Without an output nothing is rendered, and the next preview
    // tries to open it again.
    std::size_t renderedBanks() const;

private:
    AudioOutput& output_;
    std::function<double()> random_;
    Banks banks_;
};

} // namespace lumatap::audio
