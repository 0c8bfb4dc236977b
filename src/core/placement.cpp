#include "core/placement.h"

#include <algorithm>
#include <cmath>

namespace lumatap {

std::uint32_t bandHeight(double scale) {
    const double h = kBandLogicalHeight * scale;
    if (!(h > 0.0)) {
        return 0; // also NaN
    }
    return static_cast<std::uint32_t>(std::trunc(std::min(h, 4294967295.0)));
}

PixelRect placeBand(QStringView position, const MonitorInfo& monitor) {
    const std::uint32_t h = bandHeight(monitor.scale);
    PixelRect band{monitor.bounds.x, monitor.bounds.y, monitor.bounds.width, h};
    if (position == u"bottom") {
        const std::int64_t y = std::int64_t{monitor.workArea.y} + monitor.workArea.height - h;
        band.y = static_cast<std::int32_t>(y);
    }
    return band;
}

} // namespace lumatap
