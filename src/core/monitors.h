#pragma once

#include "core/placement.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <vector>

namespace lumatap {

// One connected monitor, in physical pixels of the desktop's coordinate space.
struct Monitor {
    // What the choice is stored by: the RandR output name on X11 ("HDMI-1"), the device
    // name on Windows. Never empty.
    QString name;
    // What the monitor calls itself (its EDID model), where the platform knows it.
    QString model;
    MonitorInfo info;
    bool primary = false;

    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// How much of the desktop the band can see when it asks whether a fullscreen window
// covers its monitor: every window, the X11 windows only (XWayland in a Wayland session,
// where native Wayland windows stay hidden from other programs), or none.
enum class FullscreenSight { None, X11Only, All };

// The band's monitor: the one named `name`, or the primary one for an empty name or a
// name not connected now. Nothing when no monitor is known.
const Monitor* chooseMonitor(std::span<const Monitor> monitors, QStringView name);

// Whether a fullscreen window at `window` covers `monitor`: it holds most of the
// monitor's area. A window spanning several monitors covers each of them; one that
// merely overlaps a monitor's edge covers none but its own.
bool coversMonitor(const PixelRect& window, const PixelRect& monitor);

// The `get_displays` reply and `displays` event payload:
// {"displays": [{"name", "model", "x", "y", "width", "height", "scale", "primary"}, ...],
//  "fullscreen": "all" | "x11" | "none"}, sizes in physical pixels.
struct DisplayList {
    std::vector<Monitor> monitors;
    FullscreenSight fullscreen = FullscreenSight::None;

    QJsonObject toJson() const;
    // Reads what toJson() wrote; entries without a name or of the wrong shape are skipped,
    // an unknown fullscreen word reads as none.
    static DisplayList fromJson(const QJsonObject& payload);

    friend bool operator==(const DisplayList&, const DisplayList&) = default;
};

} // namespace lumatap
