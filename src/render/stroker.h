#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <cstddef>
#include <vector>

namespace lumatap::render {

// The outline of a stroke as polygons for a non-zero fill: both sides of each flattened
// sub-path offset by half the line width, a mitre (or, beyond the limit, a bevel) on the
// outer side of each join, the two offset edges cut at their crossing on the inner side,
// and half discs for round caps. An open line is one polygon round both sides; a closed one
// is its two sides in opposite turns, a ring. Few parts of the outline overlap, which
// matters to an area-summing filler: overlaps would show as brighter edge pixels.
//
// The outline is built in user space, where the line width is measured, and then mapped
// to device space, so any affine transform stretches the stroke as a canvas does. A sub-path
// that ends where it starts is closed: it joins there instead of taking caps.
class Stroker {
public:
    struct Style {
        qreal width = 1;
        bool roundCap = false;
        qreal miterLimit = 10;
    };

    // Replaces `points` and `ends` (the index one past each polygon's last point) with the
    // outline of `path` stroked with `style`, in device space.
    void stroke(const QPainterPath& path, const QTransform& transform, const Style& style,
                std::vector<QPointF>& points, std::vector<std::size_t>& ends);

private:
    void flatten(const QPainterPath& path, qreal tolerance);
    void strokeLine(std::size_t begin, std::size_t end, const Style& style);
    // Maps an outline to device space and adds it as one polygon.
    void emit(const std::vector<QPointF>& outline, bool reversed);

    std::vector<QPointF> line_; // flattened sub-paths, user space
    std::vector<std::size_t> lineEnds_;
    std::vector<QPointF> left_; // the two sides of the sub-path being stroked
    std::vector<QPointF> right_;
    std::vector<QPointF>* points_ = nullptr;
    std::vector<std::size_t>* ends_ = nullptr;
    QTransform transform_;
    qreal tolerance_ = 0.05;
};

} // namespace lumatap::render
