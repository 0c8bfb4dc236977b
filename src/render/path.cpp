#include "render/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace lumatap::render {

namespace {

constexpr qreal kTwoPi = 2 * std::numbers::pi;

bool finite(std::initializer_list<qreal> values) {
    for (qreal v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

} // namespace

Path::Path() {
    path_.setFillRule(Qt::WindingFill);
}

void Path::clear() {
    path_.clear();
    path_.setFillRule(Qt::WindingFill);
    hasSubpath_ = false;
}

void Path::ensureSubpath(qreal x, qreal y) {
    if (!hasSubpath_) {
        moveTo(x, y);
    }
}

void Path::moveTo(qreal x, qreal y) {
    if (!finite({x, y})) {
        return;
    }
    path_.moveTo(x, y);
    hasSubpath_ = true;
}

void Path::lineTo(qreal x, qreal y) {
    if (!finite({x, y})) {
        return;
    }
    if (!hasSubpath_) {
        moveTo(x, y);
        return;
    }
    path_.lineTo(x, y);
}

void Path::quadraticCurveTo(qreal cx, qreal cy, qreal x, qreal y) {
    if (!finite({cx, cy, x, y})) {
        return;
    }
    ensureSubpath(cx, cy);
    path_.quadTo(cx, cy, x, y);
}

void Path::cubicCurveTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y) {
    if (!finite({c1x, c1y, c2x, c2y, x, y})) {
        return;
    }
    ensureSubpath(c1x, c1y);
    path_.cubicTo(c1x, c1y, c2x, c2y, x, y);
}

void Path::arc(qreal cx, qreal cy, qreal r, qreal a0, qreal a1) {
    if (!finite({cx, cy, r, a0, a1}) || r < 0) {
        return;
    }
    ellipticArc(cx, cy, r, r, a0, a1);
}

void Path::ellipse(qreal cx, qreal cy, qreal rx, qreal ry, qreal a0, qreal a1) {
    if (!finite({cx, cy, rx, ry, a0, a1}) || rx < 0 || ry < 0) {
        return;
    }
    ellipticArc(cx, cy, rx, ry, a0, a1);
}

void Path::ellipticArc(qreal cx, qreal cy, qreal rx, qreal ry, qreal a0, qreal a1) {
    qreal sweep = a1 - a0;
    if (sweep >= kTwoPi) {
        sweep = kTwoPi;
    } else {
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep < 0) {
            sweep += kTwoPi;
        }
    }
    const qreal sx = cx + rx * std::cos(a0);
    const qreal sy = cy + ry * std::sin(a0);
    if (hasSubpath_) {
        path_.lineTo(sx, sy);
    } else {
        moveTo(sx, sy);
    }
    appendArc(cx, cy, rx, ry, a0, sweep);
}

void Path::appendArc(qreal cx, qreal cy, qreal rx, qreal ry, qreal start, qreal sweep) {
    if (sweep == 0 || (rx == 0 && ry == 0)) {
        return;
    }
    // Quarter turns at most per cubic piece keep the radial error below 0.03 %.
    const int pieces =
        std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kTwoPi / 4) - 1e-9)));
    const qreal step = sweep / pieces;
    // A whole circle from angle 0, the common case (every disc of a frame), needs no
    // trigonometry: its quarter points are exact.
    const bool quarters = start == 0 && sweep == kTwoPi;
    constexpr qreal kQuarterK = 0.55228474983079339840; // 4/3 tan(pi/8)
    static constexpr std::array<std::array<qreal, 2>, 4> kQuarterEnds{
        {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}};
    const qreal k = quarters ? kQuarterK : 4.0 / 3.0 * std::tan(step / 4);
    qreal a = start;
    qreal c0 = quarters ? 1 : std::cos(a);
    qreal s0 = quarters ? 0 : std::sin(a);
    for (int i = 0; i < pieces; ++i) {
        const qreal b = (i + 1 == pieces) ? start + sweep : a + step;
        const qreal c1 = quarters ? kQuarterEnds[static_cast<std::size_t>(i)][0] : std::cos(b);
        const qreal s1 = quarters ? kQuarterEnds[static_cast<std::size_t>(i)][1] : std::sin(b);
        path_.cubicTo(cx + rx * (c0 - k * s0), cy + ry * (s0 + k * c0), cx + rx * (c1 + k * s1),
                      cy + ry * (s1 - k * c1), cx + rx * c1, cy + ry * s1);
        a = b;
        c0 = c1;
        s0 = s1;
    }
}

void Path::arcTo(qreal x1, qreal y1, qreal x2, qreal y2, qreal r) {
    if (!finite({x1, y1, x2, y2, r}) || r < 0) {
        return;
    }
    ensureSubpath(x1, y1);
    const QPointF p0 = path_.currentPosition();
    const QPointF p1(x1, y1);
    const QPointF p2(x2, y2);
    const QPointF v1 = p0 - p1;
    const QPointF v2 = p2 - p1;
    const qreal l1 = std::hypot(v1.x(), v1.y());
    const qreal l2 = std::hypot(v2.x(), v2.y());
    const qreal cross = v1.x() * v2.y() - v1.y() * v2.x();
    // Degenerate corners become a straight segment to the corner.
    if (l1 == 0 || l2 == 0 || r == 0 || std::fabs(cross) <= 1e-12 * l1 * l2) {
        path_.lineTo(p1);
        return;
    }
    const QPointF u1 = v1 / l1;
    const QPointF u2 = v2 / l2;
    const qreal cosPhi = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const qreal phi = std::acos(cosPhi); // angle between the legs
    const qreal along = r / std::tan(phi / 2);
    const QPointF t1 = p1 + u1 * along;
    const QPointF t2 = p1 + u2 * along;
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = p1 + bisector * (r / std::sin(phi / 2));
    const qreal start = std::atan2(t1.y() - centre.y(), t1.x() - centre.x());
    const qreal end = std::atan2(t2.y() - centre.y(), t2.x() - centre.x());
    qreal sweep = std::remainder(end - start, kTwoPi); // the short way round
    path_.lineTo(t1);
    appendArc(centre.x(), centre.y(), r, r, start, sweep);
}

void Path::closePath() {
    if (hasSubpath_) {
        path_.closeSubpath();
    }
}

void Path::transform(const QTransform& t) {
    const Qt::FillRule rule = path_.fillRule();
    path_ = t.map(path_);
    path_.setFillRule(rule);
}

} // namespace lumatap::render
