#pragma once

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <QTransform>
#include <QVarLengthArray>

#include <array>
#include <optional>
#include <vector>

namespace lumatap::render {

// A linear or radial gradient usable as a fill or stroke style. Colours and alpha are
// interpolated between stops without premultiplying; before the first and after the last
// stop the end colours continue. Its points are taken in the coordinate system in force
// when the shape that uses it is drawn.
class Gradient {
public:
    // From (x0, y0) to (x1, y1); equal points paint nothing.
    static Gradient linear(qreal x0, qreal y0, qreal x1, qreal y1);
    // Concentric, from radius 0 at (x, y) to radius r; r <= 0 paints nothing.
    static Gradient radial(qreal x, qreal y, qreal r);

    // Offsets outside 0..1 (or not finite) are ignored. Stops at an equal offset keep their
    // order: the colour jumps from the first to the last there.
    Gradient& addColorStop(qreal offset, const QColor& colour);

    // Radial only: `inner`, radial about the same centre and no wider, drawn over this one
    // within its own radius. Filling this gradient's circle then paints what filling both
    // circles one after the other would, with one blend per pixel: a stack of soft dots.
    // The inner rim is not smoothed, so `inner` should fade out there. Anything else
    // (a linear gradient, another centre, a wider or empty circle) is ignored.
    Gradient& overlay(const Gradient& inner);

    // True when drawing with it changes nothing (degenerate geometry or no stops).
    bool paintsNothing() const;
    // The brush that draws it (built once per change of stops).
    const QBrush& brush() const;

    bool isLinear() const { return kind_ == Kind::Linear; }
    QPointF start() const { return a_; }
    qreal radius() const { return r_; } // radial only
    // A linear gradient's offset at device point (x, y), t = gx x + gy y + g0, when the
    // gradient's space maps to device pixels by `toDevice`. Empty for a radial gradient,
    // equal end points or a transform without inverse.
    struct Ramp {
        double gx = 0;
        double gy = 0;
        double g0 = 0;
    };
    std::optional<Ramp> deviceRamp(const QTransform& toDevice) const;
    // The colour at offset t along the gradient as premultiplied 0..255 channels
    // {r, g, b, a}: stops in offset order (equal offsets keep their order), interpolated
    // without premultiplying, ends padded. Inline: a shape asks for one per row.
    void premultipliedAt(qreal t, float out[4]) const;
    // With overlays, their colours composited over it.
    // premultipliedAt(i / (n - 1)) for i in [0, n), into out[4 n]; n >= 2.
    void premultipliedTable(float* out, int n) const;

private:
    void sortStops() const;
    // The colour at ft, stop i being the last at or before it.
    inline void colourAfterStop(qsizetype i, float ft, float out[4]) const;
    // The overlays' colours at offset t of this gradient, composited over `out`.
    void overlayAt(float t, float out[4]) const;
    enum class Kind { Linear, Radial };
    Gradient(Kind kind, QPointF a, QPointF b, qreal r);

    Kind kind_;
    QPointF a_;
    QPointF b_;
    qreal r_ = 0;
    // A handful of stops is the rule: kept inline, a gradient per shape allocates nothing.
    QVarLengthArray<std::pair<qreal, QColor>, 6> stops_;
    mutable QVarLengthArray<std::pair<float, std::array<float, 4>>, 6> sorted_; // straight 0..255
    mutable QVarLengthArray<float, 6> invGap_; // 1 / (next offset - this one), or 0
    mutable bool sortedValid_ = false;
    std::vector<Gradient> overlays_; // in drawing order
    mutable QBrush brush_;
    mutable bool brushValid_ = false;
};

inline void Gradient::colourAfterStop(qsizetype i, float ft, float out[4]) const {
    std::array<float, 4> c = sorted_[i].second;
    if (ft > sorted_[i].first && i + 1 < sorted_.size()) {
        const auto& [o1, c1] = sorted_[i + 1];
        const float k = (ft - sorted_[i].first) * invGap_[i];
        for (std::size_t ch = 0; ch < 4; ++ch) {
            c[ch] += (c1[ch] - c[ch]) * k;
        }
    }
    const float a = c[3] * (1.0f / 255.0f);
    out[0] = c[0] * a;
    out[1] = c[1] * a;
    out[2] = c[2] * a;
    out[3] = c[3];
}

inline void Gradient::premultipliedAt(qreal t, float out[4]) const {
    if (!sortedValid_) {
        sortStops();
    }
    if (sorted_.empty()) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const auto ft = static_cast<float>(t);
    // The last stop at or before t: past a run of equal offsets the colour has jumped.
    qsizetype i = 0;
    while (i + 1 < sorted_.size() && sorted_[i + 1].first <= ft) {
        ++i;
    }
    colourAfterStop(i, ft, out);
    if (!overlays_.empty()) {
        overlayAt(ft, out);
    }
}

} // namespace lumatap::render
