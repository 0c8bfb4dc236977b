#pragma once

#include "platform/monitor.h"

namespace lumatap::platform {

// Monitor geometry from Qt's screen list. Qt reports a screen's top-left corner in
// physical pixels and its size in device-independent pixels; window geometry maps
// physical = origin + (logical - origin) * ratio. Both directions are done here.
class QtMonitorQuery : public MonitorQuery {
public:
    std::optional<MonitorInfo> primaryMonitor() override;
    void applyGeometry(QWindow& window, const PixelRect& rect) override;
};

} // namespace lumatap::platform
