#include "render/bandcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMATAP_BANDCANVAS_SSE2 1
#endif

namespace lumatap::render {

namespace {

qreal validRatio(qreal r) {
    return (r > 0 && std::isfinite(r)) ? r : 1.0;
}

int roundHalfUp(qreal v) {
    return static_cast<int>(std::floor(v + 0.5));
}

// The first x in [x, end) whose pixel is (opaque false) or is not (opaque true) at least
// `least` opaque; end if none. Four pixels at a time: a frame's band is mostly long runs.
int nextWhere(const std::uint32_t* row, int x, int end, std::uint32_t least, bool opaque) {
#if LUMATAP_BANDCANVAS_SSE2
    const __m128i below = _mm_set1_epi32(static_cast<int>(least) - 1);
    const int allOther = opaque ? 0xffff : 0;
    for (; x + 4 <= end; x += 4) {
        const __m128i alpha =
            _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), 24);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(alpha, below)) != allOther) {
            break;
        }
    }
#endif
    while (x < end && ((row[x] >> 24) >= least) == opaque) {
        ++x;
    }
    return x;
}

} // namespace

QSize BandCanvas::bitmapSize(qreal w, qreal h, qreal ratio) {
    const qreal r = validRatio(ratio);
    return QSize(std::max(0, roundHalfUp(w * r)), std::max(0, roundHalfUp(h * r)));
}

void BandCanvas::resize(qreal w, qreal h, qreal ratio) {
    if (surface_.isActive()) {
        surface_.end();
    }
    w_ = std::isfinite(w) ? std::max<qreal>(0, w) : 0;
    h_ = std::isfinite(h) ? std::max<qreal>(0, h) : 0;
    ratio_ = validRatio(ratio);
    const QSize size = bitmapSize(w_, h_, ratio_);
    if (size != image_.size()) {
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    image_.fill(Qt::transparent);
    drawn_ = QRect();
    changed_ = image_.rect();
}

Surface& BandCanvas::beginFrame(bool bottom) {
    // Only what the last frame drew needs clearing: the rest is transparent already.
    eraseDrawn();
    if (!surface_.isActive() && !image_.isNull()) {
        surface_.begin(&image_, ratio_);
    }
    surface_.save();
    if (bottom) {
        surface_.translate(0, h_);
        surface_.scale(1, -1);
    }
    return surface_;
}

void BandCanvas::endFrame() {
    surface_.restore();
    surface_.end(); // what still waits to be composited lands here
    const QRect drawn = surface_.dirtyRect();
    changed_ |= drawn;
    drawn_ = drawn;
}

void BandCanvas::clear() {
    eraseDrawn();
}

void BandCanvas::eraseDrawn() {
    changed_ = drawn_;
    const QRect r = drawn_ & image_.rect();
    drawn_ = QRect();
    if (r.isEmpty()) {
        return;
    }
    const qsizetype stride = image_.bytesPerLine();
    uchar* bits = image_.bits() + r.left() * 4;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        std::memset(bits + y * stride, 0, static_cast<std::size_t>(r.width()) * 4);
    }
}

QRegion BandCanvas::opaqueRegion(int minAlpha) const {
    const QRect area = drawn_ & image_.rect();
    if (area.isEmpty()) {
        return {};
    }
    const auto least = static_cast<std::uint32_t>(std::clamp(minAlpha, 1, 255));
    // Runs of opaque pixels per row; a row with the same runs as the one above extends their
    // band, so the list stays in the banded order QRegion takes as it is.
    std::vector<QRect> rects;
    std::size_t bandStart = 0; // first rectangle of the band being built
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> previous;
    const qsizetype stride = image_.bytesPerLine() / 4;
    const auto* bits = reinterpret_cast<const std::uint32_t*>(image_.constBits());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint32_t* row = bits + y * stride;
        runs.clear();
        const int end = area.right() + 1;
        for (int x = area.left(); x < end;) {
            x = nextWhere(row, x, end, least, false);
            if (x == end) {
                break;
            }
            const int from = x;
            x = nextWhere(row, x, end, least, true);
            runs.emplace_back(from, x - 1);
        }
        if (!runs.empty() && runs == previous && rects.size() > bandStart) {
            for (std::size_t i = bandStart; i < rects.size(); ++i) {
                rects[i].setBottom(y);
            }
        } else {
            bandStart = rects.size();
            for (const auto& [from, to] : runs) {
                rects.emplace_back(QPoint(from, y), QPoint(to, y));
            }
        }
        std::swap(previous, runs);
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    if (ratio_ == 1) {
        return region;
    }
    QRegion logical;
    for (const QRect& r : region) {
        logical += QRectF(r.x() / ratio_, r.y() / ratio_, r.width() / ratio_, r.height() / ratio_)
                       .toAlignedRect();
    }
    return logical;
}

} // namespace lumatap::render
