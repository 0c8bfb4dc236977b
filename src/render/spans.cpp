#include "render/spans.h"

#include "render/coverage.h"
#include "render/pixel.h"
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
// Under a radial gradient a row's run is widened to whole groups of this many pixels where
// the box allows: the widest loops then take it all, with no tail of pixels each costing a
// square root and a look-up. (Narrow runs in one colour would only gain work: the
// equalizer's bars.)
constexpr int kRadialGroup = 8;

// The table entry nearest a gradient offset; a NaN offset reads the first.
inline std::size_t tableIndex(double t, int size) {
    const double at = t * (size - 1) + 0.5;
    return at > 0 ? static_cast<std::size_t>(std::min(at, double(size - 1))) : 0;
}

// Calls row(y, dst, cover, x0, x1) for each row of the shape that holds coverage inside the
// clip: dst and cover indexed by device column.
template <typename Row>
void eachRow(std::uint32_t* bits, qsizetype stride, int colFrom, int colTo, Coverage& coverage,
             int group, Row row) {
    const float* cover = coverage.cover() - coverage.left();
    for (int r = 0; r < coverage.height(); ++r) {
        int lo = 0;
        int end = 0;
        if (!coverage.row(r, lo, end)) {
            continue;
        }
        if (group > 1) {
            coverage.widen(lo, end, group);
        }
        const int y = coverage.top() + r;
        row(y, bits + y * stride, cover, std::max(colFrom, coverage.left() + lo),
            std::min(colTo, coverage.left() + end));
    }
}

} // namespace

struct SpanPainter::Rows {
    std::uint32_t* bits;
    qsizetype stride;
    int colFrom; // the device columns inside both the clip and the shape's box
    int colTo;
    const simd::Kernels& k;
};

void SpanPainter::paint(std::uint32_t* bits, qsizetype stride, QRect clip,
                        const QTransform& transform, const Paint& paint, Coverage& coverage) {
    if (coverage.height() <= 0) {
        return;
    }
    const Rows rows{bits, stride, std::max(clip.left(), coverage.left()),
                    std::min(clip.right() + 1, coverage.left() + coverage.width()),
                    simd::kernels()};
    if (paint.gradient == nullptr) {
        solid(rows, paint, coverage);
        return;
    }
    // Gradient offset at a device pixel centre: t = gx x + gy y + g0 along a linear one;
    // the distance from the centre over the radius, in user space, for a radial one.
    const bool radial = !paint.gradient->isLinear();
    Gradient::Ramp ramp;
    if (!radial) {
        ramp = paint.gradient->deviceRamp(transform).value_or(Gradient::Ramp{});
    }
    if (!radial && !(std::abs(ramp.gx) * coverage.width() > 1e-4)) {
        alongRows(rows, paint, ramp, coverage);
        return;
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
    const bool table = lookups >= std::size_t(tableSize) / 2;
    if (table) {
        paint.gradient->premultipliedTable(table_.data(), tableSize);
        if (radial) {
            rows.k.packTable(table_.data(), tableSize, packed_.data());
        }
    }
    if (radial) {
        this->radial(rows, paint, transform, table, tableSize, coverage);
    } else if (perColumn) {
        columns(rows, paint, ramp, table, tableSize, coverage);
    } else {
        linear(rows, paint, ramp, table, tableSize, coverage);
    }
}

void SpanPainter::colourAt(const Paint& paint, bool table, int tableSize, double t,
                           float out[4]) const {
    if (table) {
        std::copy_n(table_.data() + 4 * tableIndex(t, tableSize), 4, out);
    } else {
        paint.gradient->premultipliedAt(t, out);
    }
}

// One colour for the whole shape.
void SpanPainter::solid(const Rows& rows, const Paint& paint, Coverage& coverage) {
    eachRow(rows.bits, rows.stride, rows.colFrom, rows.colTo, coverage, 1,
            [&](int, std::uint32_t* dst, const float* cover, int x0, int x1) {
                int x = rows.k.solidRun(dst, cover, x0, x1, paint.colour);
                for (; x < x1; ++x) {
                    if (cover[x] >= simd::kLeastCover) {
                        dst[x] = blendColour(dst[x], paint.colour, cover[x]);
                    }
                }
            });
}

// A gradient that only runs down: one colour a row.
void SpanPainter::alongRows(const Rows& rows, const Paint& paint, const Gradient::Ramp& ramp,
                            Coverage& coverage) {
    eachRow(rows.bits, rows.stride, rows.colFrom, rows.colTo, coverage, 1,
            [&](int y, std::uint32_t* dst, const float* cover, int x0, int x1) {
                float colour[4];
                paint.gradient->premultipliedAt(
                    ramp.gy * (y + 0.5) + ramp.g0 + ramp.gx * (x0 + 0.5), colour);
                int x = rows.k.solidRun(dst, cover, x0, x1, colour);
                for (; x < x1; ++x) {
                    if (cover[x] >= simd::kLeastCover) {
                        dst[x] = blendColour(dst[x], colour, cover[x]);
                    }
                }
            });
}

// A linear gradient that only runs across: one colour a column.
void SpanPainter::columns(const Rows& rows, const Paint& paint, const Gradient::Ramp& ramp,
                          bool table, int tableSize, Coverage& coverage) {
    // Lanes of red, green, blue and alpha, each indexed by device x.
    std::array<float*, 4> across{};
    if (rows.colFrom < rows.colTo) {
        const auto n = static_cast<std::size_t>(coverage.width());
        columns_.resize(4 * n);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            across[ch] = columns_.data() + ch * n - coverage.left();
        }
        // Through the middle row: along it the colour changes by less than 1e-4.
        const double t0 = ramp.gy * (coverage.top() + 0.5 * coverage.height()) + ramp.g0;
        for (int x = rows.colFrom; x < rows.colTo; ++x) {
            float colour[4];
            colourAt(paint, table, tableSize, t0 + ramp.gx * (x + 0.5), colour);
            for (std::size_t ch = 0; ch < 4; ++ch) {
                across[ch][x] = colour[ch];
            }
        }
    }
    eachRow(rows.bits, rows.stride, rows.colFrom, rows.colTo, coverage, 1,
            [&](int, std::uint32_t* dst, const float* cover, int x0, int x1) {
                int x = rows.k.columnRun(dst, cover, x0, x1, across.data());
                for (; x < x1; ++x) {
                    if (cover[x] >= simd::kLeastCover) {
                        const float c[4] = {across[0][x], across[1][x], across[2][x], across[3][x]};
                        dst[x] = blendColour(dst[x], c, cover[x]);
                    }
                }
            });
}

