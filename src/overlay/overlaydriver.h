#pragma once

#include "overlay/overlayview.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QPainter;
class QPaintDeviceWindow;

namespace lumatap::overlay {

// Runs `work` on a thread of Qt's global thread pool and waits for it; on the calling thread
// when the pool has no thread free. Qt 6.4's raster engine splits every fill of more than
// about a hundred spans across that pool and waits for the pieces, unless it already paints
// from one of its threads: for a frame of a few hundred small fills the hand-overs cost more
// than the drawing. Painting from a pool thread keeps each fill on one thread.
void runOnPoolThread(const std::function<void()>& work);

// Runs an OverlayView on a real window: the frame clock at the screen's refresh rate, the
// canvas following the window's size and pixel ratio, and the last frame handed to the
// window's paint. While the view is idle no timer runs at all.
//
// Qt's own update request is a 5 ms timer on X11 rather than the display's pace, so frames
// are paced here with a precise timer on deadlines one refresh period apart; one frame is
// pending at most. The frame is drawn on a pool thread while the GUI thread waits, so the
// view is still only ever used by one thread at a time.
class OverlayDriver final : public QObject, public FrameRequester {
    Q_OBJECT
public:
    OverlayDriver(QPaintDeviceWindow& window, OverlayView& view, QObject* parent = nullptr);
    ~OverlayDriver() override;

    // Starts the view on the window's current geometry.
    void start();

    // Draws the band's last frame; call from the window's paint event.
    void paint(QPainter& painter) const;

    void requestFrame() override;

    // Seconds between frames at the current screen's refresh rate (60 Hz when unknown).
    double framePeriod() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void tick();
    void followWindow();

    QPaintDeviceWindow& window_;
    OverlayView& view_;
    QTimer timer_;
    QElapsedTimer pace_;
    qint64 nextDeadlineNs_ = 0;
    bool frameAsked_ = false; // by the frame just drawn off the GUI thread
};

} // namespace lumatap::overlay
