#pragma once

#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace lumatap::render {

// The length of (x, y). Pixel-sized values come nowhere near overflow, which std::hypot
// guards against at several times the cost, on every curve and segment of every shape.
inline qreal length(qreal x, qreal y) {
    return std::sqrt(x * x + y * y);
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
