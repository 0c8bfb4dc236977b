#include "render/path.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace lumatap::render {
namespace {

constexpr double kPi = std::numbers::pi;

QPointF lastPoint(const Path& p) {
    return p.painterPath().currentPosition();
}

// Every point of the path lies on the circle of radius r around c (to Bézier accuracy).
void expectOnCircle(const Path& p, QPointF c, double r, int fromElement = 0) {
    const QPainterPath& qp = p.painterPath();
    for (int i = fromElement; i < qp.elementCount(); ++i) {
        const auto e = qp.elementAt(i);
        if (e.type == QPainterPath::CurveToDataElement && i + 1 < qp.elementCount() &&
            qp.elementAt(i + 1).type == QPainterPath::CurveToDataElement) {
            continue; // control points are off the curve
        }
        if (e.type == QPainterPath::CurveToElement) {
            continue;
        }
        EXPECT_NEAR(std::hypot(e.x - c.x(), e.y - c.y()), r, 1e-9) << "element " << i;
    }
    for (double t = 0; t <= 1.0; t += 0.01) {
        const QPointF q = qp.pointAtPercent(t);
        if (fromElement == 0) {
            EXPECT_NEAR(std::hypot(q.x() - c.x(), q.y() - c.y()), r, r * 3e-4) << t;
        }
    }
}

TEST(Path, ArcTurnsFromXTowardY) {
    Path p;
    p.arc(0, 0, 10, 0, kPi / 2);
    EXPECT_NEAR(p.painterPath().elementAt(0).x, 10, 1e-12);
    EXPECT_NEAR(p.painterPath().elementAt(0).y, 0, 1e-12);
    EXPECT_NEAR(lastPoint(p).x(), 0, 1e-9);
    EXPECT_NEAR(lastPoint(p).y(), 10, 1e-9); // +y is into the band
    expectOnCircle(p, {0, 0}, 10);
}

TEST(Path, ArcSweepsInIncreasingAngle) {
    Path back; // from pi/2 round to 0: three quarters through pi and 3 pi / 2
    back.arc(0, 0, 10, kPi / 2, 0);
    const QRectF b = back.painterPath().boundingRect();
    EXPECT_NEAR(b.left(), -10, 1e-6);
    EXPECT_NEAR(b.top(), -10, 1e-6);
    EXPECT_NEAR(b.right(), 10, 1e-6);
    EXPECT_NEAR(b.bottom(), 10, 1e-6);
    EXPECT_NEAR(lastPoint(back).x(), 10, 1e-9);

    Path full; // any sweep of 2 pi or more is the whole circle
    full.arc(5, 5, 4, 1, 1 + 7);
    EXPECT_NEAR(full.painterPath().boundingRect().width(), 8, 4e-3); // Bézier bulge
    EXPECT_NEAR(lastPoint(full).x(), 5 + 4 * std::cos(1.0), 1e-9);
    expectOnCircle(full, {5, 5}, 4);

    Path half; // the groove's half ellipse: 0 to pi is the half on the +y side
    half.ellipse(0, 0, 20, 6, 0, kPi);
    const QRectF h = half.painterPath().boundingRect();
    EXPECT_NEAR(h.top(), 0, 1e-6);
    EXPECT_NEAR(h.bottom(), 6, 1e-6);
    EXPECT_NEAR(h.width(), 40, 1e-6);
}

TEST(Path, ArcJoinsTheCurrentPointWithALine) {
    Path p;
    p.moveTo(-30, 0);
    p.arc(0, 0, 10, kPi, 2 * kPi);
    const QPainterPath& qp = p.painterPath();
    ASSERT_GE(qp.elementCount(), 3);
    EXPECT_TRUE(qp.elementAt(1).isLineTo());
    EXPECT_NEAR(qp.elementAt(1).x, -10, 1e-9);
    EXPECT_NEAR(lastPoint(p).x(), 10, 1e-9);
    expectOnCircle(p, {0, 0}, 10, 1);
}

TEST(Path, EllipseAngleIsTheParametricAngle) {
    Path p;
    p.ellipse(100, 50, 20, 10, kPi / 4, kPi / 2);
    EXPECT_NEAR(p.painterPath().elementAt(0).x, 100 + 20 * std::cos(kPi / 4), 1e-9);
    EXPECT_NEAR(p.painterPath().elementAt(0).y, 50 + 10 * std::sin(kPi / 4), 1e-9);
    EXPECT_NEAR(lastPoint(p).x(), 100, 1e-9);
    EXPECT_NEAR(lastPoint(p).y(), 60, 1e-9);
}

TEST(Path, ArcToRoundsTheCorner) {
    Path p;
    p.moveTo(0, 0);
    p.arcTo(10, 0, 10, 10, 3);
    const QPainterPath& qp = p.painterPath();
    EXPECT_TRUE(qp.elementAt(1).isLineTo());
    EXPECT_NEAR(qp.elementAt(1).x, 7, 1e-9); // first tangent point
    EXPECT_NEAR(qp.elementAt(1).y, 0, 1e-9);
    EXPECT_NEAR(lastPoint(p).x(), 10, 1e-9); // second tangent point, on the next leg
    EXPECT_NEAR(lastPoint(p).y(), 3, 1e-9);
    for (double t = 0.62; t <= 1.0; t += 0.02) { // past the line (7 of 11.7 units)
        const QPointF q = qp.pointAtPercent(t);
        EXPECT_NEAR(std::hypot(q.x() - 7, q.y() - 3), 3, 3e-3);
    }

    // The groove diamond's corners: an obtuse corner turning the other way. The tangent
    // points lie on both legs, equally far from the corner.
    Path d;
    d.moveTo(0, -10);
    d.arcTo(6.8, 0, 0, 10, 1.8);
    const QPointF corner(6.8, 0);
    const QPointF t1(d.painterPath().elementAt(1).x, d.painterPath().elementAt(1).y);
    const QPointF t2 = lastPoint(d);
    const auto cross = [](QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); };
    EXPECT_NEAR(cross(t1 - corner, QPointF(0, -10) - corner), 0, 1e-9);
    EXPECT_NEAR(cross(t2 - corner, QPointF(0, 10) - corner), 0, 1e-9);
    EXPECT_NEAR(QLineF(corner, t1).length(), QLineF(corner, t2).length(), 1e-9);
    EXPECT_LT(t2.x(), 6.8);

