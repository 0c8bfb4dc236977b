#include "render/layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumatap::render {

namespace {

QImage::Format targetFormat() {
    return QImage::Format_ARGB32_Premultiplied;
}

// Rounds a device coordinate down to a scratch pixel of a layer kept at `k`.
int down(int v, int k) {
    return v >= 0 ? v / k : -((-v + k - 1) / k);
}

} // namespace

void Layers::Layer::addArea(QRect r, int spread) {
    if (r.isEmpty()) {
        return;
    }
    // Areas whose blurred results could meet, or be read together by a scale-up, are
    // merged: each is blurred on its own.
    const int gap = 2 * spread + 3;
    for (;;) {
        bool merged = false;
        for (int i = 0; i < areaCount; ++i) {
            if (areas[static_cast<std::size_t>(i)].adjusted(-gap, -gap, gap, gap).intersects(r)) {
                r |= areas[static_cast<std::size_t>(i)];
                areas[static_cast<std::size_t>(i)] = areas[static_cast<std::size_t>(--areaCount)];
                merged = true;
                break;
            }
        }
        if (!merged) {
            break;
        }
    }
    if (areaCount == kMaxAreas) {
        // Full: fold the new area into the one whose union grows least, then re-merge.
        int best = 0;
        qint64 bestGrowth = std::numeric_limits<qint64>::max();
        for (int i = 0; i < areaCount; ++i) {
            const QRect& a = areas[static_cast<std::size_t>(i)];
            const QRect u = a | r;
            const qint64 growth = qint64(u.width()) * u.height() - qint64(a.width()) * a.height();
            if (growth < bestGrowth) {
                bestGrowth = growth;
                best = i;
            }
        }
        const QRect u = areas[static_cast<std::size_t>(best)] | r;
        areas[static_cast<std::size_t>(best)] = areas[static_cast<std::size_t>(--areaCount)];
        addArea(u, spread);
        return;
    }
    areas[static_cast<std::size_t>(areaCount++)] = r;
}

Layers::~Layers() {
    for (Layer* layer : {&blurLayer_, &shadowLayer_}) {
        if (layer->painter.isActive()) {
            layer->painter.end();
        }
    }
}

void Layers::begin(QImage* target) {
    target_ = target;
    // Layers are composited straight into the pixels; taking them before anything paints
    // leaves the image unshared for the whole frame.
    targetBits_ = reinterpret_cast<std::uint32_t*>(target->bits());
    targetStride_ = target->bytesPerLine() / 4;
    kept_.reset();
    dirty_ = QRect();
}

void Layers::end() {
    if (target_ != nullptr) {
        towardTarget();
        target_ = nullptr;
        targetBits_ = nullptr;
    }
}

void Layers::setExact(bool exact) {
    if (exact != blur_.exact()) {
        leaveLayer();
        blur_.setExact(exact);
    }
}

// The ordering rule -------------------------------------------------------------------

void Layers::towardTarget() {
    leaveLayer();
    flushGlows();
}

void Layers::leaveLayer() {
    if (target_ != nullptr && kept_) {
        drawKept();
    }
    if (target_ != nullptr && blurLayer_.pending()) {
        flushLayer(blurLayer_, nullptr);
    }
}

// Layers --------------------------------------------------------------------------------

