#pragma once

#include "render/blur.h"
#include "render/composite.h"
#include "render/gradient.h"
#include "render/softshape.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace lumatap::render {

// A blur layer is drawn at a k-th of the resolution when at least this much blur (device
// pixels) is left there, k a power of two up to kMaxLayerScale.
inline constexpr double kMinLayerSigma = 2.0;
// A layer that starts with a stroke may keep as little as this: a line's glow is narrow, so
// the coarser sampling's slight bias touches few pixels; across a wide fill it would tint
// whole areas.
inline constexpr double kMinStrokeLayerSigma = 1.0;
inline constexpr int kMaxLayerScale = 16;

// Where a shape is drawn: premultiplied ARGB32 pixels (`stride` of them a row) and, for what
// Qt draws, a painter on them; only `clip` may be touched. `toPixels` maps device pixels
// there, and `area` is what the shape may touch there, for its layer to track.
struct Scratch {
    std::uint32_t* bits = nullptr;
    qsizetype stride = 0;
    QRect clip;
    QPainter* painter = nullptr;
    QTransform toPixels;
    QRect area;
};

// The drawing surface's blur layers (see Surface) and the order in which what is drawn
// reaches the target. A blurred shape is drawn into the current blur layer, a transparent
// scratch kept at a k-th of the resolution (k = 1 for a narrow blur), blurred only where
// something was drawn and composited when the layer ends. A reduced layer's result does not
// reach the target at once: it waits among the glows, reduced layers composited over each
// other at their scale, to be scaled up with them in one pass. And a layer's first shape,
// when it is a disc or a rectangle with a closed form, is kept aside instead of drawn: alone
// in its layer at the end, it is drawn from that form (SoftShapes).
//
// The ordering rule: everything reaches the target in the order it was drawn. What waits,
// oldest first: the glows; the current layer, or its shape kept aside. So anything about to
// reach the target lets everything waiting go first (towardTarget()); a shape drawn
// anywhere but the current layer lets that layer go (leaveLayer()); a layer joins the glows
// only at their scale, and the glows go first when its scale differs. These are applied
// here and nowhere else. Main thread only; the scratch images are reused and only grow.
class Layers {
public:
    // A blurred disc or rectangle kept aside as its layer's only shape (device pixels).
    struct Kept {
        bool disc = false;
        QPointF centre;
        qreal radius = 0;
        QRectF rect;
        qreal sigma = 0;
        SoftShapes::Paint paint;
        std::shared_ptr<const Gradient> gradient; // paint.gradient, kept alive
    };

    ~Layers();

    // `target` stays the caller's, alive until end().
    void begin(QImage* target);
    // Everything waiting reaches the target.
    void end();

    // Every layer at full resolution with the Gaussian's own taps, from the next layer on.
    void setExact(bool exact);
    bool exact() const { return blur_.exact(); }
    // A scratch could not be allocated at some point; what needed it was left out.
    bool outOfMemory() const { return outOfMemory_; }
    // How far a blur of `sigma` (device pixels) spreads at full resolution.
    int reachOf(qreal sigma) const { return blur_.reachOf(sigma); }
    // The target's pixels written since begin(), the caller's own included (touched()).
    QRect dirty() const { return dirty_; }
    void touched(QRect r) { dirty_ |= r & target_->rect(); }

    // The ordering rule.
    void towardTarget();
    void leaveLayer();

    // The current blur layer, for a shape blurred by `sigma` (device pixels) within device
    // `bounds`; a layer of another blur goes first. Its first shape sets its scale, a stroke
    // taking a coarser one. Empty when its scratch could not be had or the shape cannot reach
    // the target even blurred. drewInLayer(area) once the shape is drawn there.
    std::optional<Scratch> layerFor(qreal sigma, bool stroke, QRect bounds);
    void drewInLayer(QRect area);
    // A shape's shadow of `sigma`, beneath it: drawn at the current layer's scale when the
    // shape goes there, so the two meet pixel for pixel. castShadow(area) once drawn.
    std::optional<Scratch> shadowFor(qreal sigma, bool onLayer, QRect bounds);
    void castShadow(QRect area, bool onLayer);

    // A shape may be kept aside: it would start an empty layer, and nothing is kept yet.
    bool canKeep() const { return !exact() && !blurLayer_.pending() && !kept_; }
    void keep(Kept kept) { kept_ = std::move(kept); }
    bool keeping() const { return kept_.has_value(); }
    qreal keptSigma() const { return kept_ ? kept_->sigma : 0; }
    // The kept shape is drawn into its layer after all, by the caller: something joins it.
    void forget() { kept_.reset(); }
    // The scale a layer of `sigma` would be kept at on its own.
    int scaleFor(qreal sigma, qreal minSigma = kMinLayerSigma) const;

private:
    // A transparent scratch image the size of the target plus a margin, with the areas
    // drawn into since it was last composited, kept apart where their blurs cannot meet.
    struct Layer {
        QImage image;
        std::uint32_t* bits = nullptr;
        QPainter painter;
        static constexpr int kMaxAreas = 16;
        std::array<QRect, kMaxAreas> areas{};
        int areaCount = 0;
        qreal deviceSigma = 0; // the radius asked for, device pixels
        int scale = 1;         // target pixels per scratch pixel, each way
        qreal sigma = 0;       // the blur applied, scratch pixels
        int reach = 0;         // how far that blur spreads, scratch pixels
        int margin = 0;        // scratch pixels around the target, for content just off its edges
        QRect clip;            // where drawing can still reach the target, scratch pixels
        bool pending() const { return areaCount > 0; }
        void addArea(QRect r, int spread);
        qsizetype stride() const { return image.bytesPerLine() / 4; }
    };

    // Sets the layer up for a blur of `deviceSigma` drawn at `scale`, and returns the
    // transform from device space into its scratch; nothing when the scratch could not be
    // allocated.
    std::optional<QTransform> prepareLayer(Layer& layer, qreal deviceSigma, int scale);
    // The target's size in pixels of a layer kept at `scale`, rounded up.
    QSize reducedSize(int scale) const;
    // The blur left to do in a layer kept at `scale` for `deviceSigma` in all.
    static qreal reducedSigma(qreal deviceSigma, int scale);
    // Blurs the layer and composites it onto `ontoLayer` (same scale), the glows or the target.
    void flushLayer(Layer& layer, Layer* ontoLayer);
    // Scales `out` of a reduced layer up over the target, clearing it.
    void compositeScaled(Layer& layer, QRect out);
    // Readies the glows for layers at `scale`, what waits there at another going first;
    // false when their scratch could not be allocated.
    bool prepareGlows(int scale);
    void flushGlows();
    void drawKept();

    QImage* target_ = nullptr;
    std::uint32_t* targetBits_ = nullptr;
    qsizetype targetStride_ = 0;
    Layer blurLayer_;
    Layer shadowLayer_;
    Layer glows_;
    QRect glowArea_; // what glows_ holds, its own pixels
    std::optional<Kept> kept_;
    GaussianBlur blur_;
    ScaledCompositor scaled_;
    SoftShapes softShapes_;
    bool outOfMemory_ = false;
    QRect dirty_;
};

} // namespace lumatap::render
