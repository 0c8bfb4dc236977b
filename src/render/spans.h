#pragma once

#include "render/gradient.h"

#include <QRect>
#include <QTransform>

#include <array>
#include <cstdint>
#include <vector>

namespace lumatap::render {

class Coverage;

// What a fill paints: a solid colour or a gradient, times a global alpha.
struct Paint {
    float colour[4] = {0, 0, 0, 0}; // premultiplied 0..255, when no gradient
    const Gradient* gradient = nullptr;
    float opacity = 1; // global alpha; the coverage carries it
};

// Blends a shape's coverage in its paint, source-over, into premultiplied ARGB32 pixels, row
// by row: the spans of each paint kind have their own loop (simd::Kernels). A colour that
// changes across the shape comes from a table of the gradient, as Qt's does, sized by how
// many device pixels the gradient spans; a gradient that runs straight across is looked up
// once per column, one that runs straight down once per row.
class SpanPainter {
public:
    // `transform` maps the gradient's space to device pixels; `clip` bounds what is touched.
    void paint(std::uint32_t* bits, qsizetype stride, QRect clip, const QTransform& transform,
               const Paint& paint, Coverage& coverage);

private:
    struct Rows; // the rows and columns a paint covers
    void solid(const Rows& rows, const Paint& paint, Coverage& coverage);
    void alongRows(const Rows& rows, const Paint& paint, const Gradient::Ramp& ramp,
                   Coverage& coverage);
    void columns(const Rows& rows, const Paint& paint, const Gradient::Ramp& ramp, bool table,
                 int tableSize, Coverage& coverage);
    void linear(const Rows& rows, const Paint& paint, const Gradient::Ramp& ramp, bool table,
                int tableSize, Coverage& coverage);
    void radial(const Rows& rows, const Paint& paint, const QTransform& transform, bool table,
                int tableSize, Coverage& coverage);
    void colourAt(const Paint& paint, bool table, int tableSize, double t, float out[4]) const;

    std::vector<float> columns_;               // a colour per column, when the gradient runs across
    std::array<float, 4 * 1024> table_{};      // the current gradient, premultiplied, t from 0 to 1
    std::array<std::uint32_t, 1024> packed_{}; // a radial table_ as pixels, rounded
};

} // namespace lumatap::render