// A linear gradient that runs across and down: a colour a pixel.
void SpanPainter::linear(const Rows& rows, const Paint& paint, const Gradient::Ramp& ramp,
                         bool table, int tableSize, Coverage& coverage) {
    const auto last = static_cast<float>(tableSize - 1);
    eachRow(rows.bits, rows.stride, rows.colFrom, rows.colTo, coverage, 1,
            [&](int y, std::uint32_t* dst, const float* cover, int x0, int x1) {
                double t = ramp.gy * (y + 0.5) + ramp.g0 + ramp.gx * (x0 + 0.5);
                int x = x0;
                if (table) {
                    x = rows.k.linearRun(dst, cover, x, x1, t, ramp.gx, table_.data(), last);
                }
                for (; x < x1; ++x, t += ramp.gx) {
                    if (cover[x] >= simd::kLeastCover) {
                        float colour[4];
                        colourAt(paint, table, tableSize, t, colour);
                        dst[x] = blendColour(dst[x], colour, cover[x]);
                    }
                }
            });
}

// A radial gradient: the distance from the centre in user space, stepped along each row.
void SpanPainter::radial(const Rows& rows, const Paint& paint, const QTransform& transform,
                         bool table, int tableSize, Coverage& coverage) {
    const QTransform toUser = transform.inverted();
    const QPointF c = paint.gradient->start();
    const double radius = paint.gradient->radius();
    const auto last = static_cast<float>(tableSize - 1);
    eachRow(rows.bits, rows.stride, rows.colFrom, rows.colTo, coverage, kRadialGroup,
            [&](int y, std::uint32_t* dst, const float* cover, int x0, int x1) {
                const QPointF u0 = toUser.map(QPointF(x0 + 0.5, y + 0.5)) - c;
                simd::RadialRun run{u0.x(),
                                    u0.y(),
                                    toUser.m11(),
                                    toUser.m12(),
                                    static_cast<float>(1 / radius),
                                    table_.data(),
                                    packed_.data(),
                                    last};
                int x = x0;
                if (table) {
                    x = rows.k.radialRun(dst, cover, x, x1, run);
                }
                for (; x < x1; ++x, run.ux += run.sx, run.uy += run.sy) {
                    if (cover[x] >= simd::kLeastCover) {
                        float colour[4];
                        colourAt(paint, table, tableSize,
                                 std::sqrt(run.ux * run.ux + run.uy * run.uy) / radius, colour);
                        dst[x] = blendColour(dst[x], colour, cover[x]);
                    }
                }
            });
}

} // namespace lumatap::render
