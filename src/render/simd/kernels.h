#pragma once
// Every pixel loop of the renderer, once per instruction set (isa.h), behind one table:
// kernels() hands out the loops of the set in use. Each loop is written once, against a
// lane type, in loops.inl; all sets draw the same bits.
//
// Loops that blend in floating point stop where fewer pixels are left than four and return
// there: their callers blend the last few one by one (as they always have, with a rounding
// of their own), so the same pixels take the same path on every processor. Loops in whole
// integers finish their rows themselves.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace lumatap::render::simd {

// A pixel counts as covered from this coverage on.
inline constexpr float kLeastCover = 1.0f / 1024;

// A radial gradient's run: (ux, uy) the user-space offset of the first pixel from the
// centre, stepped by (sx, sy) a pixel and left where the loop stopped; `inv` one over the
// radius; the gradient's table (`last` + 1 entries of r, g, b, a) and the same as pixels.
struct RadialRun {
    double ux;
    double uy;
    double sx;
    double sy;
    float inv;
    const float* table;
    const std::uint32_t* packed;
    float last;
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
    // Spans: the covered pixels of a row blended from x towards x1, `cover` indexed by
    // device column as `dst` is: in one colour (premultiplied 0..255), in one colour a
    // column, along a linear gradient's table (offset t at x, gx a pixel), along a radial one.
    int (*solidRun)(std::uint32_t* dst, const float* cover, int x, int x1, const float colour[4]);
    int (*columnRun)(std::uint32_t* dst, const float* cover, int x, int x1,
                     const float* const channels[4]);
    int (*linearRun)(std::uint32_t* dst, const float* cover, int x, int x1, double& t, double gx,
                     const float* table, float last);
    int (*radialRun)(std::uint32_t* dst, const float* cover, int x, int x1, RadialRun& run);
    // A gradient table's entries as pixels, rounded as a span rounds a wholly covered pixel.
    void (*packTable)(const float* table, int n, std::uint32_t* out);

    // Coverage: a row's running sum of area deltas from i towards end, times the opacity,
    // into `cover`, zeroing the deltas; `sum` what the sum has reached where it stopped.
    int (*sumRun)(float* acc, float* cover, int i, int end, float opacity, float& sum);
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

    // Soft shapes: a rectangle's row, the products of a row's and each column's channels
    // (across[c n + i] for column from + i); a disc's row from its profile.
    int (*softRun)(std::uint32_t* dst, int x, int to, int from, const float* across, std::size_t n,
                   const float down[4]);
    int (*softDiscRun)(std::uint32_t* dst, int x, int right, float cx, float dy2, float steps,
                       float last, const float* table, const float colour[4]);

    // Blur: four lines blurred along their length, content in [c0, c1), the result into
    // [o0, o1), transparent where the blur does not reach.
    void (*blurLines)(const BlurPlan& plan, const BlurLines& lines, int c0, int c1, int o0, int o1);
};

const Kernels& kernels();

} // namespace lumatap::render::simd
