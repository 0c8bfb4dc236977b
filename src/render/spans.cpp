#include "render/spans.h"

#include "render/coverage.h"
#include "render/simd/kernels.h"

#include <algorithm>
#include <cmath>

namespace lumatap::render {

namespace {

// Gradient tables: at most this many entries, and at least eight per device pixel the
// gradient spans (a sixteenth of a pixel's change of colour at most), 64 at the least.
constexpr int kTableSize = 1024;
constexpr int kTableMin = 64;
constexpr double kTablePerPixel = 8;

} // namespace

void SpanPainter::paint(std::uint32_t* bits, qsizetype stride, QRect clip,
                        const QTransform& transform, const Paint& paint, Coverage& coverage) {
    if (coverage.height() <= 0) {
        return;
    }
    const simd::Kernels& k = simd::kernels();
    const simd::Spans spans{bits, stride, std::max(clip.left(), coverage.left()),
                            std::min(clip.right() + 1, coverage.left() + coverage.width()),
                            &coverage};
    if (paint.gradient == nullptr) {
        k.solidSpans(spans, paint.colour);
        return;
    }
    // Gradient offset at a device pixel centre: t = gx x + gy y + g0 along a linear one;
    // the distance from the centre over the radius, in user space, for a radial one.
    const bool radial = !paint.gradient->isLinear();
    Gradient::Ramp ramp;
    if (!radial) {
        ramp = paint.gradient->deviceRamp(transform).value_or(Gradient::Ramp{});
        if (!(std::abs(ramp.gx) * coverage.width() > 1e-4)) {
            k.rowSpans(spans, *paint.gradient, ramp);
            return;
        }
    }
    // A shape with fewer pixels than half the table asks the gradient itself.
    int tableSize = kTableSize;
    const double across =
        radial ? paint.gradient->radius() * std::sqrt(std::abs(transform.determinant()))
               : 1 / std::hypot(ramp.gx, ramp.gy);
    const double want = std::ceil(kTablePerPixel * across) + 2;
    if (std::isfinite(want)) {
        tableSize = static_cast<int>(std::clamp(want, double(kTableMin), double(kTableSize)));
    }
    // A gradient that runs across only has one colour per column: worked out once, not per row.
    const bool perColumn = !radial && std::abs(ramp.gy) * (coverage.height() + 1) <= 1e-4;
    const std::size_t lookups = static_cast<std::size_t>(coverage.width()) *
                                static_cast<std::size_t>(perColumn ? 1 : coverage.height());
    simd::Lookup lookup{paint.gradient, nullptr, packed_.data(), tableSize};
    if (lookups >= std::size_t(tableSize) / 2) {
        paint.gradient->premultipliedTable(table_.data(), tableSize);
        lookup.table = table_.data();
        if (radial) {
            k.packTable(table_.data(), tableSize, packed_.data());
        }
    }
    if (radial) {
        k.radialSpans(spans, lookup, transform.inverted());
    } else if (perColumn) {
        columns(spans, lookup, ramp);
        k.columnSpans(spans, channels_.data());
    } else {
        k.linearSpans(spans, lookup, ramp);
    }
}

void SpanPainter::columns(const simd::Spans& spans, const simd::Lookup& lookup,
                          const Gradient::Ramp& ramp) {
    // Lanes of red, green, blue and alpha, each indexed by device x.
    const Coverage& coverage = *spans.coverage;
    if (spans.colFrom >= spans.colTo) {
        return;
    }
    const auto n = static_cast<std::size_t>(coverage.width());
    columns_.resize(4 * n);
    for (std::size_t ch = 0; ch < 4; ++ch) {
        channels_[ch] = columns_.data() + ch * n - coverage.left();
    }
    // Through the middle row: along it the colour changes by less than 1e-4.
    const double t0 = ramp.gy * (coverage.top() + 0.5 * coverage.height()) + ramp.g0;
    for (int x = spans.colFrom; x < spans.colTo; ++x) {
        float colour[4];
        lookup.colourAt(t0 + ramp.gx * (x + 0.5), colour);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            channels_[ch][x] = colour[ch];
        }
    }
}

} // namespace lumatap::render
