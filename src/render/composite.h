#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

namespace lumatap::render {

namespace simd {
struct Kernels;
}

// Source-over compositing of a scratch layer's premultiplied ARGB32 pixels onto a target,
// leaving the scratch transparent behind it. Strides count pixels. Rounding is Qt's:
// d = s + d * (255 - sa) / 255 per channel.

// Composites the pixels of `srcRect` in `src` onto `dst` at `dstTopLeft`, one to one.
void compositeOverAndClear(std::uint32_t* dst, qsizetype dstStride, std::uint32_t* src,
                           qsizetype srcStride, QRect srcRect, QPoint dstTopLeft);

// Composites a layer kept at a k-th of the target's resolution, scaled up bilinearly:
// scratch pixel (i, j) is centred on target point ((i - origin.x + 0.5) k, (j - origin.y +
// 0.5) k). Runs of transparent scratch pixels cost next to nothing, so the work follows
// what the layer actually shows. Buffers grow to the widest row seen and are reused.
class ScaledCompositor {
public:
    // Composites `srcRect` of the scratch onto the target pixels of `dstClip`; every
    // scratch pixel the scale-up reads (srcRect grown by one) must hold the layer, which
    // is transparent outside srcRect. Clears srcRect afterwards.
    void compositeAndClear(std::uint32_t* dst, qsizetype dstStride, QRect dstClip,
                           std::uint32_t* src, qsizetype srcStride, QRect srcRect, QPoint origin,
                           int k);

private:
    // Scales scratch row `j` up across the target columns [x0, x1) into `out`; returns
    // false, writing nothing, when the row holds nothing there.
    bool scaleRow(const simd::Kernels& k, const std::uint32_t* row, int x0, int x1,
                  std::uint32_t* out) const;

    int k_ = 0;
    int originX_ = 0;
    // Per target pixel between two scratch centres: the right one's share, of 256; and the
    // left and right shares repeated for each of its four channels.
    std::vector<int> phase_;
    std::vector<std::uint16_t> phaseLeft_;
    std::vector<std::uint16_t> phaseRight_;
    std::vector<std::uint32_t> rows_[2]; // two scaled-up scratch rows
    int srcLeft_ = 0;
    int srcRight_ = 0;
};

} // namespace lumatap::render
