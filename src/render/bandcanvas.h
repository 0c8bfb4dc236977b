#pragma once

#include "render/surface.h"

#include <QImage>
#include <QRegion>
#include <QSize>

namespace lumatap::render {

// The overlay's drawing surface set-up: a transparent bitmap covering a window of logical
// size w × H at device pixel ratio r, and the per-frame routine that puts the surface in
// band coordinates (y from the screen edge the band is attached to, into the screen).
class BandCanvas {
public:
    // round(w × r) by round(H × r) device pixels, halves rounded up.
    static QSize bitmapSize(qreal w, qreal h, qreal ratio);

    // On start and every window resize. Discards the content; a ratio that is not positive
    // counts as 1.
    void resize(qreal w, qreal h, qreal ratio);

    // Clears the band, saves the state and, when the band sits at the bottom of the screen,
    // flips it: a point (x, y) lands at (x, H - y). Text drawn there should flip back at its
    // anchor (translate to it, scale(1, -1)) to read upright.
    Surface& beginFrame(bool bottom);
    // Restores the frame's state and finishes painting; image() then holds the frame.
    void endFrame();
    // Clears the whole band (outside a frame), as the loop does when it goes idle.
    void clear();

    // Draws every blur layer at full resolution with the exact Gaussian (see Surface).
    void setExact(bool exact) { surface_.setExact(exact); }

    // Device pixels that may differ from the band before the last frame or clear: what a
    // window showing the band must repaint.
    QRect changedRect() const { return changed_; }

    // Where the band holds pixels at least `minAlpha` (of 255) opaque, in logical units,
    // rounded out to whole units: the shape that shows the band on a desktop that cannot
    // blend a window's pixels with what lies below.
    QRegion opaqueRegion(int minAlpha) const;

    // Premultiplied ARGB32, ratio() device pixels per logical unit.
    const QImage& image() const { return image_; }
    qreal width() const { return w_; }
    qreal height() const { return h_; }
    qreal ratio() const { return ratio_; }
    bool inFrame() const { return surface_.isActive(); }
    // The bitmap, or a blur layer of its size, could not be allocated (see Surface).
    bool outOfMemory() const {
        return (image_.isNull() && !bitmapSize(w_, h_, ratio_).isEmpty()) || surface_.outOfMemory();
    }

private:
    void eraseDrawn();

    QImage image_;
    Surface surface_;
    QRect drawn_;   // where the band holds anything, device pixels
    QRect changed_; // see changedRect()
    qreal w_ = 0;
    qreal h_ = 0;
    qreal ratio_ = 1;
};

} // namespace lumatap::render
