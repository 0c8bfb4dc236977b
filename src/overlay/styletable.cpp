#include "overlay/styletable.h"

#include <array>

namespace lumatap::overlay {

namespace {

// Event-pool styles: stateless, drawn from the shared `events` pool, which the loop fills
// for them as it does for the equalizer. Add { id, draw, underIdleFade } here.
const std::array<EventPoolStyleEntry, 0> kEventPoolStyles{};

// Own-state styles: one instance each, spawned, pruned, cleared and drawn by the loop.
// Add { id, [](Random& r) { return std::make_unique<Module>(r); } } here.
const std::array<OwnStateStyleEntry, 0> kOwnStateStyles{};

} // namespace

const StyleCatalogue& builtinStyles() {
    static const StyleCatalogue catalogue{kEventPoolStyles, kOwnStateStyles};
    return catalogue;
}

} // namespace lumatap::overlay
