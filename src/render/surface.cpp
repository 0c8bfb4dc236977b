#include "render/surface.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace lumatap::render {

namespace {

// Canvas strokes join with mitres cut to bevels beyond this ratio of mitre length to line
// width; Qt's SVG mitre join has exactly that meaning.
constexpr qreal kMiterLimit = 10;
// Text outlines are built once at this size and scaled; large enough for hinting not to show.
constexpr int kTextReferencePx = 256;
constexpr std::size_t kTextCacheSize = 32;
// Anti-aliasing reaches a pixel beyond the geometry.
constexpr int kAntialiasPad = 2;

bool finite(qreal a, qreal b) {
    return std::isfinite(a) && std::isfinite(b);
}

// Largest distance of a stroke's outline from its path, in line widths: half a width, or
// more where a mitre join is kept (below the limit).
qreal strokeReach(const QPainterPath& path) {
    qreal worst = 1;
    auto unit = [](QPointF v) {
        const qreal len = std::hypot(v.x(), v.y());
        return len > 0 ? v / len : QPointF();
    };
    auto join = [&](QPointF in, QPointF out) {
        const qreal c = in.x() * out.x() + in.y() * out.y();
        const qreal s = std::sqrt(std::max(0.0, (1 + c) / 2)); // sin of half the corner angle
        if (s > 0 && 1 / s <= kMiterLimit) {
            worst = std::max(worst, 1 / s);
        }
    };
    QPointF start;
    QPointF cur;
    QPointF firstDir;
    QPointF lastDir;
    bool any = false;
    auto closeSubpath = [&] {
        if (any && cur == start) {
            join(lastDir, firstDir);
        }
        any = false;
    };
    auto segment = [&](QPointF startDir, QPointF endDir) {
        if (startDir.isNull()) {
            return;
        }
        if (any) {
            join(lastDir, startDir);
        } else {
            firstDir = startDir;
            any = true;
        }
        lastDir = endDir;
    };
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (e.isMoveTo()) {
            closeSubpath();
            start = cur = p;
        } else if (e.isLineTo()) {
            const QPointF d = unit(p - cur);
            segment(d, d);
            cur = p;
        } else if (e.isCurveTo() && i + 2 < n) {
            const QPointF c1 = p;
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            QPointF d0 = unit(c1 - cur);
            d0 = d0.isNull() ? unit(c2 - cur) : d0;
            d0 = d0.isNull() ? unit(end - cur) : d0;
            QPointF d1 = unit(end - c2);
            d1 = d1.isNull() ? unit(end - c1) : d1;
            d1 = d1.isNull() ? unit(end - cur) : d1;
            segment(d0, d1);
            cur = end;
            i += 2;
        }
    }
    closeSubpath();
    return worst / 2;
}

// `colour` with its alpha times `alphaScale`, as premultiplied 0..255 channels {r, g, b, a}.
void premultiply(const QColor& colour, float alphaScale, float out[4]) {
    const QRgb c = colour.rgba();
    const float a = float(qAlpha(c)) / 255.0f * alphaScale;
    out[0] = float(qRed(c)) * a;
    out[1] = float(qGreen(c)) * a;
    out[2] = float(qBlue(c)) * a;
    out[3] = 255.0f * a;
}

QImage::Format targetFormat() {
    return QImage::Format_ARGB32_Premultiplied;
}

} // namespace

struct Surface::TextShape {
    QString text;
    QString fontKey;
    QPainterPath path; // at kTextReferencePx, baseline at y = 0, starting at x = 0
    qreal advance = 0;
    qreal ascent = 0;
    qreal descent = 0;
    std::uint64_t used = 0;
};

void Surface::Layer::addArea(QRect r, int spread) {
    if (r.isEmpty()) {
        return;
    }
    // Areas whose blurred results could meet, or be read together by a scale-up, are
    // merged: each is blurred on its own.
    const int gap = 2 * spread + 3;
    for (;;) {
        bool merged = false;
        for (int i = 0; i < areaCount; ++i) {
            if (areas[static_cast<std::size_t>(i)].adjusted(-gap, -gap, gap, gap).intersects(r)) {
                r |= areas[static_cast<std::size_t>(i)];
                areas[static_cast<std::size_t>(i)] = areas[static_cast<std::size_t>(--areaCount)];
                merged = true;
                break;
            }
        }
        if (!merged) {
            break;
        }
    }
    if (areaCount == kMaxAreas) {
        // Full: fold the new area into the one whose union grows least, then re-merge.
        int best = 0;
        qint64 bestGrowth = std::numeric_limits<qint64>::max();
        for (int i = 0; i < areaCount; ++i) {
            const QRect& a = areas[static_cast<std::size_t>(i)];
            const QRect u = a | r;
            const qint64 growth = qint64(u.width()) * u.height() - qint64(a.width()) * a.height();
            if (growth < bestGrowth) {
                bestGrowth = growth;
                best = i;
            }
        }
        const QRect u = areas[static_cast<std::size_t>(best)] | r;
        areas[static_cast<std::size_t>(best)] = areas[static_cast<std::size_t>(--areaCount)];
        addArea(u, spread);
        return;
    }
    areas[static_cast<std::size_t>(areaCount++)] = r;
}

Surface::Surface() {
    states_.reserve(16);
}

Surface::~Surface() {
    end();
    for (Layer* layer : {&blurLayer_, &shadowLayer_}) {
        if (layer->painter.isActive()) {
            layer->painter.end();
        }
    }
}