std::optional<Scratch> Layers::layerFor(qreal sigma, bool stroke, QRect bounds) {
    if (blurLayer_.pending() && blurLayer_.deviceSigma != sigma) {
        leaveLayer();
    }
    // The layer's first shape sets its scale; a stroke may take a coarser one.
    int scale = blurLayer_.pending() ? blurLayer_.scale
                : stroke             ? scaleFor(sigma, kMinStrokeLayerSigma)
                                     : scaleFor(sigma);
    // One level finer than the glows waiting, it joins them: four times its scratch pixels
    // cost less than scaling them up now and itself later, each over the full area.
    if (!blurLayer_.pending() && !glowArea_.isEmpty() && scale == 2 * glows_.scale) {
        scale = glows_.scale;
    }
    const std::optional<QTransform> toScratch = prepareLayer(blurLayer_, sigma, scale);
    if (!toScratch) {
        return std::nullopt; // left out: no memory for its scratch
    }
    const int k = blurLayer_.scale;
    const int reach = (blurLayer_.reach + 1) * k; // device pixels
    const QRect area = bounds & target_->rect().adjusted(-reach, -reach, reach, reach);
    if (area.isEmpty()) {
        return std::nullopt; // too far off to reach the target even blurred
    }
    Layer& layer = blurLayer_;
    // A pixel more each way for anti-aliasing that rounding moves across a scratch pixel.
    const QRect layerArea = QRect(QPoint(down(area.left(), k) - 1, down(area.top(), k) - 1),
                                  QPoint(down(area.right(), k) + 1, down(area.bottom(), k) + 1))
                                .translated(layer.margin, layer.margin);
    return Scratch{layer.bits,     layer.stride(), layer.clip,
                   &layer.painter, *toScratch,     layerArea & layer.clip};
}

void Layers::drewInLayer(QRect area) {
    blurLayer_.addArea(area, blurLayer_.reach);
}

std::optional<Scratch> Layers::shadowFor(qreal sigma, bool onLayer, QRect bounds) {
    Layer& sh = shadowLayer_;
    const std::optional<QTransform> toScratch =
        prepareLayer(sh, sigma, onLayer ? blurLayer_.scale : scaleFor(sigma));
    const int k = sh.scale;
    const int reach = (sh.reach + 1) * k;
    const QRect area = bounds & target_->rect().adjusted(-reach, -reach, reach, reach);
    if (!toScratch || area.isEmpty()) {
        return std::nullopt;
    }
    const QRect shArea = QRect(QPoint(down(area.left(), k) - 1, down(area.top(), k) - 1),
                               QPoint(down(area.right(), k) + 1, down(area.bottom(), k) + 1))
                             .translated(sh.margin, sh.margin) &
                         sh.clip;
    return Scratch{sh.bits, sh.stride(), sh.clip, &sh.painter, *toScratch, shArea};
}

void Layers::castShadow(QRect area, bool onLayer) {
    shadowLayer_.addArea(area, shadowLayer_.reach);
    flushLayer(shadowLayer_, onLayer ? &blurLayer_ : nullptr);
}

QSize Layers::reducedSize(int scale) const {
    return {(target_->width() + scale - 1) / scale, (target_->height() + scale - 1) / scale};
}

qreal Layers::reducedSigma(qreal deviceSigma, int scale) {
    const qreal low = deviceSigma / scale;
    return scale == 1 ? low : std::sqrt(std::max(low * low - 0.25, 0.09));
}

int Layers::scaleFor(qreal deviceSigma, qreal minSigma) const {
    int k = 1;
    if (!blur_.exact()) {
        while (k < kMaxLayerScale && deviceSigma / (2 * k) >= minSigma) {
            k *= 2;
        }
    }
    return k;
}

