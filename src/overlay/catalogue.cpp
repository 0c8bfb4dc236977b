#include "overlay/catalogue.h"

#include "overlay/styles/blossom.h"
#include "overlay/styles/catpaw.h"
#include "overlay/styles/deepsea.h"
#include "overlay/styles/equalizer.h"
#include "overlay/styles/flow.h"
#include "overlay/styles/groove.h"
#include "overlay/styles/meteor.h"
#include "overlay/styles/ripple.h"
#include "overlay/styles/sapling.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace lumatap::overlay {

namespace {

template <typename S> std::unique_ptr<Style> make(Random& random) {
    if constexpr (std::is_constructible_v<S, Random&>) {
        return std::make_unique<S>(random);
    } else {
        return std::make_unique<S>();
    }
}

// A new style: its two files in styles/ and one line here.
const std::array<StyleEntry, 9> kStyles{{
    {QLatin1StringView("equalizer"), u"均衡器", make<styles::EqualizerStyle>, true},
    {QLatin1StringView("ripple"), u"波纹", make<styles::RippleStyle>, true},
    {QLatin1StringView("flow"), u"流光", make<styles::FlowStyle>, true},
    {QLatin1StringView("groove"), u"劲舞律动", make<styles::GrooveStyle>, false, true},
    {QLatin1StringView("meteor"), u"星雨", make<styles::MeteorStyle>},
    {QLatin1StringView("blossom"), u"花开四季", make<styles::BlossomStyle>},
    {QLatin1StringView("sapling"), u"小树苗", make<styles::SaplingStyle>},
    {QLatin1StringView("deepsea"), u"深海", make<styles::DeepSeaStyle>},
    {QLatin1StringView("catpaw"), u"猫爪", make<styles::CatPawStyle>},
}};

} // namespace

std::span<const StyleEntry> builtinStyles() {
    return kStyles;
}

const StyleEntry* findStyle(std::span<const StyleEntry> styles, QStringView id) {
    const auto it =
        std::find_if(styles.begin(), styles.end(), [&](const StyleEntry& e) { return id == e.id; });
    return it == styles.end() ? nullptr : &*it;
}

} // namespace lumatap::overlay
