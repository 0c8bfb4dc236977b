#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <vector>

namespace lumatap::render {

namespace simd {
struct Kernels;
}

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
    bool row(int r, int& lo, int& end);
    const float* cover() const { return cover_.data(); }
    // Widens a row's run to whole groups of `group` pixels where the box allows; the pixels
    // added have no coverage.
    void widen(int& lo, int& end, int group);

private:
    enum class Kind { Polygons, PolygonsAndVerticals, Disc, Rectangle };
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

} // namespace lumatap::render