void Surface::begin(QImage* target, qreal pixelRatio) {
    end();
    if (target == nullptr || target->isNull()) {
        return;
    }
    if (target->format() != targetFormat()) {
        target->convertTo(targetFormat());
    }
    target_ = target;
    ratio_ = (pixelRatio > 0 && std::isfinite(pixelRatio)) ? pixelRatio : 1.0;
    states_.clear();
    states_.emplace_back();
    top().transform = QTransform::fromScale(ratio_, ratio_);
    setFont(400, false, 10, {QStringLiteral("sans-serif")});
    path_.clear();
    pathIsCircle_ = false;
    circlePending_ = false;
    pathTransform_ = top().transform;
    soft_.active = false;
    dirty_ = QRect();
    // Layers are composited straight into the pixels; taking them before the painter
    // starts leaves the image unshared for the whole frame.
    targetBits_ = reinterpret_cast<std::uint32_t*>(target->bits());
    targetStride_ = target->bytesPerLine() / 4;
    painter_.begin(target);
    painter_.setRenderHint(QPainter::Antialiasing);
}

void Surface::end() {
    if (target_ == nullptr) {
        return;
    }
    while (states_.size() > 1) {
        restore();
    }
    flushBlur();
    flushGlows();
    painter_.end();
    target_ = nullptr;
    targetBits_ = nullptr;
}

// State ----------------------------------------------------------------------------------

void Surface::save() {
    if (target_ == nullptr) {
        return;
    }
    State copy = top();
    copy.blurSetHere = false;
    states_.push_back(std::move(copy));
}

void Surface::restore() {
    if (states_.size() <= 1) {
        return;
    }
    if (top().blurSetHere) {
        flushBlur();
    }
    states_.pop_back();
}

void Surface::translate(qreal dx, qreal dy) {
    if (target_ != nullptr && finite(dx, dy)) {
        top().transform.translate(dx, dy);
    }
}

void Surface::scale(qreal sx, qreal sy) {
    if (target_ != nullptr && finite(sx, sy)) {
        top().transform.scale(sx, sy);
    }
}

void Surface::rotate(qreal radians) {
    if (target_ != nullptr && std::isfinite(radians)) {
        top().transform.rotateRadians(radians);
    }
}

void Surface::setFillStyle(const QColor& colour) {
    if (target_ != nullptr) {
        top().fill = Paint{QBrush(colour), colour.alpha() == 0, colour, nullptr};
    }
}

void Surface::setFillStyle(const Gradient& gradient) {
    if (target_ != nullptr) {
        // The brush is built only if Qt ends up drawing with it.
        top().fill = Paint{QBrush(), gradient.paintsNothing(), QColor(),
                           std::make_shared<const Gradient>(gradient)};
    }
}

void Surface::setStrokeStyle(const QColor& colour) {
    if (target_ != nullptr) {
        top().stroke = Paint{QBrush(colour), colour.alpha() == 0, colour, nullptr};
    }
}

void Surface::setStrokeStyle(const Gradient& gradient) {
    if (target_ != nullptr) {
        top().stroke = Paint{QBrush(), gradient.paintsNothing(), QColor(),
                             std::make_shared<const Gradient>(gradient)};
    }
}

void Surface::setLineWidth(qreal width) {
    if (target_ != nullptr && width > 0 && std::isfinite(width)) {
        top().lineWidth = width;
    }
}

void Surface::setLineCap(LineCap cap) {
    if (target_ != nullptr) {
        top().cap = cap;
    }
}

void Surface::setGlobalAlpha(qreal alpha) {
    if (target_ != nullptr && !std::isnan(alpha)) {
        top().globalAlpha = std::clamp(alpha, 0.0, 1.0);
    }
}

void Surface::setBlur(qreal radius) {
    if (target_ == nullptr) {
        return;
    }
    // What the layer holds so far is composited before the new radius takes over.
    flushBlur();
    top().blur = (radius > 0 && std::isfinite(radius)) ? radius : 0;
    top().blurSetHere = true;
}

void Surface::setFont(int weight, bool italic, qreal size, const QStringList& families) {
    if (target_ == nullptr || !(size > 0) || !std::isfinite(size)) {
        return;
    }
    QStringList named;
    QFont::StyleHint hint = QFont::AnyStyle;
    for (const QString& family : families) {
        if (family == QLatin1String("sans-serif") || family == QLatin1String("system-ui")) {
            hint = hint == QFont::AnyStyle ? QFont::SansSerif : hint;
        } else if (family == QLatin1String("serif")) {
            hint = hint == QFont::AnyStyle ? QFont::Serif : hint;
        } else if (family == QLatin1String("monospace")) {
            hint = hint == QFont::AnyStyle ? QFont::Monospace : hint;
        } else {
            named.append(family);
        }
    }
    QFont font;
    if (!named.isEmpty()) {
        font.setFamilies(named);
    }
    font.setStyleHint(hint);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    font.setItalic(italic);
    font.setPixelSize(kTextReferencePx);
    // The outlines are scaled from the reference size, for which hints mean nothing; unhinted,
    // they are the same wherever FreeType runs (fontconfig's settings or none, as on Windows).
    font.setHintingPreference(QFont::PreferNoHinting);
    State& s = top();
    s.font = font;
    s.fontKey = named.join(QLatin1Char(',')) + QLatin1Char('|') + QString::number(int(hint)) +
                QLatin1Char('|') + QString::number(font.weight()) + QLatin1Char(italic ? 'i' : 'n');
    s.fontSize = size;
}

