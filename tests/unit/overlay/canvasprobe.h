#pragma once

// Reading a drawn band back: where it is lit and how two pictures differ.

#include "overlay/style.h"
#include "render/bandcanvas.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <span>

namespace lumatap::overlay::probe {

// Pixels with any coverage in columns x0..x1 - 1 and rows y0..y1 - 1.
inline int litPixels(const QImage& img, int x0, int x1, int y0, int y1) {
    int lit = 0;
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
            lit += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return lit;
}
inline int litPixels(const QImage& img) {
    return litPixels(img, 0, img.width(), 0, img.height());
}

inline int maxAlpha(const QImage& img, int x0, int x1, int y0, int y1) {
    int most = 0;
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
            most = std::max(most, qAlpha(img.pixel(x, y)));
        }
    }
    return most;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
inline int maxDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

// One frame of an event-pool style on a fresh canvas of w × H at ratio 1, top placement,
// under a global alpha of `fade`.
inline QImage drawEventStyle(EventPoolDraw draw, double w, double H, double t,
                             std::span<const KeyEvent> events, const EventStyleOptions& opts,
                             double fade = 1) {
    render::BandCanvas canvas;
    canvas.resize(w, H, 1);
    render::Surface& s = canvas.beginFrame(false);
    s.save();
    s.setGlobalAlpha(fade);
    draw(s, w, H, t, events, opts);
    s.restore();
    canvas.endFrame();
    return canvas.image();
}

} // namespace lumatap::overlay::probe
