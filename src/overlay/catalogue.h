#pragma once

#include "overlay/style.h"

#include <QLatin1StringView>
#include <QStringView>

#include <functional>
#include <memory>
#include <span>

namespace lumatap::overlay {

class Random;

// One animation style as the program knows it.
struct StyleEntry {
    QLatin1StringView id; // the settings record's `style`
    QStringView name;     // its label in the settings panel
    // Makes the view's single instance; its randomness comes from the view's source.
    std::function<std::unique_ptr<Style>(Random& random)> make;
    // The view records the shared key events (Frame::events) while this style is chosen.
    bool usesEvents = false;
    // The settings panel marks it "HOT".
    bool hot = false;
};

// The program's styles, in the settings panel's order: the one place a style is registered.
// The first is the default; an id that names none of a catalogue's styles draws as its
// first one, with nothing spawned.
std::span<const StyleEntry> builtinStyles();

// The entry of `id` in `styles`, or none.
const StyleEntry* findStyle(std::span<const StyleEntry> styles, QStringView id);

} // namespace lumatap::overlay