std::optional<QTransform> Layers::prepareLayer(Layer& layer, qreal deviceSigma, int scale) {
    if (layer.deviceSigma != deviceSigma || layer.scale != scale) {
        // Drawn at a k-th of the resolution, the coverage is box-averaged over k device
        // pixels (variance k² / 12) and the bilinear scale-up spreads it by a tent (k² / 6):
        // the scratch's own blur makes up the rest of the Gaussian.
        layer.sigma = reducedSigma(deviceSigma, scale);
        layer.deviceSigma = deviceSigma;
        layer.scale = scale;
        layer.reach = blur_.reachOf(layer.sigma);
    }
    const int reach = layer.reach;
    // The scale-up reads one scratch pixel beyond the target's.
    const QSize low = reducedSize(scale);
    const int needMargin = reach + (scale > 1 ? 2 : 0);
    const QSize need = low + QSize(2 * needMargin, 2 * needMargin);
    if (layer.image.isNull() || layer.margin < needMargin || layer.image.width() < need.width() ||
        layer.image.height() < need.height()) {
        // Grows only: a larger radius or target needs a larger scratch, nothing smaller does.
        if (layer.painter.isActive()) {
            layer.painter.end();
        }
        const int margin = std::max(needMargin, layer.margin);
        const QSize size = (target_->size() + QSize(2 * margin, 2 * margin))
                               .expandedTo(layer.image.isNull() ? QSize() : layer.image.size());
        layer.image = QImage(size, targetFormat());
        if (layer.image.isNull()) {
            layer.bits = nullptr;
            layer.margin = 0;
            layer.areaCount = 0;
            layer.clip = QRect();
            outOfMemory_ = true;
            return std::nullopt;
        }
        layer.image.fill(Qt::transparent);
        layer.bits = reinterpret_cast<std::uint32_t*>(layer.image.bits());
        layer.margin = margin;
        layer.areaCount = 0;
        layer.clip = QRect();
    }
    if (!layer.painter.isActive()) {
        layer.painter.begin(&layer.image);
        layer.painter.setRenderHint(QPainter::Antialiasing);
    }
    // Only what can reach the target is drawn, so every drawn pixel is in a tracked area
    // and gets cleared after use.
    const QRect limit(layer.margin - reach, layer.margin - reach, low.width() + 2 * reach,
                      low.height() + 2 * reach);
    if (layer.clip != limit) {
        layer.painter.resetTransform();
        layer.painter.setClipRect(limit);
        layer.clip = limit;
    }
    return QTransform::fromScale(1.0 / scale, 1.0 / scale) *
           QTransform::fromTranslate(layer.margin, layer.margin);
}

// The kept shape, from its closed form: alone in its layer.
void Layers::drawKept() {
    const Kept kept = std::move(*kept_);
    kept_.reset();
    if (!kept.disc && !glowArea_.isEmpty() && scaleFor(kept.sigma) >= glows_.scale) {
        // A rectangle wide enough in its blur joins the glows waiting at their scale, as a
        // layer of its own there would draw it: its coverage per scratch pixel, blurred by
        // what the scale-up leaves.
        const int k = glows_.scale;
        const QTransform toScratch = QTransform::fromScale(1.0 / k, 1.0 / k) *
                                     QTransform::fromTranslate(glows_.margin, glows_.margin);
        SoftShapes::Paint paint = kept.paint;
        paint.transform = kept.paint.transform * toScratch;
        const QSize low = reducedSize(k);
        const QRect clip(glows_.margin - 1, glows_.margin - 1, low.width() + 2, low.height() + 2);
        glowArea_ |=
            softShapes_.rect(glows_.bits, glows_.stride(), clip, toScratch.mapRect(kept.rect),
                             reducedSigma(kept.sigma, k), paint);
        return;
    }
    flushGlows();
    QRect drawn;
    if (kept.disc) {
        float colour[4];
        for (int c = 0; c < 4; ++c) {
            colour[c] = kept.paint.colour[c] * kept.paint.opacity;
        }
        drawn = softShapes_.disc(targetBits_, targetStride_, target_->rect(), kept.centre,
                                 kept.radius, kept.sigma, colour);
    } else {
        drawn = softShapes_.rect(targetBits_, targetStride_, target_->rect(), kept.rect, kept.sigma,
                                 kept.paint);
    }
    dirty_ |= drawn;
}

void Layers::compositeScaled(Layer& layer, QRect out) {
    const int k = layer.scale;
    scaled_.compositeAndClear(targetBits_, targetStride_, target_->rect(), layer.bits,
                              layer.stride(), out, QPoint(layer.margin, layer.margin), k);
    dirty_ |= (QRect((out.left() - layer.margin - 1) * k, (out.top() - layer.margin - 1) * k,
                     (out.width() + 2) * k, (out.height() + 2) * k) &
               target_->rect());
}

