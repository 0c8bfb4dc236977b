#pragma once
// Every pixel loop of the renderer, once per instruction set (isa.h), behind one table:
// kernels() hands out the loops of the set in use. Each loop is written once, against a
// lane type, in loops.inl; all sets draw the same bits.
//
// Loops that blend in floating point take a row's pixels four at a time, or eight and then
// four; the last few are blended one by one (with a rounding of their own, as they always
// have been), so the same pixels take the same path on every processor.

#include "render/gradient.h"

#include <QTransform>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lumatap::render {
class Coverage;
}

namespace lumatap::render::simd {

// A pixel counts as covered from this coverage on.
inline constexpr float kLeastCover = 1.0f / 1024;

// A shape's spans (SpanPainter): the rows of its coverage blended into `bits`, between
// device columns colFrom and colTo.
struct Spans {
    std::uint32_t* bits;
    qsizetype stride;
    int colFrom;
    int colTo;
    Coverage* coverage;
};

// Where a gradient's colours come from: its table (`size` entries of r, g, b, a,
// premultiplied, and the same as pixels for a radial one), or without one the gradient itself.
struct Lookup {
    const Gradient* gradient;
    const float* table;
    const std::uint32_t* packed;
    int size;

    // The colour at offset t: the nearest entry (a NaN offset reads the first), or the
    // gradient's own.
    void colourAt(double t, float out[4]) const {
        if (table == nullptr) {
            gradient->premultipliedAt(t, out);
            return;
        }
        const double at = t * (size - 1) + 0.5;
        const std::size_t entry =
            at > 0 ? static_cast<std::size_t>(std::min(at, double(size - 1))) : 0;
        std::copy_n(table + 4 * entry, 4, out);
    }
};

// A disc's edge pixels (see Coverage): pixel i of the run lies dx0 + i from the centre
// across and dy down.
struct DiscEdge {
    float dx0;
    float dy;
    float r;
    float bulge; // 1 / (24 r)
    float opacity;
};

// One scratch row scaled up k times across target columns [x0, x1) into `out` (see
// ScaledCompositor): scratch pixel i is centred on target x (i - originX + 0.5) k.
struct ScaleRow {
    const std::uint32_t* row;
    int first; // the first and last scratch pixels that hold anything
    int last;
    int k;
    int originX;
    int x0;
    int x1;
    const int* phase;          // per target pixel between two centres: the right one's share of 256
    const std::uint16_t* left; // the same shares per channel, four target pixels at a time
    const std::uint16_t* right; // (k >= 4), and the left ones
    std::uint32_t* out;
};

// The four lines a blur pass works on side by side (see GaussianBlur): rows[0..count) of the
// buffer, or `count` neighbouring columns from `top` down.
struct BlurLines {
    bool columns;
    int count;
    std::uint32_t* rows[4];
    std::uint32_t* top;
    qsizetype stride;
};

// How a blur pass goes (GaussianBlur plans it) and its line buffers: 16 values a position,
// four lines of four channels, 16-byte aligned, as long as the longest line and its margins.
struct BlurPlan {
    bool direct;       // the Gaussian's own taps, else three box passes
    int reach;         // how far the blur spreads content, pixels
    int margin;        // positions each box buffer keeps before and after a line
    const float* taps; // direct: taps[t + reach] weighs offset t
    int boxSize[3];    // box pass k averages boxSize[k] inputs from boxLeft[k] before
    int boxLeft[3];
    bool normalise[3]; // box pass k rounds its sums times factor[k]
    float factor[3];
    float outScale; // the last sums times this are the result
    std::int32_t* a;
    std::int32_t* b;
    float* f;
    int* lit; // one a position, and one more
};

struct Kernels {
    // Spans, a loop over a shape's rows for each kind of paint: one colour (premultiplied
    // 0..255); a linear gradient that changes only down (a colour a row), only across (a
    // colour a column: channels[c][x]), or both ways; a radial gradient, `toUser` mapping
    // device pixels back to the gradient's space.
    void (*solidSpans)(const Spans& spans, const float colour[4]);
    void (*rowSpans)(const Spans& spans, const Gradient& gradient, const Gradient::Ramp& ramp);
    void (*columnSpans)(const Spans& spans, const float* const channels[4]);
    void (*linearSpans)(const Spans& spans, const Lookup& lookup, const Gradient::Ramp& ramp);
    void (*radialSpans)(const Spans& spans, const Lookup& lookup, const QTransform& toUser);
    // A gradient table's entries as pixels, rounded as a span rounds a wholly covered pixel.
    void (*packTable)(const float* table, int n, std::uint32_t* out);

    // Coverage: a row's running sum of area deltas over [i, end), times the opacity, into
    // `cover`, zeroing the deltas.
    void (*sumRow)(float* acc, float* cover, int i, int end, float opacity);
    // A disc's edge coverage for n pixels, in whole groups of lanes: up to seven past n are
    // written too.
    void (*discEdge)(const DiscEdge& edge, float* cover, int n);

    // Compositing (whole integers): w pixels of `src` over `dst`, clearing `src`.
    void (*overAndClear)(std::uint32_t* dst, std::uint32_t* src, int w);
    // The first pixel in [from, to) that holds anything; `to` if none does.
    int (*nextLit)(const std::uint32_t* row, int from, int to);
    void (*scaleRow)(const ScaleRow& job);
    // d over (r0 wa + r1 wb) / 256 across [x, x1).
    void (*blendScaledRow)(std::uint32_t* d, const std::uint32_t* r0, const std::uint32_t* r1,
                           int x, int x1, int wa, int wb);

    // Soft shapes: a rectangle's row [from, to), the products of a row's and each column's
    // channels (across[c n + i] for column from + i); a disc's row [x, right] from its profile
    // (`steps` entries a pixel, `last` the last one read).
    void (*softRow)(std::uint32_t* dst, int from, int to, const float* across, std::size_t n,
                    const float down[4]);
    void (*softDiscRow)(std::uint32_t* dst, int x, int right, float cx, float dy2, float steps,
                        float last, const float* table, const float colour[4]);

    // Blur: four lines blurred along their length, content in [c0, c1), the result into
    // [o0, o1), transparent where the blur does not reach.
    void (*blurLines)(const BlurPlan& plan, const BlurLines& lines, int c0, int c1, int o0, int o1);
};

const Kernels& kernels();

} // namespace lumatap::render::simd
