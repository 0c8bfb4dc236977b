#pragma once

#include "render/simd/kernels.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumatap::render {

// How much of each device pixel a shape covers, row by row, times a global alpha: the exact
// area inside the outline (the measure Qt's raster engine uses too). Polygons are summed from
// their signed edges in one pass over their bounding box, with no span lists; where edges of
// overlapping sub-paths share a pixel the coverage is their combined area, capped at 1 (the
// non-zero rule inside shapes). A round disc is covered from each pixel's distance to its
// centre, a rectangle along the axes as the product of a column's and a row's share.
//
// Set a shape up, then ask for its rows in order, each once; the buffers are reused from
// shape to shape and only grow.
class Coverage {
public:
    // Each is false, with no rows, when the shape is not one this can cover: coordinates not
    // finite, or (polygons) a bounding box far wider than the clip. Only what lies inside
    // `clip` counts; a shape outside it has no rows.
    bool polygons(QRect clip, const std::vector<QPointF>& points,
                  const std::vector<std::size_t>& ends, float opacity);
    bool disc(QRect clip, QPointF centre, double radius, float opacity);
    bool rectangle(QRect clip, QRectF device, float opacity);

    // The box whose rows and columns the coverage is indexed by, device pixels.
    int left() const { return left_; }
    int top() const { return top_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Row r (from top()) into cover()[lo, end), indexed from left(); false when the row
    // holds nothing. A row's run may reach past its last covered pixel, with coverage 0.
    // Inline, as the rows of each kind are (below): a row of a bar's body costs the span
    // loops little more than its pixels.
    bool row(int r, int& lo, int& end);
    const float* cover() const { return cover_.data(); }
    // Widens a row's run to whole groups of `group` pixels where the box allows; the pixels
    // added have no coverage.
    void widen(int& lo, int& end, int group);

private:
    enum class Kind { Polygons, PolygonsAndVerticals, Disc, Rectangle };
    // Per row: whether a vertical edge ends inside it, and whether the vertical edges that
    // cross it differ from those crossing the row above.
    static constexpr std::uint8_t kEndsInside = 1;
    static constexpr std::uint8_t kNewSet = 2;
    struct Span {
        int lo;
        int hi;
    };
    struct Vertical {
        int x;       // the cell it splits, buffer coordinates
        float right; // the share of that cell right of it
        float y0;
        float y1;  // y0 < y1
        float dir; // +1 downwards
    };

    void start(Kind kind, float opacity);
    void addLine(float x0, float y0, float x1, float y1);
    bool polygonRow(int r, int& lo, int& end);
    bool verticalsRow(int r, int& lo, int& end);
    bool discRow(int r, int& lo, int& end);
    bool rectangleRow(int r, int& lo, int& end);
    void sumRow(int r, Span touched, int& lo, int& end);
    void growCover(std::size_t n);

    const simd::Kernels* kernels_ = nullptr;
    Kind kind_ = Kind::Polygons;
    float opacity_ = 1;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;

    // Polygons.
    std::vector<float> acc_;          // signed area deltas, zero between uses
    std::vector<Span> spans_;         // per row, the cells the edges touched
    std::vector<Vertical> verticals_; // vertical edges added row by row as the rows are summed
    std::vector<std::uint8_t> rowKind_;
    int plain_ = -2; // the last row crossed by whole vertical edges only, and its run
    int plainLo_ = 0;
    int plainEnd_ = 0;
    bool plainCovered_ = false;
    // Disc.
    double cx_ = 0;
    double cy_ = 0;
    float radius_ = 0;
    float bulge_ = 0;
    // Rectangle.
    double y0_ = 0;
    double y1_ = 0;
    std::vector<float> across_; // its share per column

    std::vector<float> cover_; // one row's coverage times the opacity
};

// Rows ------------------------------------------------------------------------------------

[[gnu::always_inline]] inline bool Coverage::row(int r, int& lo, int& end) {
    switch (kind_) {
    case Kind::Polygons:
        return polygonRow(r, lo, end);
    case Kind::PolygonsAndVerticals:
        return verticalsRow(r, lo, end);
    case Kind::Disc:
        return discRow(r, lo, end);
    case Kind::Rectangle:
        return rectangleRow(r, lo, end);
    }
    return false;
}

[[gnu::always_inline]] inline bool Coverage::polygonRow(int r, int& lo, int& end) {
    // Only the cells the edges touched hold coverage: left of them it is 0 and right of them
    // too, the row's deltas summing to nothing.
    const Span touched = spans_[static_cast<std::size_t>(r)];
    if (touched.hi < touched.lo) {
        return false;
    }
    sumRow(r, touched, lo, end);
    return true;
}

[[gnu::always_inline]] inline bool Coverage::verticalsRow(int r, int& lo, int& end) {
    Span& touched = spans_[static_cast<std::size_t>(r)];
    const std::uint8_t kind = rowKind_[static_cast<std::size_t>(r)];
    // A plain row: only vertical edges, each across the whole row.
    const bool isPlain = touched.hi < touched.lo && (kind & kEndsInside) == 0;
    if (isPlain && plain_ == r - 1 && (kind & kNewSet) == 0) {
        plain_ = r;
        lo = plainLo_;
        end = plainEnd_;
        return plainCovered_; // cover_ still holds the row above
    }
    plain_ = isPlain ? r : -2;
    float* acc = acc_.data() + static_cast<std::size_t>(r) * width_;
    for (const Vertical& v : verticals_) {
        const float dy = std::min(float(r + 1), v.y1) - std::max(float(r), v.y0);
        if (dy <= 0) {
            continue;
        }
        const float d = dy * v.dir;
        touched.lo = std::min(touched.lo, v.x);
        touched.hi = std::max(touched.hi, v.x + 1);
        acc[v.x] += d - d * v.right;
        acc[v.x + 1] += d * v.right;
    }
    plainCovered_ = touched.hi >= touched.lo;
    if (!plainCovered_) {
        return false;
    }
    sumRow(r, touched, lo, end);
    plainLo_ = lo;
    plainEnd_ = end;
    return true;
}

// The running sum of a row's deltas is its coverage, times the opacity; the deltas are
// zeroed on the way. The run ends on a whole group of four where the box allows.
[[gnu::always_inline]] inline void Coverage::sumRow(int r, Span touched, int& lo, int& end) {
    float* acc = acc_.data() + static_cast<std::size_t>(r) * width_;
    end = std::min(width_, touched.lo + ((touched.hi + 1 - touched.lo + 3) & ~3));
    lo = touched.lo;
    kernels_->sumRow(acc, cover_.data(), touched.lo, end, opacity_);
}

// Discs ---------------------------------------------------------------------------------

[[gnu::always_inline]] inline bool Coverage::discRow(int row, int& lo, int& end) {
    const float r = radius_;
    const auto dy = static_cast<float>(top_ + row + 0.5 - cy_);
    const float ady = std::abs(dy);
    // Pixels whose square comes within r of the centre, and those wholly inside.
    const float near = std::max(ady - 0.5f, 0.0f);
    if (near >= r) {
        return false;
    }
    const int right = left_ + width_;
    const float reach = std::sqrt(r * r - near * near);
    const int x0 = std::max(left_, static_cast<int>(std::floor(cx_ - reach)));
    const int x1 = std::min(right, static_cast<int>(std::ceil(cx_ + reach)));
    if (x0 >= x1) {
        return false;
    }
    const float far = ady + 0.5f;
    const float inner = far < r ? std::sqrt(r * r - far * far) - 0.5f : -1.0f;
    float* cover = cover_.data() - left_;
    // What the edge loop writes past its run is inside (filled next) or past the row.
    const auto edge = [&](int from, int to) {
        const simd::DiscEdge e{static_cast<float>(from + 0.5 - cx_), dy, r, bulge_, opacity_};
        kernels_->discEdge(e, cover + from, to - from);
    };
    // Wholly inside: the pixels whose centres lie within `inner` of the centre's column.
    const int in0 = std::clamp(static_cast<int>(std::ceil(cx_ - inner - 0.5)), x0, x1);
    const int in1 = std::clamp(static_cast<int>(std::floor(cx_ + inner - 0.5)) + 1, in0, x1);
    edge(x0, in0);
    std::fill(cover + in0, cover + in1, opacity_);
    edge(in1, x1);
    lo = x0 - left_;
    end = x1 - left_;
    return true;
}

// Rectangles ----------------------------------------------------------------------------

[[gnu::always_inline]] inline bool Coverage::rectangleRow(int r, int& lo, int& end) {
    const int y = top_ + r;
    const auto down = static_cast<float>(std::min(y1_, double(y + 1)) - std::max(y0_, double(y)));
    lo = 0;
    end = width_;
    float* cover = cover_.data();
    const float* share = across_.data();
    for (int i = 0; i < end; ++i) {
        cover[i] = share[i] * down;
    }
    return true;
}

} // namespace lumatap::render
