#include "render/filler.h"

#include "render/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumatap::render {

namespace {

// Discs of at least this radius (device pixels) are covered from the distance to their
// centre; smaller ones as polygons.
constexpr double kDiscFrom = 2.5;

} // namespace

void PathFiller::flatten(const QPainterPath& path, const QTransform& transform) {
    points_.clear();
    ends_.clear();
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (!points_.empty() && (ends_.empty() || ends_.back() != points_.size())) {
                ends_.push_back(points_.size());
            }
            points_.push_back(transform.map(QPointF(e.x, e.y)));
        } else if (e.isLineTo()) {
            points_.push_back(transform.map(QPointF(e.x, e.y)));
        } else if (e.isCurveTo() && i + 2 < n && !points_.empty()) {
            const QPointF p0 = points_.back();
            const QPointF c1 = transform.map(QPointF(e.x, e.y));
            const QPointF c2 =
                transform.map(QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y));
            const QPointF p3 =
                transform.map(QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y));
            i += 2;
            flattenCubic(p0, c1, c2, p3, kFlatness, [this](QPointF p) { points_.push_back(p); });
        }
    }
    if (!points_.empty() && (ends_.empty() || ends_.back() != points_.size())) {
        ends_.push_back(points_.size());
    }
}

bool PathFiller::fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QPainterPath& path,
                      const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    flatten(path, transform);
    return paintPolygons(bits, stride, clip, transform, paint);
}

bool PathFiller::fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QRectF& rect,
                      const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    if (transform.type() <= QTransform::TxScale) {
        return paintCoverage(coverage_.rectangle(clip, transform.mapRect(rect), paint.opacity),
                             bits, stride, clip, transform, paint);
    }
    points_.clear();
    ends_.clear();
    points_.push_back(transform.map(rect.topLeft()));
    points_.push_back(transform.map(rect.topRight()));
    points_.push_back(transform.map(rect.bottomRight()));
    points_.push_back(transform.map(rect.bottomLeft()));
    ends_.push_back(4);
    return paintPolygons(bits, stride, clip, transform, paint);
}

bool PathFiller::fillCircle(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre,
                            qreal radius, const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    const double m11 = transform.m11();
    const double m12 = transform.m12();
    const double m21 = transform.m21();
    const double m22 = transform.m22();
    // The longer image of the two unit axes bounds the device radius.
    const double deviceRadius = radius * std::max(length(m11, m12), length(m21, m22));
    if (!(deviceRadius > 0) || !std::isfinite(deviceRadius)) {
        return false;
    }
    // Still round on the device (a uniform scale, turned or mirrored) and not too small
    // for its edge to pass for straight across a pixel: covered from the distance alone.
    const double len = length(m11, m12);
    if (deviceRadius >= kDiscFrom && std::abs(m11 * m21 + m12 * m22) <= 1e-9 * len * len &&
        std::abs(length(m21, m22) - len) <= 1e-9 * len) {
        return paintCoverage(
            coverage_.disc(clip, transform.map(centre), deviceRadius, paint.opacity), bits, stride,
            clip, transform, paint);
    }
    // n sides stray R (1 - cos(pi / n)) from the circle at most.
    const double gap = 1 - kFlatness / deviceRadius;
    const double want = gap > -1 ? std::ceil(std::numbers::pi / std::acos(gap)) : 8;
    const int n = std::clamp(static_cast<int>(want), 8, 4 * kMaxCurveSegments);
    const double step = 2 * std::numbers::pi / n;
    const double cs = std::cos(step);
    const double sn = std::sin(step);
    // Vertices a little outside the circle, so that the polygon's area is the circle's.
    const double r = radius * std::sqrt(step / sn);
    points_.clear();
    ends_.clear();
    double c = 1;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const double ux = centre.x() + r * c;
        const double uy = centre.y() + r * s;
        points_.emplace_back(m11 * ux + m21 * uy + transform.dx(),
                             m12 * ux + m22 * uy + transform.dy());
        const double next = c * cs - s * sn;
        s = s * cs + c * sn;
        c = next;
    }
    ends_.push_back(points_.size());
    return paintPolygons(bits, stride, clip, transform, paint);
}

bool PathFiller::fill(std::uint32_t* bits, qsizetype stride, QRect clip,
                      const std::vector<QPointF>& points, const std::vector<std::size_t>& ends,
                      const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    points_.assign(points.begin(), points.end());
    ends_.assign(ends.begin(), ends.end());
    return paintPolygons(bits, stride, clip, transform, paint);
}

bool PathFiller::paintPolygons(std::uint32_t* bits, qsizetype stride, QRect clip,
                               const QTransform& transform, const Paint& paint) {
    return paintCoverage(coverage_.polygons(clip, points_, ends_, paint.opacity), bits, stride,
                         clip, transform, paint);
}

bool PathFiller::paintCoverage(bool fits, std::uint32_t* bits, qsizetype stride, QRect clip,
                               const QTransform& transform, const Paint& paint) {
    if (!fits) {
        return false;
    }
    spans_.paint(bits, stride, clip, transform, paint, coverage_);
    return true;
}

} // namespace lumatap::render