void Surface::setTextAlign(TextAlign align) {
    if (target_ != nullptr) {
        top().align = align;
    }
}

void Surface::setTextBaseline(TextBaseline baseline) {
    if (target_ != nullptr) {
        top().baseline = baseline;
    }
}

void Surface::setShadow(const QColor& colour, qreal blur) {
    if (target_ != nullptr) {
        top().shadowColour = colour;
        top().shadowBlur = (blur > 0 && std::isfinite(blur)) ? blur : 0;
    }
}

void Surface::setExact(bool exact) {
    if (exact != blur_.exact()) {
        flushBlur();
        blur_.setExact(exact);
    }
}

// Paths ----------------------------------------------------------------------------------

void Surface::syncPathTransform() {
    const QTransform& t = top().transform;
    if (pathTransform_ == t) {
        return;
    }
    if (path_.isEmpty()) {
        pathTransform_ = t;
    } else if (t.isInvertible()) {
        // Points already added stay where they were drawn in device space.
        path_.transform(pathTransform_ * t.inverted());
        pathTransform_ = t;
    }
}

void Surface::beginPath() {
    path_.clear();
    pathIsCircle_ = false;
    circlePending_ = false;
    if (target_ != nullptr) {
        pathTransform_ = top().transform;
    }
}

Path* Surface::editPath() {
    if (target_ == nullptr) {
        return nullptr;
    }
    realiseCircle();
    pathIsCircle_ = false;
    syncPathTransform();
    return &path_;
}

void Surface::realiseCircle() {
    if (circlePending_) {
        circlePending_ = false;
        path_.arc(circleCentre_.x(), circleCentre_.y(), circleRadius_, 0, 2 * std::numbers::pi);
    }
}

void Surface::moveTo(qreal x, qreal y) {
    if (Path* p = editPath()) {
        p->moveTo(x, y);
    }
}

void Surface::lineTo(qreal x, qreal y) {
    if (Path* p = editPath()) {
        p->lineTo(x, y);
    }
}

void Surface::quadraticCurveTo(qreal cx, qreal cy, qreal x, qreal y) {
    if (Path* p = editPath()) {
        p->quadraticCurveTo(cx, cy, x, y);
    }
}

void Surface::cubicCurveTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y) {
    if (Path* p = editPath()) {
        p->cubicCurveTo(c1x, c1y, c2x, c2y, x, y);
    }
}

void Surface::arc(qreal cx, qreal cy, qreal r, qreal a0, qreal a1) {
    if (Path* p = editPath()) {
        p->arc(cx, cy, r, a0, a1);
    }
}

void Surface::arcTo(qreal x1, qreal y1, qreal x2, qreal y2, qreal r) {
    if (Path* p = editPath()) {
        p->arcTo(x1, y1, x2, y2, r);
    }
}

void Surface::ellipse(qreal cx, qreal cy, qreal rx, qreal ry, qreal a0, qreal a1) {
    if (Path* p = editPath()) {
        p->ellipse(cx, cy, rx, ry, a0, a1);
    }
}

void Surface::closePath() {
    if (Path* p = editPath()) {
        p->closePath();
    }
}

void Surface::circle(qreal x, qreal y, qreal r) {
    beginPath();
    if (target_ != nullptr && finite(x, y) && r > 0 && std::isfinite(r)) {
        pathIsCircle_ = true;
        circlePending_ = true;
        circleCentre_ = QPointF(x, y);
        circleRadius_ = r;
        return;
    }
    arc(x, y, r, 0, 2 * std::numbers::pi);
}

void Surface::oval(qreal x, qreal y, qreal rx, qreal ry) {
    beginPath();
    ellipse(x, y, rx, ry, 0, 2 * std::numbers::pi);
}

void Surface::drawCurrentPath(Mode mode) {
    if (target_ == nullptr) {
        return;
    }
    if (mode == Mode::Fill && pathIsCircle_ && deferSoft(nullptr, pathTransform_)) {
        return;
    }
    const QTransform& t = top().transform;
    if (circlePending_) {
        if (mode == Mode::Fill && pathTransform_ == t) {
            const Circle c{circleCentre_, circleRadius_};
            drawShape(nullptr, nullptr, mode, t, &c);
            return;
        }
        realiseCircle();
    }
    if (path_.isEmpty()) {
        return;
    }
    if (pathTransform_ == t) {
        draw(path_.painterPath(), mode, t);
    } else if (t.isInvertible()) {
        // Built under another transform: bring its points into today's user space.
        draw((pathTransform_ * t.inverted()).map(path_.painterPath()), mode, t);
    }
}

void Surface::fill() {
    drawCurrentPath(Mode::Fill);
}

void Surface::stroke() {
    drawCurrentPath(Mode::Stroke);
}

void Surface::fill(const Path& path) {
    if (target_ != nullptr && !path.isEmpty()) {
        draw(path.painterPath(), Mode::Fill, top().transform);
    }
}

void Surface::stroke(const Path& path) {
    if (target_ != nullptr && !path.isEmpty()) {
        draw(path.painterPath(), Mode::Stroke, top().transform);
    }
}

// Rectangles -----------------------------------------------------------------------------

