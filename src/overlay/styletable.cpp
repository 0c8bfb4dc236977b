#include "overlay/styletable.h"

#include "overlay/styles/blossom.h"
#include "overlay/styles/catpaw.h"
#include "overlay/styles/deepsea.h"
#include "overlay/styles/flow.h"
#include "overlay/styles/groove.h"
#include "overlay/styles/meteor.h"
#include "overlay/styles/ripple.h"
#include "overlay/styles/sapling.h"

#include <array>
#include <memory>

namespace lumatap::overlay {

namespace {

// Event-pool styles: stateless, drawn from the shared `events` pool, which the loop fills
// for them as it does for the equalizer. Add { id, draw, underIdleFade } here.
const std::array kEventPoolStyles{
    EventPoolStyleEntry{QLatin1StringView("ripple"), &ripple::draw},
    // The curtain never rests: it fades out with the loop.
    EventPoolStyleEntry{QLatin1StringView("flow"), &flow::draw, true},
};

// Own-state styles: one instance each, spawned, pruned, cleared and drawn by the loop.
// Add { id, [](Random& r) { return std::make_unique<Module>(r); } } here.
const std::array<OwnStateStyleEntry, 6> kOwnStateStyles{{
    {QLatin1StringView("groove"),
     [](Random& r) { return std::make_unique<groove::GrooveStyle>(r); }},
    {QLatin1StringView("meteor"), [](Random& r) { return std::make_unique<MeteorStyle>(r); }},
    {QLatin1StringView("blossom"), [](Random& r) { return std::make_unique<BlossomStyle>(r); }},
    {QLatin1StringView("sapling"), [](Random& r) { return std::make_unique<SaplingStyle>(r); }},
    {QLatin1StringView("deepsea"), [](Random& r) { return std::make_unique<DeepSeaStyle>(r); }},
    {QLatin1StringView("catpaw"), [](Random& r) { return std::make_unique<CatPawStyle>(r); }},
}};

} // namespace

const StyleCatalogue& builtinStyles() {
    static const StyleCatalogue catalogue{kEventPoolStyles, kOwnStateStyles};
    return catalogue;
}

} // namespace lumatap::overlay
