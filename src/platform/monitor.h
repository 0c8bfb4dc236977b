#pragma once

#include "core/monitors.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace lumatap::platform {

// The connected monitors and window placement in physical pixels.
class MonitorQuery {
public:
    virtual ~MonitorQuery() = default;

    // Every connected monitor, the primary one marked; empty when none is known.
    virtual std::vector<Monitor> monitors() = 0;

    // Bounds, work area and scale of the primary monitor; nothing when none is known.
    std::optional<MonitorInfo> primaryMonitor() { return monitor({}); }

    // The monitor named `name`, or the primary one for an empty name or a name not
    // connected now (chooseMonitor); nothing when no monitor is known.
    std::optional<MonitorInfo> monitor(QStringView name) {
        const std::vector<Monitor> all = monitors();
        const Monitor* chosen = chooseMonitor(all, name);
        return chosen != nullptr ? std::optional(chosen->info) : std::nullopt;
    }

    // Sets the window's size, then its position, in physical pixels on the monitor that
    // holds the rectangle's top-left corner, at that monitor's scale.
    virtual void applyGeometry(QWindow& window, const PixelRect& rect) = 0;

    // Calls `changed` on the main thread whenever the monitors change: one plugged in or
    // removed, another becoming the primary one, a monitor moved, resized or rescaled, its
    // work area changed (a taskbar moved). A burst of changes may come as one call.
    // Replaces an earlier callback.
    virtual void watch(std::function<void()> changed) = 0;
};

std::unique_ptr<MonitorQuery> createMonitorQuery();

} // namespace lumatap::platform
