#pragma once

#include "render/surface.h"

#include <QImage>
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
    void setExact(bool exact) { m_surface.setExact(exact); }

    // Device pixels that may differ from the band before the last frame or clear: what a
    // window showing the band must repaint.
    QRect changedRect() const { return m_changed; }

    // Premultiplied ARGB32, ratio() device pixels per logical unit.
    const QImage& image() const { return m_image; }
    qreal width() const { return m_w; }
    qreal height() const { return m_h; }
    qreal ratio() const { return m_ratio; }
    bool inFrame() const { return m_surface.isActive(); }
    // The bitmap, or a blur layer of its size, could not be allocated (see Surface).
    bool outOfMemory() const {
        return (m_image.isNull() && !bitmapSize(m_w, m_h, m_ratio).isEmpty()) ||
               m_surface.outOfMemory();
    }

private:
    void eraseDrawn();

    QImage m_image;
    Surface m_surface;
    QRect m_drawn;   // where the band holds anything, device pixels
    QRect m_changed; // see changedRect()
    qreal m_w = 0;
    qreal m_h = 0;
    qreal m_ratio = 1;
};

} // namespace lumatap::render
