#pragma once

#include "render/gradient.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumatap::render {

// Blurred discs and axis-aligned rectangles drawn straight onto premultiplied ARGB32
// pixels from their closed forms: what a blur layer holding only that one shape would
// composite, without drawing, blurring and scaling up a layer. The glows of sparks, heads
// and beams are mostly such layers, and their fixed cost dominated them.
//
// A rectangle is blurred as the exact layer blurs it: its coverage along each axis
// convolved with the same taps, the two profiles multiplied. A disc comes from its radial
// profile, the Gaussian's mass inside the disc as seen from each pixel, computed once per
// ratio of radius to blur and kept.
class SoftShapes {
public:
    // How the colour of a rectangle varies: not at all, from row to row, from column to
    // column; or in a way these closed forms do not cover.
    enum class Axis { Solid, Rows, Columns, Other };

    struct Paint {
        float colour[4] = {0, 0, 0, 0}; // premultiplied 0..255, when no gradient
        const Gradient* gradient = nullptr;
        QTransform transform; // the gradient's space to device pixels
        float opacity = 1;
    };

    // Discs wider than this many standard deviations of their blur are left to the layer.
    static constexpr double kMaxDiscRatio = 16;

    static Axis axisOf(const Paint& paint, const QRectF& deviceRect, double sigma);

    // A disc centred on `centre` with `radius`, blurred by `sigma` (device pixels; the
    // radius at most kMaxDiscRatio sigma), in a solid colour. Returns the pixels touched.
    QRect disc(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre, double radius,
               double sigma, const float colour[4]);
    // `rect` (device pixels) blurred by `sigma`; the paint's axis must not be Other.
    QRect rect(std::uint32_t* bits, qsizetype stride, QRect clip, const QRectF& rect, double sigma,
               const Paint& paint);

private:
    struct Coverage;
    // The disc profile for radius / sigma = key / kRatioSteps, sampled every
    // 1 / kProfileSteps sigma out to where it vanishes.
    const std::vector<float>& profile(int key);
    void scalarProfile(const Coverage& cov, int from, int to, std::vector<float>& out) const;
    // `middle`: where along the other axis the colour is read.
    void colourProfile(const Coverage& cov, int from, int to, const Paint& paint, bool rows,
                       double middle, std::vector<float>& out);

    std::vector<std::unique_ptr<std::vector<float>>> profiles_; // by key, made when asked
    std::vector<float> table_;                                  // this disc's profile
    std::vector<float> taps_;
    std::vector<float> cumulative_; // cumulative_[m]: the taps before index m
    std::vector<float> across_;     // per column: four channels, or one factor
    std::vector<float> down_;       // per row: four channels, or one factor
    std::vector<float> source_;     // a varying colour times the coverage, per pixel
};

} // namespace lumatap::render