    // Degenerate corners are a straight line to the corner: radius 0, collinear legs.
    Path zero;
    zero.moveTo(0, 0);
    zero.arcTo(10, 0, 20, 5, 0);
    EXPECT_EQ(lastPoint(zero), QPointF(10, 0));
    EXPECT_EQ(zero.painterPath().elementCount(), 2);
    Path straight;
    straight.moveTo(0, 0);
    straight.arcTo(10, 0, 20, 0, 5);
    EXPECT_EQ(lastPoint(straight), QPointF(10, 0));
    EXPECT_EQ(straight.painterPath().elementCount(), 2);
    Path fresh; // no current point: starts at the corner
    fresh.arcTo(4, 4, 8, 0, 2);
    EXPECT_EQ(fresh.painterPath().elementAt(0).x, 4);
}

TEST(Path, SubpathsAndCurrentPoint) {
    Path p;
    p.lineTo(3, 4); // no current point: only starts a sub-path
    EXPECT_EQ(p.painterPath().elementCount(), 1);
    p.lineTo(10, 4);
    p.lineTo(10, 10);
    p.closePath();
    p.lineTo(0, 20); // continues from the closed sub-path's start
    const QPainterPath& qp = p.painterPath();
    const auto n = qp.elementCount();
    EXPECT_TRUE(qp.elementAt(n - 2).isMoveTo());
    EXPECT_EQ(QPointF(qp.elementAt(n - 2).x, qp.elementAt(n - 2).y), QPointF(3, 4));

    Path q;
    q.quadraticCurveTo(5, 0, 10, 10); // starts at the control point
    EXPECT_EQ(QPointF(q.painterPath().elementAt(0).x, q.painterPath().elementAt(0).y),
              QPointF(5, 0));
    q.clear();
    EXPECT_TRUE(q.isEmpty());
}

TEST(Path, IgnoresNonFiniteArgumentsAndNegativeRadii) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Path p;
    p.moveTo(1, 1);
    p.lineTo(nan, 2);
    p.arc(0, 0, -1, 0, 1);
    p.ellipse(0, 0, 2, -1, 0, 1);
    p.arcTo(5, 5, 6, 0, -2);
    p.cubicCurveTo(1, 2, 3, 4, std::numeric_limits<double>::infinity(), 0);
    EXPECT_EQ(p.painterPath().elementCount(), 1);
    EXPECT_EQ(lastPoint(p), QPointF(1, 1));
}

TEST(Path, FillsWithTheNonZeroRule) {
    Path p; // two circles wound the same way: the inner one is no hole
    p.arc(0, 0, 10, 0, 2 * kPi);
    p.moveTo(4, 0);
    p.arc(0, 0, 4, 0, 2 * kPi);
    EXPECT_TRUE(p.painterPath().contains(QPointF(0, 0)));
    p.clear();
    p.moveTo(0, 0);
    p.lineTo(1, 1);
    EXPECT_EQ(p.painterPath().fillRule(), Qt::WindingFill);
}

} // namespace
} // namespace lumatap::render
