#pragma once

#include <QRect>
#include <QSize>

#include <functional>

namespace lumatap::render {

class BandCanvas;

// Where the band's pixels reach the screen: a window of the windowing system's, or a
// surface of the compositor's own. The frame loop sizes a BandCanvas after it and hands it
// each frame's changed part. Main thread only.
class BandSurface {
public:
    struct Listener {
        // The logical size or the pixel ratio changed: the canvas follows, then the whole
        // band is presented again.
        std::function<void()> resized;
        // A surface the compositor paces (framePending()) takes its next frame now.
        std::function<void()> frameReady;
    };

    virtual ~BandSurface() = default;

    // In logical units, and device pixels per logical unit.
    virtual QSize bandSize() const = 0;
    virtual double pixelRatio() const = 0;
    // Frames a second of the display it is on; 0 when unknown.
    virtual double refreshRate() const = 0;

    // Shows the canvas's pixels within `logicalRect`. The surface may keep the canvas and
    // show it again by itself (an exposure); it must outlive the surface or be presented
    // anew before it changes size.
    virtual void present(const BandCanvas& canvas, const QRect& logicalRect) = 0;

    // Whether the last frame presented is still on its way to the screen; the listener's
    // frameReady then says when the next one may go. Surfaces the loop paces itself never
    // have one pending.
    virtual bool framePending() const { return false; }

    virtual void setListener(Listener listener) = 0;
};

} // namespace lumatap::render
