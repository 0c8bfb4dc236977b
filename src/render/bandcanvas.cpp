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
    if (m_surface.isActive()) {
        m_surface.end();
    }
    m_w = std::isfinite(w) ? std::max<qreal>(0, w) : 0;
    m_h = std::isfinite(h) ? std::max<qreal>(0, h) : 0;
    m_ratio = validRatio(ratio);
    const QSize size = bitmapSize(m_w, m_h, m_ratio);
    if (size != m_image.size()) {
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    m_image.fill(Qt::transparent);
    m_drawn = QRect();
    m_changed = m_image.rect();
}

Surface& BandCanvas::beginFrame(bool bottom) {
    // Only what the last frame drew needs clearing: the rest is transparent already.
    eraseDrawn();
    if (!m_surface.isActive() && !m_image.isNull()) {
        m_surface.begin(&m_image, m_ratio);
    }
    m_surface.save();
    if (bottom) {
        m_surface.translate(0, m_h);
        m_surface.scale(1, -1);
    }
    return m_surface;
}

void BandCanvas::endFrame() {
    m_surface.restore();
    const QRect drawn = m_surface.dirtyRect();
    m_surface.end();
    m_changed |= drawn;
    m_drawn = drawn;
}

void BandCanvas::clear() {
    eraseDrawn();
}

void BandCanvas::eraseDrawn() {
    m_changed = m_drawn;
    const QRect r = m_drawn & m_image.rect();
    m_drawn = QRect();
    if (r.isEmpty()) {
        return;
    }
    const qsizetype stride = m_image.bytesPerLine();
    uchar* bits = m_image.bits() + r.left() * 4;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        std::memset(bits + y * stride, 0, static_cast<std::size_t>(r.width()) * 4);
    }
}

} // namespace lumatap::render