void Surface::clearRect(qreal x, qreal y, qreal w, qreal h) {
    if (target_ == nullptr || !finite(x, y) || !finite(w, h) || w == 0 || h == 0) {
        return;
    }
    flushBlur(); // what the layer holds was drawn before the clear
    flushGlows();
    const QTransform& t = top().transform;
    if (t.type() <= QTransform::TxScale) {
        // On whole pixels (the band's own clear) it is a plain memset.
        const QRectF d = t.mapRect(QRectF(x, y, w, h).normalized());
        const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
        if (whole(d.left()) && whole(d.top()) && whole(d.right()) && whole(d.bottom())) {
            const QRect r = QRect(QPoint(static_cast<int>(std::round(d.left())),
                                         static_cast<int>(std::round(d.top()))),
                                  QPoint(static_cast<int>(std::round(d.right())) - 1,
                                         static_cast<int>(std::round(d.bottom())) - 1)) &
                            target_->rect();
            for (int row = r.top(); row <= r.bottom(); ++row) {
                std::memset(targetBits_ + row * targetStride_ + r.left(), 0,
                            static_cast<std::size_t>(r.width()) * 4);
            }
            return;
        }
    }
    painter_.setTransform(top().transform);
    painter_.setOpacity(1);
    painter_.setCompositionMode(QPainter::CompositionMode_Clear);
    painter_.fillRect(QRectF(x, y, w, h).normalized(), Qt::black);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Surface::fillRect(qreal x, qreal y, qreal w, qreal h) {
    if (target_ == nullptr || !finite(x, y) || !finite(w, h) || w == 0 || h == 0) {
        return;
    }
    drawRect(QRectF(x, y, w, h).normalized(), Mode::Fill);
}

// Drawing --------------------------------------------------------------------------------

QRect Surface::deviceBounds(const QRectF& userBounds, Mode mode, const QPainterPath* path,
                            const QTransform& transform) const {
    QRectF r = userBounds;
    if (mode == Mode::Stroke) {
        const qreal grow = top().lineWidth * (path != nullptr ? strokeReach(*path) : 0.5);
        r.adjust(-grow, -grow, grow, grow);
    }
    return transform.mapRect(r).toAlignedRect().adjusted(-kAntialiasPad, -kAntialiasPad,
                                                         kAntialiasPad, kAntialiasPad);
}

QSize Surface::reducedSize(int scale) const {
    return {(target_->width() + scale - 1) / scale, (target_->height() + scale - 1) / scale};
}

qreal Surface::reducedSigma(qreal deviceSigma, int scale) {
    const qreal low = deviceSigma / scale;
    return scale == 1 ? low : std::sqrt(std::max(low * low - 0.25, 0.09));
}

int Surface::layerScale(qreal deviceSigma, qreal minSigma) const {
    int k = 1;
    if (!blur_.exact()) {
        while (k < kMaxLayerScale && deviceSigma / (2 * k) >= minSigma) {
            k *= 2;
        }
    }
    return k;
}

std::optional<QTransform> Surface::prepareLayer(Layer& layer, qreal deviceSigma, int scale) {
    if (layer.deviceSigma != deviceSigma || layer.scale != scale) {
        // Drawn at a k-th of the resolution, the coverage is box-averaged over k device
        // pixels (variance k² / 12) and the bilinear scale-up spreads it by a tent (k² / 6):
        // the scratch's own blur makes up the rest of the Gaussian.
        layer.sigma = reducedSigma(deviceSigma, scale);
        layer.deviceSigma = deviceSigma;
        layer.scale = scale;
        layer.reach = blur_.reachOf(layer.sigma);
    }
    const int reach = layer.reach;
    // The scale-up reads one scratch pixel beyond the target's.
    const QSize low = reducedSize(scale);
    const int needMargin = reach + (scale > 1 ? 2 : 0);
    const QSize need = low + QSize(2 * needMargin, 2 * needMargin);
    if (layer.image.isNull() || layer.margin < needMargin || layer.image.width() < need.width() ||
        layer.image.height() < need.height()) {
        // Grows only: a larger radius or target needs a larger scratch, nothing smaller does.
        if (layer.painter.isActive()) {
            layer.painter.end();
        }
        const int margin = std::max(needMargin, layer.margin);
        const QSize size = (target_->size() + QSize(2 * margin, 2 * margin))
                               .expandedTo(layer.image.isNull() ? QSize() : layer.image.size());
        layer.image = QImage(size, targetFormat());
        if (layer.image.isNull()) {
            layer.bits = nullptr;
            layer.margin = 0;
            layer.areaCount = 0;
            layer.clip = QRect();
            outOfMemory_ = true;
            return std::nullopt;
        }
        layer.image.fill(Qt::transparent);
        layer.bits = reinterpret_cast<std::uint32_t*>(layer.image.bits());
        layer.margin = margin;
        layer.areaCount = 0;
        layer.clip = QRect();
    }
    if (!layer.painter.isActive()) {
        layer.painter.begin(&layer.image);
        layer.painter.setRenderHint(QPainter::Antialiasing);
    }
    // Only what can reach the target is drawn, so every drawn pixel is in a tracked area
    // and gets cleared after use.
    const QRect limit(layer.margin - reach, layer.margin - reach, low.width() + 2 * reach,
                      low.height() + 2 * reach);
    if (layer.clip != limit) {
        layer.painter.resetTransform();
        layer.painter.setClipRect(limit);
        layer.clip = limit;
    }
    return QTransform::fromScale(1.0 / scale, 1.0 / scale) *
           QTransform::fromTranslate(layer.margin, layer.margin);
}

void Surface::paint(QPainter& p, const QPainterPath* path, const QRectF* rect, Mode mode,
                    const QTransform& transform, qreal opacity) {
    const State& s = top();
    p.setTransform(transform);
    p.setOpacity(opacity);
    if (mode == Mode::Fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(s.fill.qtBrush());
    } else {
        QPen pen(s.stroke.qtBrush(), s.lineWidth, Qt::SolidLine,
                 s.cap == LineCap::Round ? Qt::RoundCap : Qt::FlatCap, Qt::SvgMiterJoin);
        pen.setMiterLimit(kMiterLimit);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    if (rect != nullptr) {
        p.drawRect(*rect);
    } else {
        p.drawPath(*path);
    }
}

// Fills and strokes go straight into the pixels (a stroke as the polygons of its outline),
// glyphs included: for the many small shapes of a frame Qt's per-shape set-up and gradient
// tables cost more than the pixels themselves. With `shadow`, the shape's coverage is
// painted in that colour instead (a solid style only: a gradient's varying alpha is left
// to Qt).
bool Surface::fastDraw(const Target& into, const QPainterPath* path, const QRectF* rect, Mode mode,
                       const QTransform& transform, const QColor* shadow, const Circle* circle) {
    const State& s = top();
    const Paint& style = mode == Mode::Fill ? s.fill : s.stroke;
    PathFiller::Paint paint;
    paint.opacity = static_cast<float>(s.globalAlpha);
    if (style.gradient && shadow != nullptr) {
        return false;
    }
    if (style.gradient) {
        paint.gradient = style.gradient.get();
    } else {
        premultiply(shadow != nullptr ? *shadow : style.colour,
                    shadow != nullptr ? float(style.colour.alpha()) / 255.0f : 1.0f, paint.colour);
    }
    if (mode == Mode::Fill) {
        if (circle != nullptr) {
            return filler_.fillCircle(into.bits, into.stride, into.clip, circle->centre,
                                      circle->radius, transform, paint);
        }
        return rect != nullptr
                   ? filler_.fill(into.bits, into.stride, into.clip, *rect, transform, paint)
                   : filler_.fill(into.bits, into.stride, into.clip, *path, transform, paint);
    }
    if (path == nullptr || !transform.isAffine()) {
        return false;
    }
    stroker_.stroke(*path, transform, {s.lineWidth, s.cap == LineCap::Round, kMiterLimit},
                    strokePoints_, strokeEnds_);
    return filler_.fill(into.bits, into.stride, into.clip, strokePoints_, strokeEnds_, transform,
                        paint);
}

void Surface::drawRect(const QRectF& rect, Mode mode) {
    if (mode == Mode::Fill && deferSoft(&rect, top().transform)) {
        return;
    }
    drawShape(nullptr, &rect, mode, top().transform);
}

// Discs glowing further than this (device pixels) are drawn through their layer when it
// is kept at a quarter of the resolution or less.
constexpr qreal kMaxSoftDiscReach = 24;

// A fill that starts an empty blur layer is kept aside when it has a closed form: a disc
// in a solid colour, or a rectangle along the axes whose colour varies along one of them.
bool Surface::deferSoft(const QRectF* rect, const QTransform& transform) {
    const State& s = top();
    if (s.blur <= 0 || blur_.exact() || blurLayer_.pending() || soft_.active ||
        (s.shadowColour.alpha() > 0 && s.shadowBlur > 0) || s.fill.nothing || s.globalAlpha <= 0 ||
        !transform.isAffine()) {
        return false;
    }
    const qreal sigma = s.blur * ratio_;
    SoftShapes::Paint paint;
    paint.opacity = static_cast<float>(s.globalAlpha);
    paint.gradient = s.fill.gradient.get();
    paint.transform = transform;
    if (!s.fill.gradient) {
        premultiply(s.fill.colour, 1.0f, paint.colour);
    }
    Soft soft;
    if (rect != nullptr) {
        if (transform.m12() != 0 || transform.m21() != 0) {
            return false;
        }
        soft.deviceRect = transform.mapRect(*rect);
        if (SoftShapes::axisOf(paint, soft.deviceRect, sigma) == SoftShapes::Axis::Other) {
            return false;
        }
        soft.rect = *rect;
    } else {
        // Circles stay circles only under a uniform scale, rotated or mirrored.
        const qreal a = transform.m11();
        const qreal b = transform.m12();
        const qreal c = transform.m21();
        const qreal d = transform.m22();
        const qreal len = std::hypot(a, b);
        if (paint.gradient != nullptr || std::abs(a * c + b * d) > 1e-9 * len * len ||
            std::abs(std::hypot(c, d) - len) > 1e-9 * len) {
            return false;
        }
        soft.disc = true;
        soft.centre = transform.map(circleCentre_);
        soft.radius = circleRadius_ * len;
        // Per pixel the profile costs about twice a scaled layer's blend: a wide glow that
        // its layer would keep at a quarter of the resolution or less is left to it.
        const qreal reach = soft.radius + 3 * sigma;
        if (!(soft.radius > 0) || soft.radius > SoftShapes::kMaxDiscRatio * sigma ||
            (layerScale(sigma) > 2 && reach > kMaxSoftDiscReach)) {
            return false;
        }
        soft.circle = {circleCentre_, circleRadius_};
    }
    soft.active = true;
    soft.sigma = sigma;
    soft.paint = paint;
    soft.state = s;
    soft.transform = transform;
    soft_ = std::move(soft);
    soft_.paint.gradient = soft_.state.fill.gradient.get(); // kept alive by the copy
    return true;
}

// The shape kept aside goes into the layer after all: something joins it there.
void Surface::realiseSoft() {
    Soft soft = std::move(soft_);
    soft_.active = false;
    states_.push_back(std::move(soft.state));
    drawShape(nullptr, soft.disc ? nullptr : &soft.rect, Mode::Fill, soft.transform,
              soft.disc ? &soft.circle : nullptr);
    states_.pop_back();
}

void Surface::drawSoft() {
    soft_.active = false;
    if (!soft_.disc && !glowArea_.isEmpty() && layerScale(soft_.sigma) >= glows_.scale) {
        // A rectangle wide enough in its blur joins the glows waiting at their scale, as a
        // layer of its own there would draw it: its coverage per scratch pixel, blurred by
        // what the scale-up leaves.
        const int k = glows_.scale;
        const QTransform toScratch = QTransform::fromScale(1.0 / k, 1.0 / k) *
                                     QTransform::fromTranslate(glows_.margin, glows_.margin);
        SoftShapes::Paint paint = soft_.paint;
        paint.transform = soft_.paint.transform * toScratch;
        const QSize low = reducedSize(k);
        const QRect clip(glows_.margin - 1, glows_.margin - 1, low.width() + 2, low.height() + 2);
        glowArea_ |= softShapes_.rect(glows_.bits, glows_.image.bytesPerLine() / 4, clip,
                                      toScratch.mapRect(soft_.deviceRect),
                                      reducedSigma(soft_.sigma, k), paint);
        return;
    }
    flushGlows();
    QRect drawn;
    if (soft_.disc) {
        float colour[4];
        for (int c = 0; c < 4; ++c) {
            colour[c] = soft_.paint.colour[c] * soft_.paint.opacity;
        }
        drawn = softShapes_.disc(targetBits_, targetStride_, target_->rect(), soft_.centre,
                                 soft_.radius, soft_.sigma, colour);
    } else {
        drawn = softShapes_.rect(targetBits_, targetStride_, target_->rect(), soft_.deviceRect,
                                 soft_.sigma, soft_.paint);
    }
    dirty_ |= drawn;
}

void Surface::draw(const QPainterPath& path, Mode mode, const QTransform& transform) {
    drawShape(&path, nullptr, mode, transform);
}

void Surface::drawShape(const QPainterPath* path, const QRectF* rect, Mode mode,
                        const QTransform& transform, const Circle* circle) {
    if (soft_.active) {
        // Into the same layer: the kept shape goes in first. Anywhere else: it is done.
        const qreal sigma = top().blur * ratio_;
        if (sigma > 0 && sigma == soft_.sigma) {
            realiseSoft();
        } else {
            flushBlur();
        }
    }
    const State& s = top();
    const Paint& paintStyle = mode == Mode::Fill ? s.fill : s.stroke;
    if (paintStyle.nothing || s.globalAlpha <= 0 || !transform.isInvertible()) {
        return;
    }
    const QRectF userBounds = rect != nullptr     ? *rect
                              : circle != nullptr ? QRectF(circle->centre.x() - circle->radius,
                                                           circle->centre.y() - circle->radius,
                                                           2 * circle->radius, 2 * circle->radius)
                                                  : path->controlPointRect();
    const QRect bounds = deviceBounds(userBounds, mode, path, transform);
    // Qt's own drawing, the fallback, wants the circle as a path.
    QPainterPath circlePath;
    const auto pathFor = [&]() -> const QPainterPath* {
        if (circle == nullptr) {
            return path;
        }
        if (circlePath.isEmpty()) {
            Path p;
            p.arc(circle->centre.x(), circle->centre.y(), circle->radius, 0, 2 * std::numbers::pi);
            circlePath = p.painterPath();
        }
        return &circlePath;
    };
    const QRect targetRect = target_->rect();

    // Where the shape goes: the target, or the blur layer (offset by its margin).
    const qreal sigma = s.blur * ratio_;
    Layer* layer = nullptr;
    QTransform destTransform = transform;
    QRect layerArea;
    if (sigma > 0) {
        if (blurLayer_.pending() && blurLayer_.deviceSigma != sigma) {
            flushBlur();
        }
        // The layer's first shape sets its scale; a stroke may take a coarser one.
        int scale = blurLayer_.pending()   ? blurLayer_.scale
                    : mode == Mode::Stroke ? layerScale(sigma, kMinStrokeLayerSigma)
                                           : layerScale(sigma);
        // One level finer than the glows waiting, it joins them: four times its scratch pixels
        // cost less than scaling them up now and itself later, each over the full area.
        if (!blurLayer_.pending() && !glowArea_.isEmpty() && scale == 2 * glows_.scale) {
            scale = glows_.scale;
        }
        const std::optional<QTransform> toScratch = prepareLayer(blurLayer_, sigma, scale);
        if (!toScratch) {
            return; // left out: no memory for its scratch
        }
        const int k = blurLayer_.scale;
        const int reach = (blurLayer_.reach + 1) * k; // device pixels
        const QRect area = bounds & targetRect.adjusted(-reach, -reach, reach, reach);
        if (area.isEmpty()) {
            return; // too far off to reach the target even blurred
        }
        layer = &blurLayer_;
        destTransform = transform * *toScratch;
        const auto down = [k](int v) { return v >= 0 ? v / k : -((-v + k - 1) / k); };
        // A pixel more each way for anti-aliasing that rounding moves across a scratch pixel.
        layerArea = QRect(QPoint(down(area.left()) - 1, down(area.top()) - 1),
                          QPoint(down(area.right()) + 1, down(area.bottom()) + 1))
                        .translated(layer->margin, layer->margin);
    } else {
        if (blurLayer_.pending()) {
            flushBlur();
        }
        flushGlows();
        const bool shadowed = s.shadowColour.alpha() > 0 && s.shadowBlur > 0;
        const int shadowReach =
            shadowed ? 2 * blur_.reachOf(s.shadowBlur / 2 * ratio_) + kMaxLayerScale : 0;
        if (!bounds.intersects(
                targetRect.adjusted(-shadowReach, -shadowReach, shadowReach, shadowReach))) {
            return; // neither the shape nor its shadow reaches the target
        }
        dirty_ |= bounds & targetRect;
    }
    QPainter& dest = layer != nullptr ? layer->painter : painter_;

    if (s.shadowColour.alpha() > 0 && s.shadowBlur > 0) {
        // The shape's coverage in the shadow colour, blurred, beneath the shape. Onto a
        // blur layer it is drawn at that layer's scale, so the two meet pixel for pixel.
        const qreal shadowSigma = s.shadowBlur / 2 * ratio_;
        Layer& sh = shadowLayer_;
        const std::optional<QTransform> toScratch = prepareLayer(
            sh, shadowSigma, layer != nullptr ? layer->scale : layerScale(shadowSigma));
        const int k = sh.scale;
        const int reach = (sh.reach + 1) * k;
        const QRect area = bounds & targetRect.adjusted(-reach, -reach, reach, reach);
        if (toScratch && !area.isEmpty()) {
            const auto down = [k](int v) { return v >= 0 ? v / k : -((-v + k - 1) / k); };
            const QRect shArea = QRect(QPoint(down(area.left()) - 1, down(area.top()) - 1),
                                       QPoint(down(area.right()) + 1, down(area.bottom()) + 1))
                                     .translated(sh.margin, sh.margin) &
                                 sh.clip;
            if (!fastDraw({sh.bits, sh.image.bytesPerLine() / 4, sh.clip}, path, rect, mode,
                          transform * *toScratch, &s.shadowColour, circle)) {
                paint(sh.painter, pathFor(), rect, mode, transform * *toScratch, s.globalAlpha);
                sh.painter.resetTransform();
                sh.painter.setOpacity(1);
                sh.painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                sh.painter.fillRect(shArea, s.shadowColour);
                sh.painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            sh.addArea(shArea, sh.reach);
            flushLayer(sh, layer);
        }
    }

    const Target into = layer != nullptr
                            ? Target{layer->bits, layer->image.bytesPerLine() / 4, layer->clip}
                            : Target{targetBits_, targetStride_, targetRect};
    if (!fastDraw(into, path, rect, mode, destTransform, nullptr, circle)) {
        paint(dest, pathFor(), rect, mode, destTransform, s.globalAlpha);
    }
    if (layer != nullptr) {
        layer->addArea(layerArea & layer->clip, layer->reach);
    }
}

void Surface::compositeScaled(Layer& layer, QRect out) {
    const int k = layer.scale;
    scaled_.compositeAndClear(targetBits_, targetStride_, target_->rect(), layer.bits,
                              layer.image.bytesPerLine() / 4, out,
                              QPoint(layer.margin, layer.margin), k);
    dirty_ |= (QRect((out.left() - layer.margin - 1) * k, (out.top() - layer.margin - 1) * k,
                     (out.width() + 2) * k, (out.height() + 2) * k) &
               target_->rect());
}

bool Surface::prepareGlows(int scale) {
    if (!glowArea_.isEmpty() && glows_.scale != scale) {
        flushGlows();
    }
    // Two scratch pixels around the target's: the results reach one beyond it, and the
    // scale-up reads one more.
    constexpr int kMargin = 2;
    const QSize need = reducedSize(scale) + QSize(2 * kMargin, 2 * kMargin);
    if (glows_.image.isNull() || glows_.image.width() < need.width() ||
        glows_.image.height() < need.height()) {
        glows_.image = QImage(
            need.expandedTo(glows_.image.isNull() ? QSize() : glows_.image.size()), targetFormat());
        if (glows_.image.isNull()) {
            glows_.bits = nullptr;
            return false; // composited one by one instead
        }
        glows_.image.fill(Qt::transparent);
        glows_.bits = reinterpret_cast<std::uint32_t*>(glows_.image.bits());
    }
    glows_.margin = kMargin;
    glows_.scale = scale;
    return true;
}

void Surface::flushGlows() {
    if (target_ != nullptr && !glowArea_.isEmpty()) {
        compositeScaled(glows_, glowArea_);
        glowArea_ = QRect();
    }
}

void Surface::flushBlur() {
    if (target_ != nullptr && soft_.active) {
        drawSoft();
    }
    if (target_ != nullptr && blurLayer_.pending()) {
        flushLayer(blurLayer_, nullptr);
    }
}

void Surface::flushLayer(Layer& layer, Layer* ontoLayer) {
    const int k = layer.scale;
    const QSize low = reducedSize(k);
    // The blurred result is kept where it reaches the target, and one pixel beyond where
    // the scale-up reads it.
    const QRect clip = QRect(QPoint(layer.margin, layer.margin), low)
                           .adjusted(k > 1 ? -1 : 0, k > 1 ? -1 : 0, k > 1 ? 1 : 0, k > 1 ? 1 : 0);
    const QPoint toTarget(-layer.margin, -layer.margin);
    const QPoint toDest =
        ontoLayer != nullptr ? toTarget + QPoint(ontoLayer->margin, ontoLayer->margin) : toTarget;
    const qsizetype stride = layer.image.bytesPerLine() / 4;
    const auto clear = [&](const QRect& r) {
        if (r.isEmpty()) {
            return;
        }
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memset(layer.bits + y * stride + r.left(), 0,
                        static_cast<std::size_t>(r.width()) * 4);
        }
    };
    for (int i = 0; i < layer.areaCount; ++i) {
        const QRect area = layer.areas[static_cast<std::size_t>(i)];
        const QRect out =
            blur_.apply(layer.bits, stride, layer.image.size(), area, layer.sigma, clip);
        if (out.isEmpty()) {
            clear(area);
            continue;
        }
        if (ontoLayer != nullptr) {
            // Same scale by construction: pixel for pixel.
            compositeOverAndClear(ontoLayer->bits, ontoLayer->image.bytesPerLine() / 4, layer.bits,
                                  stride, out, out.topLeft() + toDest);
            ontoLayer->addArea(out.translated(toDest), ontoLayer->reach);
        } else if (k == 1) {
            flushGlows();
            compositeOverAndClear(targetBits_, targetStride_, layer.bits, stride, out,
                                  out.topLeft() + toDest);
            dirty_ |= out.translated(toDest);
        } else if (&layer == &blurLayer_ && prepareGlows(k)) {
            // Over the glows already waiting at this scale: scaled up once with them.
            const QPoint shift(glows_.margin - layer.margin, glows_.margin - layer.margin);
            compositeOverAndClear(glows_.bits, glows_.image.bytesPerLine() / 4, layer.bits, stride,
                                  out, out.topLeft() + shift);
            glowArea_ |= out.translated(shift);
        } else {
            compositeScaled(layer, out);
        }
        // What was drawn outside the result (beyond the target's edges) is cleared too, so
        // the scratch is transparent for its next use; on the rows beyond the target that
        // includes what the blur's row pass left there in the result's columns.
        const int left = std::min(area.left(), out.left());
        const int right = std::max(area.right(), out.right());
        clear(QRect(QPoint(left, area.top()), QPoint(right, out.top() - 1)));
        clear(QRect(QPoint(left, out.bottom() + 1), QPoint(right, area.bottom())));
        const int top = std::max(area.top(), out.top());
        const int bottom = std::min(area.bottom(), out.bottom());
        clear(QRect(QPoint(area.left(), top), QPoint(out.left() - 1, bottom)));
        clear(QRect(QPoint(out.right() + 1, top), QPoint(area.right(), bottom)));
    }
    layer.areaCount = 0;
}

// Text -----------------------------------------------------------------------------------

const Surface::TextShape& Surface::textShape(const QString& text) {
    const State& s = top();
    ++textClock_;
    for (auto& shape : textCache_) {
        if (shape->text == text && shape->fontKey == s.fontKey) {
            shape->used = textClock_;
            return *shape;
        }
    }
    std::unique_ptr<TextShape>* slot = nullptr;
    if (textCache_.size() < kTextCacheSize) {
        slot = &textCache_.emplace_back(std::make_unique<TextShape>());
    } else {
        slot = &*std::min_element(textCache_.begin(), textCache_.end(),
                                  [](const auto& a, const auto& b) { return a->used < b->used; });
    }
    TextShape& shape = **slot;
    shape.text = text;
    shape.fontKey = s.fontKey;
    shape.path = QPainterPath();
    shape.path.addText(0, 0, s.font, text);
    shape.path.setFillRule(Qt::WindingFill);
    const QFontMetricsF metrics(s.font);
    shape.advance = metrics.horizontalAdvance(text);
    shape.ascent = metrics.ascent();
    shape.descent = metrics.descent();
    shape.used = textClock_;
    return shape;
}

void Surface::drawText(const QString& text, qreal x, qreal y, Mode mode) {
    if (target_ == nullptr || text.isEmpty() || !finite(x, y)) {
        return;
    }
    const TextShape& shape = textShape(text);
    const State& s = top();
    const qreal k = s.fontSize / kTextReferencePx;
    qreal dx = 0;
    qreal dy = 0;
    if (s.align == TextAlign::Centre) {
        dx = -shape.advance * k / 2;
    }
    if (s.baseline == TextBaseline::Middle && shape.ascent + shape.descent > 0) {
        // The em box shares the font's ascent-to-descent proportion; its middle goes on y.
        dy = s.fontSize * (shape.ascent - shape.descent) / (2 * (shape.ascent + shape.descent));
    }
    // The outline is brought into user space so that a stroke keeps its line width.
    const QTransform place(k, 0, 0, k, x + dx, y + dy);
    draw(place.map(shape.path), mode, s.transform);
}

void Surface::fillText(const QString& text, qreal x, qreal y) {
    drawText(text, x, y, Mode::Fill);
}

void Surface::strokeText(const QString& text, qreal x, qreal y) {
    drawText(text, x, y, Mode::Stroke);
}

} // namespace lumatap::render
