#include "render/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/simd/kernels.h"

namespace lumatap::render {

namespace {

// Sums above this would overflow the 32-bit running sums of the cascaded passes.
constexpr double kMaxCascadeSum = 2147483647.0;

double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// (a * (256 - w) + b * w) / 256 per channel, rounded; w in [0, 256].
inline std::uint32_t lerpPixel(std::uint32_t a, std::uint32_t b, int w) {
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        const auto ca = static_cast<int>((a >> c) & 0xff);
        const auto cb = static_cast<int>((b >> c) & 0xff);
        r |= static_cast<std::uint32_t>((ca * (256 - w) + cb * w + 128) >> 8) << c;
    }
    return r;
}

} // namespace

void gaussianTaps(double sigma, std::vector<float>& taps) {
    taps.clear();
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        return;
    }
    // Integrated over each pixel, so narrow kernels keep their width.
    const int k = static_cast<int>(std::ceil(3.0 * sigma));
    taps.resize(static_cast<std::size_t>(2 * k + 1));
    double total = 0;
    for (int t = 0; t <= k; ++t) {
        const double w = normalCdf((t + 0.5) / sigma) - normalCdf((t - 0.5) / sigma);
        taps[static_cast<std::size_t>(k + t)] = static_cast<float>(w);
        total += t == 0 ? w : 2 * w;
    }
    for (int t = 0; t <= k; ++t) {
        const auto v = static_cast<float>(taps[static_cast<std::size_t>(k + t)] / total);
        taps[static_cast<std::size_t>(k + t)] = v;
        taps[static_cast<std::size_t>(k - t)] = v;
    }
}

std::array<BoxPass, 3> svgBoxPasses(double sigma) {
    const int d = std::max(1, static_cast<int>(std::floor(
                                  sigma * 3.0 * std::sqrt(2.0 * std::numbers::pi) / 4.0 + 0.5)));
    if (d % 2 == 1) {
        const BoxPass centred{d, (d - 1) / 2};
        return {centred, centred, centred};
    }
    return {BoxPass{d, d / 2}, BoxPass{d, d / 2 - 1}, BoxPass{d + 1, d / 2}};
}

namespace {

// How far the box cascade for sigma spreads content.
int boxReach(double sigma) {
    int left = 0;
    int right = 0;
    for (const BoxPass& p : svgBoxPasses(sigma)) {
        left += p.left;
        right += p.size - 1 - p.left;
    }
    return std::max(left, right);
}

} // namespace

int GaussianBlur::reach(double sigma) {
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        return 0;
    }
    if (sigma < kBoxBlurFrom) {
        return static_cast<int>(std::ceil(3.0 * sigma));
    }
    return boxReach(sigma);
}

void GaussianBlur::setExact(bool on) {
    if (on != exact_) {
        exact_ = on;
        sigma_ = -1; // re-plan
    }
}

int GaussianBlur::reachOf(double sigma) const {
    if (exact_ && sigma > 0 && std::isfinite(sigma)) {
        return static_cast<int>(std::ceil(3.0 * sigma));
    }
    return reach(sigma);
}

void GaussianBlur::prepare(double sigma) {
    if (sigma == sigma_) {
        return;
    }
    sigma_ = sigma;
    reach_ = reachOf(sigma);
    direct_ = exact_ || sigma < kBoxBlurFrom;
    if (reach_ == 0) {
        return;
    }
    if (direct_) {
        gaussianTaps(sigma, plainTaps_);
        margin_ = reach_;
        return;
    }
    boxes_ = svgBoxPasses(sigma);
    int maxSide = 0;
    double product = 255.0;
    for (const BoxPass& p : boxes_) {
        maxSide = std::max({maxSide, p.left, p.size - 1 - p.left});
        product *= p.size;
    }
    margin_ = maxSide + 1;
    if (product < kMaxCascadeSum) {
        // Plain running sums all the way, one division at the end: exact integer sums.
        normalise_ = {false, false, false};
        factor_ = {1, 1, 1};
        outScale_ =
            static_cast<float>(1.0 / (double(boxes_[0].size) * boxes_[1].size * boxes_[2].size));
    } else {
        // Very wide kernels: bring the first two passes back to 8.8 fixed point.
        normalise_ = {true, true, false};
        factor_ = {static_cast<float>(256.0 / boxes_[0].size),
                   static_cast<float>(1.0 / boxes_[1].size), 1};
        outScale_ = static_cast<float>(1.0 / (256.0 * boxes_[2].size));
    }
}

