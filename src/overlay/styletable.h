#pragma once

#include "overlay/style.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>

namespace lumatap::overlay {

class Random;

// The equalizer is built into the loop; every other style is a module in the table.
inline constexpr QLatin1StringView EQUALIZER{"equalizer"};

struct EventPoolStyleEntry {
    QLatin1StringView id;
    EventPoolDraw draw = nullptr;
    // Drawn with the idle fade as global alpha: styles whose idle animation never rests.
    bool underIdleFade = false;
};

struct OwnStateStyleEntry {
    QLatin1StringView id;
    // Makes the module's single instance; its randomness comes from the view's source.
    std::function<std::unique_ptr<OwnStateStyle>(Random& random)> make;
};

// A set of style modules. An id that names none of them, nor the equalizer, draws as the
// equalizer with an empty event pool.
struct StyleCatalogue {
    std::span<const EventPoolStyleEntry> eventPool;
    std::span<const OwnStateStyleEntry> ownState;
};

// The program's styles. This is the one place a new style module is registered.
const StyleCatalogue& builtinStyles();

} // namespace lumatap::overlay
