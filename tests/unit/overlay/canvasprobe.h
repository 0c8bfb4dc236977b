#pragma once

// Reading a drawn band back: where it is lit and how two pictures differ.

#include "overlay/style.h"
#include "render/bandcanvas.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>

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

// The largest difference of any channel of two pixels.
inline int pixelDifference(QRgb p, QRgb q) {
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                     std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
inline int maxDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            most = std::max(most, pixelDifference(a.pixel(x, y), b.pixel(x, y)));
        }
    }
    return most;
}

// How far two pictures of one size are apart, per channel (premultiplied B, G, R, A), over
// the pixels either of them lights; the worst channel counts.
struct Difference {
    double mean = 0; // of the absolute differences
    int p999 = 0;    // their 99.9th percentile
    std::size_t lit = 0;
};

inline Difference compare(const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::array<std::array<std::size_t, 256>, 4> histogram{};
    std::array<double, 4> total{};
    Difference r;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if ((pa[x] | pb[x]) == 0) {
                continue;
            }
            ++r.lit;
            for (std::size_t c = 0; c < 4; ++c) {
                const int shift = int(8 * c);
                const int d = std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff));
                ++histogram[c][static_cast<std::size_t>(d)];
                total[c] += d;
            }
        }
    }
    if (r.lit == 0) {
        return r;
    }
    for (std::size_t c = 0; c < 4; ++c) {
        r.mean = std::max(r.mean, total[c] / double(r.lit));
        std::size_t seen = 0;
        for (int d = 0; d < 256; ++d) {
            seen += histogram[c][static_cast<std::size_t>(d)];
            if (double(seen) >= 0.999 * double(r.lit)) {
                r.p999 = std::max(r.p999, d);
                break;
            }
        }
    }
    return r;
}

// One frame of `style` on a fresh canvas of frame.w × frame.H at ratio 1, top placement.
inline QImage drawStyle(Style& style, const Frame& frame) {
    render::BandCanvas canvas;
    canvas.resize(frame.w, frame.H, 1);
    style.draw(canvas.beginFrame(false), frame);
    canvas.endFrame();
    return canvas.image();
}

} // namespace lumatap::overlay::probe