void GaussianBlur::grow(int lineLength) {
    const auto n = static_cast<std::size_t>(lineLength + 2 * margin_ + 2 * reach_ + 4);
    if (direct_) {
        if (f_.size() < n) {
            f_.resize(n);
            lit_.resize(n + 1);
        }
    } else if (a_.size() < n) {
        a_.resize(n);
        b_.resize(n);
    }
}

QRect GaussianBlur::apply(std::uint32_t* bits, qsizetype stride, QSize size, QRect content,
                          double sigma, QRect clip) {
    const QRect bounds(QPoint(0, 0), size);
    clip = clip.isNull() ? bounds : (clip & bounds);
    content &= bounds;
    if (content.isEmpty() || clip.isEmpty()) {
        return {};
    }
    const int r = reachOf(sigma);
    if (r == 0) {
        return content & clip;
    }
    const QRect out = content.adjusted(-r, -r, r, r) & clip;
    if (out.isEmpty()) {
        return {};
    }
    if (!exact_ && sigma >= kDownsampleFrom) {
        return applyDownsampled(bits, stride, content, sigma, out);
    }
    return applyFull(bits, stride, content, sigma, out);
}

QRect GaussianBlur::applyDownsampled(std::uint32_t* bits, qsizetype stride, QRect content,
                                     double sigma, QRect out) {
    int k = 2;
    int shift = 2; // log2(k * k)
    while (k < kMaxDownsample && sigma / k >= kBoxBlurFrom) {
        k *= 2;
        shift += 2;
    }
    const double lowSigma = sigma / k;
    const int lowReach = reach(lowSigma);
    const int r = reach(sigma);
    // The reduced grid starts at the content's top-left corner; the padding holds the
    // reduced blur's reach and every sample the scale-up takes for the full reach.
    const int pad = std::max(lowReach, (r + k - 1) / k + 1) + 1;
    const int cw = (content.width() + k - 1) / k;
    const int ch = (content.height() + k - 1) / k;
    const int lw = cw + 2 * pad + 1;
    const int lh = ch + 2 * pad + 1;
    const auto need = static_cast<std::size_t>(lw) * static_cast<std::size_t>(lh);
    if (low_.size() < need) {
        low_.resize(need);
    }
    std::uint32_t* low = low_.data();
    std::memset(low, 0, need * sizeof(std::uint32_t));

    // Box average of each k x k block; the parts of a block past the content are transparent.
    for (int ly = 0; ly < ch; ++ly) {
        const int y0 = content.top() + ly * k;
        const int y1 = std::min(y0 + k, content.bottom() + 1);
        std::uint32_t* dst = low + (ly + pad) * lw + pad;
        for (int lx = 0; lx < cw; ++lx) {
            const int x0 = content.left() + lx * k;
            const int x1 = std::min(x0 + k, content.right() + 1);
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const std::uint32_t* row = bits + y * stride;
                for (int x = x0; x < x1; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += (row[x] >> (8 * c)) & 0xff;
                    }
                }
            }
            std::uint32_t v = 0;
            for (int c = 0; c < 4; ++c) {
                v |= ((sum[c] + (1u << (shift - 1))) >> shift) << (8 * c);
            }
            dst[lx] = v;
        }
    }

    const QRect lowContent(pad, pad, cw, ch);
    applyFull(low, lw, lowContent, lowSigma,
              lowContent.adjusted(-lowReach, -lowReach, lowReach, lowReach));

    // Bilinear scale-up: full-resolution pixel p samples the reduced grid at
    // (p - origin - (k - 1) / 2) / k, the centre of the block it falls in being exact.
    // Weights are in 1/256. Each output row first blends its two reduced rows (a k-th of
    // the work), then every pixel blends two neighbours of that blend.
    const auto toLow = [&](int p, int origin, int& index) {
        const double u = (p - origin - 0.5 * (k - 1)) / k + pad;
        const double u0 = std::floor(u);
        index = static_cast<int>(u0);
        return static_cast<int>(std::lround((u - u0) * 256));
    };
    const auto n = static_cast<std::size_t>(out.width());
    if (colIndex_.size() < n) {
        colIndex_.resize(n);
        colWeight_.resize(n);
    }
    if (lowRow_.size() < static_cast<std::size_t>(lw)) {
        lowRow_.resize(static_cast<std::size_t>(lw));
    }
    for (int i = 0; i < out.width(); ++i) {
        colWeight_[static_cast<std::size_t>(i)] =
            toLow(out.left() + i, content.left(), colIndex_[static_cast<std::size_t>(i)]);
    }
    int firstCol = 0;
    toLow(out.left(), content.left(), firstCol);
    int lastCol = 0;
    toLow(out.right(), content.left(), lastCol);
    const int* colIndex = colIndex_.data();
    const int* colWeight = colWeight_.data();
    std::uint32_t* blend = lowRow_.data();
    for (int y = out.top(); y <= out.bottom(); ++y) {
        int y0 = 0;
        const int wy = toLow(y, content.top(), y0);
        const std::uint32_t* r0 = low + y0 * lw;
        const std::uint32_t* r1 = r0 + lw;
        for (int x = firstCol; x <= lastCol + 1; ++x) {
            blend[x] = lerpPixel(r0[x], r1[x], wy);
        }
        std::uint32_t* dst = bits + y * stride + out.left();
        const int w = out.width();
        for (int i = 0; i < w; ++i) {
            const int x0 = colIndex[i];
            dst[i] = lerpPixel(blend[x0], blend[x0 + 1], colWeight[i]);
        }
    }
    return out;
}

