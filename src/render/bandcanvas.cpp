#include "render/bandcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumatap::render {

namespace {

qreal validRatio(qreal r) {
    return (r > 0 && std::isfinite(r)) ? r : 1.0;
}

int roundHalfUp(qreal v) {
    return static_cast<int>(std::floor(v + 0.5));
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
    const QRect drawn = surface_.dirtyRect();
    surface_.end();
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

} // namespace lumatap::render
