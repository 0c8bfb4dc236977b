#pragma once

#include "render/bandsurface.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lumatap::platform {

// The band on a surface of the compositor's own kind rather than in a window: where a
// desktop offers one, it is the only way to be click-through, above fullscreen windows and
// out of every window manager's hands at once (a Wayland layer-shell surface). It places
// itself: the whole width of one output, at its top edge or right above the bottom panels.
// Main thread.
class OverlaySurface : public render::BandSurface {
public:
    struct Output {
        QString name;        // the compositor's connector name ("DP-1", "HEADLESS-1")
        QString description; // a human-readable one, when the compositor gives it
        QRect geometry;      // in the compositor's logical layout
        double scale = 1;    // device pixels per logical unit
    };

    // The top edge of the output, or for `bottom` the bottom edge of what its panels leave.
    virtual void setEdge(bool bottom) = 0;

    // The outputs the compositor has, in its order.
    virtual std::vector<Output> outputs() const = 0;
    // The output named `name`, or for an empty or unknown name (one unplugged, say) the
    // primary: the output holding the origin of the layout, else the first. Follows
    // outputs coming and going.
    virtual void setOutput(const QString& name) = 0;
    // Called on the main thread whenever outputs come, go or change.
    virtual void onOutputsChanged(std::function<void()> changed) = 0;

    // Called once, from the event loop, when the surface cannot go on (the compositor's
    // connection broke): its owner replaces it with a window band.
    virtual void onLost(std::function<void()> lost) = 0;
};

// The desktop's own kind of band surface, or none where it offers none (X11, weston,
// GNOME): the band then goes in a window with OverlayTraits.
std::unique_ptr<OverlaySurface> createOverlaySurface();

} // namespace lumatap::platform
