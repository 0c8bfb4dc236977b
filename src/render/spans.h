#pragma once

#include "render/gradient.h"

#include <QRect>
#include <QTransform>

#include <array>
#include <cstdint>
#include <vector>

namespace lumatap::render {

class Coverage;

namespace simd {
struct Lookup;
struct Spans;
} // namespace simd

// What a fill paints: a solid colour or a gradient, times a global alpha.
struct Paint {
    float colour[4] = {0, 0, 0, 0}; // premultiplied 0..255, when no gradient
    const Gradient* gradient = nullptr;
    float opacity = 1; // global alpha; the coverage carries it
};

// Blends a shape's coverage in its paint, source-over, into premultiplied ARGB32 pixels, row
// by row: each paint kind has its own loop (simd::Kernels). A colour that
// changes across the shape comes from a table of the gradient, as Qt's does, sized by how
// many device pixels the gradient spans; a gradient that runs straight across is looked up
// once per column, one that runs straight down once per row.
class SpanPainter {
public:
    // `transform` maps the gradient's space to device pixels; `clip` bounds what is touched.
    void paint(std::uint32_t* bits, qsizetype stride, QRect clip, const QTransform& transform,
               const Paint& paint, Coverage& coverage);

private:
    // A colour a column, when the gradient runs straight across.
    void columns(const simd::Spans& spans, const simd::Lookup& lookup, const Gradient::Ramp& ramp);

    std::vector<float> columns_;               // a colour per column, when the gradient runs across
    std::array<float*, 4> channels_{};         // its red, green, blue and alpha, by device x
    std::array<float, 4 * 1024> table_{};      // the current gradient, premultiplied, t from 0 to 1
    std::array<std::uint32_t, 1024> packed_{}; // a radial table_ as pixels, rounded
};

} // namespace lumatap::render