bool Layers::prepareGlows(int scale) {
    if (!glowArea_.isEmpty() && glows_.scale != scale) {
        flushGlows();
    }
    // Two scratch pixels around the target's: the results reach one beyond it, and the
    // scale-up reads one more.
    constexpr int kMargin = 2;
    const QSize need = reducedSize(scale) + QSize(2 * kMargin, 2 * kMargin);
    if (glows_.image.isNull() || glows_.image.width() < need.width() ||
        glows_.image.height() < need.height()) {
        glows_.image = QImage(
            need.expandedTo(glows_.image.isNull() ? QSize() : glows_.image.size()), targetFormat());
        if (glows_.image.isNull()) {
            glows_.bits = nullptr;
            return false; // composited one by one instead
        }
        glows_.image.fill(Qt::transparent);
        glows_.bits = reinterpret_cast<std::uint32_t*>(glows_.image.bits());
    }
    glows_.margin = kMargin;
    glows_.scale = scale;
    return true;
}

void Layers::flushGlows() {
    if (target_ != nullptr && !glowArea_.isEmpty()) {
        compositeScaled(glows_, glowArea_);
        glowArea_ = QRect();
    }
}

void Layers::flushLayer(Layer& layer, Layer* ontoLayer) {
    const int k = layer.scale;
    const QSize low = reducedSize(k);
    // The blurred result is kept where it reaches the target, and one pixel beyond where
    // the scale-up reads it.
    const QRect clip = QRect(QPoint(layer.margin, layer.margin), low)
                           .adjusted(k > 1 ? -1 : 0, k > 1 ? -1 : 0, k > 1 ? 1 : 0, k > 1 ? 1 : 0);
    const QPoint toTarget(-layer.margin, -layer.margin);
    const QPoint toDest =
        ontoLayer != nullptr ? toTarget + QPoint(ontoLayer->margin, ontoLayer->margin) : toTarget;
    const qsizetype stride = layer.stride();
    const auto clear = [&](const QRect& r) {
        if (r.isEmpty()) {
            return;
        }
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memset(layer.bits + y * stride + r.left(), 0,
                        static_cast<std::size_t>(r.width()) * 4);
        }
    };
    for (int i = 0; i < layer.areaCount; ++i) {
        const QRect area = layer.areas[static_cast<std::size_t>(i)];
        const QRect out =
            blur_.apply(layer.bits, stride, layer.image.size(), area, layer.sigma, clip);
        if (out.isEmpty()) {
            clear(area);
            continue;
        }
        if (ontoLayer != nullptr) {
            // Same scale by construction: pixel for pixel.
            compositeOverAndClear(ontoLayer->bits, ontoLayer->stride(), layer.bits, stride, out,
                                  out.topLeft() + toDest);
            ontoLayer->addArea(out.translated(toDest), ontoLayer->reach);
        } else if (k == 1) {
            flushGlows();
            compositeOverAndClear(targetBits_, targetStride_, layer.bits, stride, out,
                                  out.topLeft() + toDest);
            dirty_ |= out.translated(toDest);
        } else if (&layer == &blurLayer_ && prepareGlows(k)) {
            // Over the glows already waiting at this scale: scaled up once with them.
            const QPoint shift(glows_.margin - layer.margin, glows_.margin - layer.margin);
            compositeOverAndClear(glows_.bits, glows_.stride(), layer.bits, stride, out,
                                  out.topLeft() + shift);
            glowArea_ |= out.translated(shift);
        } else {
            compositeScaled(layer, out);
        }
        // What was drawn outside the result (beyond the target's edges) is cleared too, so
        // the scratch is transparent for its next use; on the rows beyond the target that
        // includes what the blur's row pass left there in the result's columns.
        const int left = std::min(area.left(), out.left());
        const int right = std::max(area.right(), out.right());
        clear(QRect(QPoint(left, area.top()), QPoint(right, out.top() - 1)));
        clear(QRect(QPoint(left, out.bottom() + 1), QPoint(right, area.bottom())));
        const int top = std::max(area.top(), out.top());
        const int bottom = std::min(area.bottom(), out.bottom());
        clear(QRect(QPoint(area.left(), top), QPoint(out.left() - 1, bottom)));
        clear(QRect(QPoint(out.right() + 1, top), QPoint(area.right(), bottom)));
    }
    layer.areaCount = 0;
}

} // namespace lumatap::render
