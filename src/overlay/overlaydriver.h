#pragma once

#include "overlay/overlayview.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QPainter;
class QWindow;

namespace lumatap::overlay {

// Runs an OverlayView on a real window: the frame clock at the screen's refresh rate, the
// canvas following the window's size and pixel ratio, and each frame's changed part put on
// the screen as soon as it is drawn (`present`, which paints through `paint`). While the
// view is idle no timer runs at all.
//
// Qt's own update request is a 5 ms timer on X11 rather than the display's pace, so frames
// are paced here with a precise timer on deadlines one refresh period apart; one frame is
// pending at most. Frames are drawn on the GUI thread: the surface fills its shapes itself,
// so Qt's own fill threading no longer comes into it.
class OverlayDriver final : public QObject, public FrameRequester {
    Q_OBJECT
public:
    // Shows the window's `logicalRect` now, painting it through paint().
    using Present = std::function<void(const QRect& logicalRect)>;

    OverlayDriver(QWindow& window, OverlayView& view, Present present, QObject* parent = nullptr);
    ~OverlayDriver() override;

    // Starts the view on the window's current geometry.
    void start();

    // Draws the part of the band's last frame within `logicalRect`; call from the window's
    // paint.
    void paint(QPainter& painter, const QRect& logicalRect) const;

    void requestFrame() override;

    // Seconds between frames at the current screen's refresh rate (60 Hz when unknown).
    double framePeriod() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void tick();
    void followWindow();

    QWindow& window_;
    OverlayView& view_;
    Present present_;
    QTimer timer_;
    QElapsedTimer pace_;
    qint64 nextDeadlineNs_ = 0;
};

} // namespace lumatap::overlay
