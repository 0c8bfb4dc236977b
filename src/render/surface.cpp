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

Surface::Surface() {
    states_.reserve(16);
}

Surface::~Surface() {
    end();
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
    // Before the painter starts, which would share the image, the layers take its pixels.
    layers_.begin(target);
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
    layers_.end();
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
        layers_.leaveLayer();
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
    layers_.leaveLayer();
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
    layers_.setExact(exact);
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
    layers_.towardTarget(); // what waits was drawn before the clear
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
bool Surface::fastDraw(const Scratch& into, const QPainterPath* path, const QRectF* rect, Mode mode,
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
    if (s.blur <= 0 || !layers_.canKeep() || (s.shadowColour.alpha() > 0 && s.shadowBlur > 0) ||
        s.fill.nothing || s.globalAlpha <= 0 || !transform.isAffine()) {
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
    Layers::Kept kept;
    Soft soft;
    if (rect != nullptr) {
        if (transform.m12() != 0 || transform.m21() != 0) {
            return false;
        }
        kept.rect = transform.mapRect(*rect);
        if (SoftShapes::axisOf(paint, kept.rect, sigma) == SoftShapes::Axis::Other) {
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
        kept.disc = true;
        kept.centre = transform.map(circleCentre_);
        kept.radius = circleRadius_ * len;
        // Per pixel the profile costs about twice a scaled layer's blend: a wide glow that
        // its layer would keep at a quarter of the resolution or less is left to it.
        const qreal reach = kept.radius + 3 * sigma;
        if (!(kept.radius > 0) || kept.radius > SoftShapes::kMaxDiscRatio * sigma ||
            (layers_.scaleFor(sigma) > 2 && reach > kMaxSoftDiscReach)) {
            return false;
        }
        soft.circle = {circleCentre_, circleRadius_};
    }
    kept.sigma = sigma;
    kept.paint = paint;
    kept.gradient = s.fill.gradient;
    layers_.keep(std::move(kept));
    soft.disc = rect == nullptr;
    soft.state = s;
    soft.transform = transform;
    soft_ = std::move(soft);
    return true;
}

// The shape kept aside goes into the layer after all: something joins it there.
void Surface::realiseSoft() {
    Soft soft = std::move(soft_);
    layers_.forget();
    states_.push_back(std::move(soft.state));
    drawShape(nullptr, soft.disc ? nullptr : &soft.rect, Mode::Fill, soft.transform,
              soft.disc ? &soft.circle : nullptr);
    states_.pop_back();
}

void Surface::draw(const QPainterPath& path, Mode mode, const QTransform& transform) {
    drawShape(&path, nullptr, mode, transform);
}

void Surface::drawShape(const QPainterPath* path, const QRectF* rect, Mode mode,
                        const QTransform& transform, const Circle* circle) {
    if (layers_.keeping()) {
        // Into the same layer: the kept shape goes in first. Anywhere else: it is done.
        const qreal sigma = top().blur * ratio_;
        if (sigma > 0 && sigma == layers_.keptSigma()) {
            realiseSoft();
        } else {
            layers_.leaveLayer();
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
    const bool shadowed = s.shadowColour.alpha() > 0 && s.shadowBlur > 0;

    // Where the shape goes: the blur layer, or the target.
    const qreal sigma = s.blur * ratio_;
    std::optional<Scratch> layer;
    Scratch into{targetBits_, targetStride_, targetRect, &painter_, QTransform(), QRect()};
    if (sigma > 0) {
        layer = layers_.layerFor(sigma, mode == Mode::Stroke, bounds);
        if (!layer) {
            return;
        }
        into = *layer;
    } else {
        layers_.towardTarget();
        const int shadowReach =
            shadowed ? 2 * layers_.reachOf(s.shadowBlur / 2 * ratio_) + kMaxLayerScale : 0;
        if (!bounds.intersects(
                targetRect.adjusted(-shadowReach, -shadowReach, shadowReach, shadowReach))) {
            return; // neither the shape nor its shadow reaches the target
        }
        layers_.touched(bounds);
    }

    if (shadowed) {
        // The shape's coverage in the shadow colour, blurred, beneath the shape.
        if (const std::optional<Scratch> sh =
                layers_.shadowFor(s.shadowBlur / 2 * ratio_, layer.has_value(), bounds)) {
            const QTransform toShadow = transform * sh->toPixels;
            if (!fastDraw(*sh, path, rect, mode, toShadow, &s.shadowColour, circle)) {
                QPainter& p = *sh->painter;
                paint(p, pathFor(), rect, mode, toShadow, s.globalAlpha);
                p.resetTransform();
                p.setOpacity(1);
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(sh->area, s.shadowColour);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            layers_.castShadow(sh->area, layer.has_value());
        }
    }

    const QTransform toInto = transform * into.toPixels;
    if (!fastDraw(into, path, rect, mode, toInto, nullptr, circle)) {
        paint(*into.painter, pathFor(), rect, mode, toInto, s.globalAlpha);
    }
    if (layer) {
        layers_.drewInLayer(layer->area);
    }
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
