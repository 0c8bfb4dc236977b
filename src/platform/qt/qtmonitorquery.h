#pragma once

#include "platform/monitor.h"

#include <QMetaObject>
#include <QTimer>

#include <vector>

class QScreen;

namespace lumatap::platform {

// Monitors from Qt's screen list: on X11 one screen per RandR monitor, named after its
// output; on Windows one per display device. Qt reports a screen's top-left corner in
// physical pixels and its size in device-independent pixels; window geometry maps
// physical = origin + (logical - origin) * ratio. Both directions are done here.
class QtMonitorQuery : public MonitorQuery {
public:
    QtMonitorQuery();
    ~QtMonitorQuery() override;

    std::vector<Monitor> monitors() override;
    void applyGeometry(QWindow& window, const PixelRect& rect) override;
    void watch(std::function<void()> changed) override;

private:
    void followScreens();
    void disconnectAll();

    std::function<void()> changed_;
    // Qt reports one change of the screens as several signals; they are answered once,
    // after they have all been delivered.
    QTimer settle_;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace lumatap::platform