QRect GaussianBlur::applyFull(std::uint32_t* bits, qsizetype stride, QRect content, double sigma,
                              QRect out) {
    prepare(sigma);
    grow(std::max(content.width(), content.height()));
    const simd::Kernels& k = simd::kernels();
    const simd::BlurPlan plan{direct_,
                              reach_,
                              margin_,
                              plainTaps_.data(),
                              {boxes_[0].size, boxes_[1].size, boxes_[2].size},
                              {boxes_[0].left, boxes_[1].left, boxes_[2].left},
                              {normalise_[0], normalise_[1], normalise_[2]},
                              {factor_[0], factor_[1], factor_[2]},
                              outScale_,
                              a_.empty() ? nullptr : a_[0].v,
                              b_.empty() ? nullptr : b_[0].v,
                              f_.empty() ? nullptr : f_[0].v,
                              lit_.data()};
    // Rows first: only the rows with content need it, and only the columns that the
    // second step reads. Then every column of the result.
    for (int y = content.top(); y <= content.bottom(); y += 4) {
        simd::BlurLines rows{false, std::min(4, content.bottom() + 1 - y), {}, nullptr, 0};
        for (int i = 0; i < 4; ++i) {
            rows.rows[i] = bits + (y + std::min(i, rows.count - 1)) * stride;
        }
        k.blurLines(plan, rows, content.left(), content.right() + 1, out.left(), out.right() + 1);
    }
    for (int x = out.left(); x <= out.right(); x += 4) {
        const simd::BlurLines columns{true, std::min(4, out.right() + 1 - x), {}, bits + x, stride};
        k.blurLines(plan, columns, content.top(), content.bottom() + 1, out.top(),
                    out.bottom() + 1);
    }
    return out;
}

} // namespace lumatap::render
