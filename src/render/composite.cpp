#include "render/composite.h"

#include "render/simd/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumatap::render {

namespace {

// The first target pixel whose scale-up sample lies at or right of scratch position u,
// with scratch pixel `origin` covering target [0, k).
int firstTargetAt(double u, int origin, int k) {
    return static_cast<int>(std::ceil((u - origin + 0.5) * k - 0.5));
}

} // namespace

void compositeOverAndClear(std::uint32_t* dst, qsizetype dstStride, std::uint32_t* src,
                           qsizetype srcStride, QRect srcRect, QPoint dstTopLeft) {
    const simd::Kernels& k = simd::kernels();
    for (int y = 0; y < srcRect.height(); ++y) {
        k.overAndClear(dst + (dstTopLeft.y() + y) * dstStride + dstTopLeft.x(),
                       src + (srcRect.top() + y) * srcStride + srcRect.left(), srcRect.width());
    }
}

bool ScaledCompositor::scaleRow(const simd::Kernels& k, const std::uint32_t* row, int x0, int x1,
                                std::uint32_t* out) const {
    // Only the run of the row that holds something is scaled up.
    const int first = k.nextLit(row, srcLeft_, srcRight_ + 1);
    if (first > srcRight_) {
        return false;
    }
    int last = srcRight_;
    while (row[last] == 0) {
        --last;
    }
    std::fill(out + x0, out + x1, 0u);
    k.scaleRow({row, first, last, k_, originX_, x0, x1, phase_.data(), phaseLeft_.data(),
                phaseRight_.data(), out});
    return true;
}

void ScaledCompositor::compositeAndClear(std::uint32_t* dst, qsizetype dstStride, QRect dstClip,
                                         std::uint32_t* src, qsizetype srcStride, QRect srcRect,
                                         QPoint origin, int k) {
    if (srcRect.isEmpty() || k < 1) {
        return;
    }
    // Target pixels that read at least one scratch pixel of srcRect.
    const QRect reach(QPoint(firstTargetAt(srcRect.left() - 1, origin.x(), k),
                             firstTargetAt(srcRect.top() - 1, origin.y(), k)),
                      QPoint(firstTargetAt(srcRect.right() + 1, origin.x(), k) - 1,
                             firstTargetAt(srcRect.bottom() + 1, origin.y(), k) - 1));
    const QRect out = reach & dstClip;
    if (!out.isEmpty()) {
        const int x0 = out.left();
        const int x1 = out.right() + 1;
        if (k != k_) {
            k_ = k;
            phase_.resize(static_cast<std::size_t>(k));
            for (int j = 0; j < k; ++j) {
                phase_[static_cast<std::size_t>(j)] = (2 * j + 1) * 128 / k;
            }
            // The same shares per channel of each target pixel, for four at a time.
            phaseLeft_.clear();
            phaseRight_.clear();
            for (int j = 0; j < k; ++j) {
                const int right = phase_[static_cast<std::size_t>(j)];
                phaseLeft_.insert(phaseLeft_.end(), 4, static_cast<std::uint16_t>(256 - right));
                phaseRight_.insert(phaseRight_.end(), 4, static_cast<std::uint16_t>(right));
            }
        }
        originX_ = origin.x();
        for (auto& r : rows_) {
            if (r.size() < static_cast<std::size_t>(x1)) {
                r.resize(static_cast<std::size_t>(x1));
            }
        }
        srcLeft_ = srcRect.left();
        srcRight_ = srcRect.right();

        const simd::Kernels& kernels = simd::kernels();
        // rows_[0] and rows_[1] hold scratch rows j and j + 1 scaled up, or nothing.
        int loaded = srcRect.top() - 2; // the scratch row in rows_[0]
        bool has[2] = {false, false};
        const auto load = [&](int j, int slot) {
            has[slot] = j >= srcRect.top() && j <= srcRect.bottom() &&
                        scaleRow(kernels, src + j * srcStride, x0, x1, rows_[slot].data());
        };
        for (int y = out.top(); y <= out.bottom(); ++y) {
            const double v = (y + 0.5) / k - 0.5 + origin.y();
            const double v0 = std::floor(v);
            const int j = static_cast<int>(v0);
            if (j != loaded) {
                if (j == loaded + 1) {
                    std::swap(rows_[0], rows_[1]);
                    has[0] = has[1];
                } else {
                    load(j, 0);
                }
                load(j + 1, 1);
                loaded = j;
            }
            if (!has[0] && !has[1]) {
                continue;
            }
            const int wb = static_cast<int>(std::lround((v - v0) * 256));
            const std::uint32_t* r0 = rows_[0].data();
            const std::uint32_t* r1 = rows_[1].data();
            if (!has[0]) {
                r0 = r1; // an empty row reads as transparent: lerp toward zero below
            }
            const int wa = has[0] && has[1] ? 256 - wb : (has[0] ? 256 - wb : wb);
            const int wbEff = has[0] && has[1] ? wb : 0;
            kernels.blendScaledRow(dst + y * dstStride, r0, r1, x0, x1, wa, wbEff);
        }
    }
    for (int j = srcRect.top(); j <= srcRect.bottom(); ++j) {
        std::memset(src + j * srcStride + srcRect.left(), 0,
                    static_cast<std::size_t>(srcRect.width()) * sizeof(std::uint32_t));
    }
}

} // namespace lumatap::render
