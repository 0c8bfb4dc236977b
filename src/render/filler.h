#pragma once

#include "render/coverage.h"
#include "render/spans.h"

#include <QPainterPath>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <vector>

namespace lumatap::render {

// Anti-aliased fills written straight into premultiplied ARGB32 pixels, source-over, with a
// solid colour or a gradient: each shape becomes its device-space outline, the outline its
// coverage (Coverage) and the coverage spans in the paint (SpanPainter). One pass over the
// shape's bounding box, no span lists and no colour tables for solid fills, so the hundreds
// of small fills of a frame cost little more than their pixels.
class PathFiller {
public:
    using Paint = render::Paint;

    // Fills `path` mapped by `transform` (affine) into `bits`, touching only `clip`. False,
    // with nothing drawn, when the shape is not one this can fill (a bounding box far wider
    // than the clip, coordinates not finite, a transform that is not affine).
    bool fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QPainterPath& path,
              const QTransform& transform, const Paint& paint);
    bool fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QRectF& rect,
              const QTransform& transform, const Paint& paint);
    // A circle of `radius` about `centre` (user space) mapped by `transform`: a round disc
    // when it stays round and is not too small, else a polygon whose sides stray less from
    // the curve than a flattened path's do, holding the same area.
    bool fillCircle(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre, qreal radius,
                    const QTransform& transform, const Paint& paint);
    // Polygons already in device space (`ends`: one past each one's last point), such as a
    // stroke's outline; `transform` only places the gradient.
    bool fill(std::uint32_t* bits, qsizetype stride, QRect clip, const std::vector<QPointF>& points,
              const std::vector<std::size_t>& ends, const QTransform& transform,
              const Paint& paint);

private:
    bool paintPolygons(std::uint32_t* bits, qsizetype stride, QRect clip,
                       const QTransform& transform, const Paint& paint);
    // What coverage_ holds, painted, when the shape fit it (`fits`).
    bool paintCoverage(bool fits, std::uint32_t* bits, qsizetype stride, QRect clip,
                       const QTransform& transform, const Paint& paint);
    void flatten(const QPainterPath& path, const QTransform& transform);

    std::vector<QPointF> points_; // device space, sub-paths one after another
    std::vector<std::size_t> ends_;
    Coverage coverage_;
    SpanPainter spans_;
};

} // namespace lumatap::render
