#pragma once

#include "overlay/overlayview.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace lumatap::render {
class BandSurface;
}

namespace lumatap::overlay {

// Runs an OverlayView on a band surface (a window, or a surface of the compositor's own):
// the frame clock, the canvas following the surface's size and pixel ratio, and each
// frame's changed part presented as soon as it is drawn. While the view is idle no timer
// runs at all.
//
// A surface the compositor paces (a Wayland frame callback) says when it takes the next
// frame; otherwise frames are paced here with a precise timer on deadlines one refresh
// period apart, as Qt's own update request is a 5 ms timer on X11 rather than the
// display's pace. One frame is pending at most. Frames are drawn on the GUI thread: the
// surface fills its shapes itself, so Qt's own fill threading no longer comes into it.
class OverlayDriver final : public QObject, public FrameRequester {
    Q_OBJECT
public:
    // `presented`: called after each present (the window's shape may follow the pixels).
    OverlayDriver(render::BandSurface& surface, OverlayView& view,
                  std::function<void()> presented = {}, QObject* parent = nullptr);
    ~OverlayDriver() override;

    // Starts the view on the surface's current geometry.
    void start();
    // Moves the band to another surface (the old one may go once this returns).
    void setSurface(render::BandSurface& surface);

    void requestFrame() override;

    // While suspended (the band out of sight) no frame is drawn or presented and no timer
    // runs; the view goes on taking keys and asking for frames. On resume a view that is
    // still running gets its next frame at once.
    void setSuspended(bool suspended);
    bool suspended() const { return suspended_; }

    // Seconds between frames at the surface's refresh rate (60 Hz when unknown).
    double framePeriod() const;

private:
    void listen();
    void schedule();
    void tick();
    void frameReady();
    void followSurface();
    void present(const QRect& logicalRect);

    render::BandSurface* surface_;
    OverlayView& view_;
    std::function<void()> presented_;
    QTimer timer_;
    QElapsedTimer pace_;
    qint64 nextDeadlineNs_ = 0;
    bool awaitingSurface_ = false; // a frame is wanted once the surface takes one
    bool drawing_ = false;         // inside the view's frame
    bool wanted_ = false;          // the view asked for another frame while drawing
    bool suspended_ = false;
};

} // namespace lumatap::overlay
