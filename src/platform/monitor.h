#pragma once

#include "core/placement.h"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace lumatap::platform {

// The primary monitor and window placement in physical pixels.
class MonitorQuery {
public:
    virtual ~MonitorQuery() = default;

    // Bounds, work area and scale of the primary monitor; nothing when none is known.
    virtual std::optional<MonitorInfo> primaryMonitor() = 0;

    // Sets the window's size, then its position, in physical pixels on that monitor.
    virtual void applyGeometry(QWindow& window, const PixelRect& rect) = 0;

    // Calls `changed` on the main thread whenever another monitor becomes the primary one
    // or the primary monitor's bounds or work area change (a monitor plugged in, a new
    // resolution, a taskbar moved). Replaces an earlier callback.
    virtual void watch(std::function<void()> changed) = 0;
};

std::unique_ptr<MonitorQuery> createMonitorQuery();

} // namespace lumatap::platform
