#pragma once

#include "render/gradient.h"

#include <QPainterPath>
#include <QRect>
#include <QTransform>

#include <array>
#include <cstdint>
#include <vector>

namespace lumatap::render {

// Anti-aliased path fills written straight into premultiplied ARGB32 pixels, source-over,
// with a solid colour or a gradient. Coverage is the exact area of each pixel inside
// the outline (the measure Qt's raster engine uses too), accumulated from the outline's
// signed edges: one pass over the shape's bounding box, no span lists and no colour tables,
// so the hundreds of small fills of a frame cost little more than their pixels. The
// non-zero rule holds inside shapes; where edges of overlapping sub-paths share a pixel
// the coverage is their combined area, capped at 1.
class PathFiller {
public:
    struct Paint {
        float colour[4] = {0, 0, 0, 0}; // premultiplied 0..255, when no gradient
        const Gradient* gradient = nullptr;
        float opacity = 1; // global alpha
    };

    // Fills `path` mapped by `transform` (affine) into `bits`, touching only `clip`. False,
    // with nothing drawn, when the shape is not one this can fill (a bounding box far wider
    // than the clip, coordinates not finite, a transform that is not affine).
    bool fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QPainterPath& path,
              const QTransform& transform, const Paint& paint);
    bool fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QRectF& rect,
              const QTransform& transform, const Paint& paint);
    // A circle of `radius` about `centre` (user space) mapped by `transform`: a polygon
    // whose sides stray less from the curve than a flattened path's do, holding the same area.
    bool fillCircle(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre, qreal radius,
                    const QTransform& transform, const Paint& paint);
    // Polygons already in device space (`ends`: one past each one's last point), such as a
    // stroke's outline; `transform` only places the gradient.
    bool fill(std::uint32_t* bits, qsizetype stride, QRect clip, const std::vector<QPointF>& points,
              const std::vector<std::size_t>& ends, const QTransform& transform,
              const Paint& paint);

private:
    void flatten(const QPainterPath& path, const QTransform& transform);
    // fillCircle's disc, centre and radius in device pixels.
    bool fillDisc(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre, double radius,
                  const QTransform& transform, const Paint& paint);
    bool rasterise(std::uint32_t* bits, qsizetype stride, QRect clip, const QTransform& transform,
                   const Paint& paint);
    // A rectangle whose device edges are axis-aligned: its coverage is the product of a
    // column's and a row's share, with no edges to accumulate.
    bool fillAxisAligned(std::uint32_t* bits, qsizetype stride, QRect clip, QRectF device,
                         const QTransform& transform, const Paint& paint);
    // Blends rows [rowFrom, rowFrom + height_) of the shape in the paint; coverRow(r, lo,
    // end) writes row r's coverage (times the global alpha) to cover_[lo, end), indexed
    // from device column `left`, or returns false when the row holds nothing.
    template <typename CoverRow>
    bool paintRows(std::uint32_t* bits, qsizetype stride, QRect clip, const QTransform& transform,
                   const Paint& paint, int left, int rowFrom, CoverRow coverRow);
    void addLine(float x0, float y0, float x1, float y1);
    struct Span {
        int lo;
        int hi;
    };
    inline void sumRow(int r, Span touched, float opacity, int& lo, int& spanEnd);

    std::vector<QPointF> points_; // device space, sub-paths one after another
    std::vector<std::size_t> ends_;
    struct Vertical {
        int x;       // the cell it splits, buffer coordinates
        float right; // the share of that cell right of it
        float y0;
        float y1;  // y0 < y1
        float dir; // +1 downwards
    };
    std::vector<Vertical> verticals_; // vertical edges added row by row as the rows are summed
    std::vector<std::uint8_t> rowKind_;
    std::vector<float> acc_;                   // signed area deltas, zero between uses
    std::vector<Span> spans_;                  // per row, the cells the edges touched
    std::vector<float> cover_;                 // one row's coverage times the global alpha
    std::vector<float> across_;                // an axis-aligned rectangle's share per column
    std::vector<float> columns_;               // a colour per column, when the gradient runs across
    std::array<float, 4 * 1024> table_{};      // the current gradient, premultiplied, t from 0 to 1
    std::array<std::uint32_t, 1024> packed_{}; // a radial table_ as pixels, rounded
    int width_ = 0;
    int height_ = 0;
};

} // namespace lumatap::render
