#pragma once

#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace lumatap::render {

// The length of (x, y). Pixel-sized values come nowhere near overflow, which std::hypot
// guards against at several times the cost, on every curve and segment of every shape.
inline qreal length(qreal x, qreal y) {
    return std::sqrt(x * x + y * y);
}

// Curves are drawn as chords that stray at most this far from them, device pixels (a
// tolerance in user space is this over the transform's stretch); a cubic takes at most
// kMaxCurveSegments chords.
inline constexpr qreal kFlatness = 0.05;
inline constexpr int kMaxCurveSegments = 100;

// The chords of the cubic from p0 through c1 and c2 to p3 within `tolerance`: point(QPointF)
// is called with the end of each, p3 last. The chord's error over a step h is at most h² / 8
// times the largest second derivative, 6 max(|p0 - 2 c1 + c2|, |c1 - 2 c2 + p3|).
template <typename Point>
void flattenCubic(QPointF p0, QPointF c1, QPointF c2, QPointF p3, qreal tolerance, Point point) {
    const QPointF d1 = p0 - 2 * c1 + c2;
    const QPointF d2 = c1 - 2 * c2 + p3;
    const qreal dd = std::max(length(d1.x(), d1.y()), length(d2.x(), d2.y()));
    const qreal want = std::ceil(std::sqrt(6 * dd / (8 * tolerance)));
    const int segs =
        std::isfinite(want) ? std::clamp(static_cast<int>(want), 1, kMaxCurveSegments) : 1;
    for (int k = 1; k <= segs; ++k) {
        const qreal t = qreal(k) / segs;
        const qreal u = 1 - t;
        const qreal b0 = u * u * u;
        const qreal b1 = 3 * u * u * t;
        const qreal b2 = 3 * u * t * t;
        const qreal b3 = t * t * t;
        point(QPointF(b0 * p0.x() + b1 * c1.x() + b2 * c2.x() + b3 * p3.x(),
                      b0 * p0.y() + b1 * c1.y() + b2 * c2.y() + b3 * p3.y()));
    }
}

// A path of sub-paths built with the drawing surface's path operations, filled with the
// non-zero rule. Used both as the surface's current path and as a stored path that a
// style builds once and fills or strokes many times. Operations with a non-finite
// argument or a negative radius are ignored.
class Path {
public:
    Path();

    // Empties the path (begin path). Keeps the memory for reuse.
    void clear();
    bool isEmpty() const { return !hasSubpath_; }

    void moveTo(qreal x, qreal y);
    // Without a current point, starts a sub-path at (x, y) instead.
    void lineTo(qreal x, qreal y);
    void quadraticCurveTo(qreal cx, qreal cy, qreal x, qreal y);
    void cubicCurveTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y);
    // Circular arc from angle a0 to a1 in increasing angle (a1 - a0 >= 2 pi is a full
    // circle). With a current point, a straight segment joins it to the arc's start.
    void arc(qreal cx, qreal cy, qreal r, qreal a0, qreal a1);
    // Rounded corner: a segment toward (x1, y1), then the arc of radius r tangent to both
    // legs; the current point ends on the second leg.
    void arcTo(qreal x1, qreal y1, qreal x2, qreal y2, qreal r);
    // Axis-aligned elliptical arc; the point at angle a is (cx + rx cos a, cy + ry sin a).
    void ellipse(qreal cx, qreal cy, qreal rx, qreal ry, qreal a0, qreal a1);
    void closePath();

    // Maps every point (used when the surface's transform changes while a path is built).
    void transform(const QTransform& t);

    const QPainterPath& painterPath() const { return path_; }

private:
    void ensureSubpath(qreal x, qreal y);
    // Appends Bézier pieces along the ellipse from angle `start` through signed `sweep`;
    // the current point must be the start point.
    void appendArc(qreal cx, qreal cy, qreal rx, qreal ry, qreal start, qreal sweep);
    void ellipticArc(qreal cx, qreal cy, qreal rx, qreal ry, qreal a0, qreal a1);

    QPainterPath path_;
    bool hasSubpath_ = false;
};

} // namespace lumatap::render
