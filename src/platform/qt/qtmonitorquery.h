#pragma once

#include "platform/monitor.h"

#include <QMetaObject>

namespace lumatap::platform {

// Monitor geometry from Qt's screen list. Qt reports a screen's top-left corner in
// physical pixels and its size in device-independent pixels; window geometry maps
// physical = origin + (logical - origin) * ratio. Both directions are done here.
class QtMonitorQuery : public MonitorQuery {
public:
    ~QtMonitorQuery() override;

    std::optional<MonitorInfo> primaryMonitor() override;
    void applyGeometry(QWindow& window, const PixelRect& rect) override;
    void watch(std::function<void()> changed) override;

private:
    void followPrimaryScreen();
    void disconnectAll();

    std::function<void()> changed_;
    QMetaObject::Connection primaryChanged_;
    QMetaObject::Connection geometryChanged_;
    QMetaObject::Connection workAreaChanged_;
};

} // namespace lumatap::platform
