#include "render/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/simdblend.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMATAP_BLUR_SSE2 1
#endif

namespace lumatap::render {

namespace {

// Sums above this would overflow the 32-bit running sums of the cascaded passes.
constexpr double kMaxCascadeSum = 2147483647.0;

double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// A few vector operations, SSE2 where there is SSE2 (every x86-64), plain C++ elsewhere.
// P4: four packed ARGB32 pixels. VI: one pixel's four channels as 32-bit integers. VF:
// the same as floats.
#if LUMATAP_BLUR_SSE2

using P4 = __m128i;
using VI = __m128i;
using VF = __m128;

inline P4 p4Zero() {
    return _mm_setzero_si128();
}
inline P4 p4Load(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void p4Store(std::uint32_t* p, P4 v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline P4 p4Make(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return _mm_set_epi32(static_cast<int>(d), static_cast<int>(c), static_cast<int>(b),
                         static_cast<int>(a));
}
template <int K> inline std::uint32_t p4Get(P4 v) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4 * K)));
}
inline bool p4IsZero(P4 v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xffff;
}
inline void unpack4(P4 v, VI out[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(v, zero);
    const __m128i hi = _mm_unpackhi_epi8(v, zero);
    out[0] = _mm_unpacklo_epi16(lo, zero);
    out[1] = _mm_unpackhi_epi16(lo, zero);
    out[2] = _mm_unpacklo_epi16(hi, zero);
    out[3] = _mm_unpackhi_epi16(hi, zero);
}
inline P4 pack4(const VI in[4]) {
    return _mm_packus_epi16(_mm_packs_epi32(in[0], in[1]), _mm_packs_epi32(in[2], in[3]));
}
inline VI viLoad(const std::int32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void viStore(std::int32_t* p, VI v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
inline VI viZero() {
    return _mm_setzero_si128();
}
inline VI viAdd(VI a, VI b) {
    return _mm_add_epi32(a, b);
}
inline VI viSub(VI a, VI b) {
    return _mm_sub_epi32(a, b);
}
// Rounds x * f to the nearest integer in each lane.
inline VI viScale(VI x, VF f) {
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(x), f));
}
inline VF vfSplat(float f) {
    return _mm_set1_ps(f);
}
inline VF vfLoad(const float* p) {
    return _mm_load_ps(p);
}
inline void vfStore(float* p, VF v) {
    _mm_store_ps(p, v);
}
inline VF vfZero() {
    return _mm_setzero_ps();
}
inline VF vfAdd(VF a, VF b) {
    return _mm_add_ps(a, b);
}
inline VF vfMulAdd(VF acc, VF a, VF b) {
    return _mm_add_ps(acc, _mm_mul_ps(a, b));
}
inline VF vfFromVi(VI v) {
    return _mm_cvtepi32_ps(v);
}
inline VI viFromVf(VF v) {
    return _mm_cvtps_epi32(v);
}

#else

struct P4 {
    std::uint32_t p[4];
};
struct VI {
    std::int32_t v[4];
};
struct VF {
    float v[4];
};

inline P4 p4Zero() {
    return P4{};
}
inline P4 p4Load(const std::uint32_t* p) {
    P4 r;
    std::memcpy(r.p, p, sizeof r.p);
    return r;
}
inline void p4Store(std::uint32_t* p, P4 v) {
    std::memcpy(p, v.p, sizeof v.p);
}
inline P4 p4Make(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return P4{{a, b, c, d}};
}
template <int K> inline std::uint32_t p4Get(P4 v) {
    return v.p[K];
}
inline bool p4IsZero(P4 v) {
    return (v.p[0] | v.p[1] | v.p[2] | v.p[3]) == 0;
}
inline void unpack4(P4 v, VI out[4]) {
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 4; ++c) {
            out[k].v[c] = static_cast<std::int32_t>((v.p[k] >> (8 * c)) & 0xff);
        }
    }
}
inline P4 pack4(const VI in[4]) {
    P4 r{};
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 4; ++c) {
            r.p[k] |= static_cast<std::uint32_t>(std::clamp(in[k].v[c], 0, 255)) << (8 * c);
        }
    }
    return r;
}
inline VI viLoad(const std::int32_t* p) {
    VI r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}
inline void viStore(std::int32_t* p, VI v) {
    std::memcpy(p, v.v, sizeof v.v);
}
inline VI viZero() {
    return VI{};
}
inline VI viAdd(VI a, VI b) {
    for (int i = 0; i < 4; ++i) {
        a.v[i] += b.v[i];
    }
    return a;
}
inline VI viSub(VI a, VI b) {
    for (int i = 0; i < 4; ++i) {
        a.v[i] -= b.v[i];
    }
    return a;
}
inline VI viScale(VI x, VF f) {
    for (int i = 0; i < 4; ++i) {
        x.v[i] = static_cast<std::int32_t>(std::nearbyint(static_cast<float>(x.v[i]) * f.v[i]));
    }
    return x;
}
inline VF vfSplat(float f) {
    return VF{{f, f, f, f}};
}
inline VF vfLoad(const float* p) {
    VF r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}
inline void vfStore(float* p, VF v) {
    std::memcpy(p, v.v, sizeof v.v);
}
inline VF vfZero() {
    return VF{};
}
inline VF vfAdd(VF a, VF b) {
    for (int i = 0; i < 4; ++i) {
        a.v[i] += b.v[i];
    }
    return a;
}
inline VF vfMulAdd(VF acc, VF a, VF b) {
    for (int i = 0; i < 4; ++i) {
        acc.v[i] += a.v[i] * b.v[i];
    }
    return acc;
}
inline VF vfFromVi(VI v) {
    VF r;
    for (int i = 0; i < 4; ++i) {
        r.v[i] = static_cast<float>(v.v[i]);
    }
    return r;
}
inline VI viFromVf(VF v) {
    VI r;
    for (int i = 0; i < 4; ++i) {
        r.v[i] = static_cast<std::int32_t>(std::nearbyint(v.v[i]));
    }
    return r;
}

#endif

// Up to four rows of the buffer, read and written at a column p.
struct RowLines {
    std::uint32_t* row[4];
    int count;
    P4 load(int p) const {
        return p4Make(row[0][p], count > 1 ? row[1][p] : 0, count > 2 ? row[2][p] : 0,
                      count > 3 ? row[3][p] : 0);
    }
    void store(int p, P4 v) const {
        row[0][p] = p4Get<0>(v);
        if (count > 1) {
            row[1][p] = p4Get<1>(v);
        }
        if (count > 2) {
            row[2][p] = p4Get<2>(v);
        }
        if (count > 3) {
            row[3][p] = p4Get<3>(v);
        }
    }
};

// Up to four neighbouring columns of the buffer, read and written at a row p: one
// 16-byte access per row when all four are there.
struct ColumnLines {
    std::uint32_t* top; // first column's pixel in row 0
    qsizetype stride;
    int count;
    P4 load(int p) const {
        const std::uint32_t* r = top + p * stride;
        if (count == 4) {
            return p4Load(r);
        }
        return p4Make(r[0], count > 1 ? r[1] : 0, count > 2 ? r[2] : 0, 0);
    }
    void store(int p, P4 v) const {
        std::uint32_t* r = top + p * stride;
        if (count == 4) {
            p4Store(r, v);
            return;
        }
        r[0] = p4Get<0>(v);
        if (count > 1) {
            r[1] = p4Get<1>(v);
        }
        if (count > 2) {
            r[2] = p4Get<2>(v);
        }
    }
};

// One running-sum box pass over four lines at once, over [begin, end): out[i] = sum of
// in[i - a .. i + b]. The four sums are independent chains, which keeps the loop busy.
template <bool Normalise, typename QuadT>
void boxPass(const QuadT* in, QuadT* out, int begin, int end, int a, int b, float factor) {
    VI s[4] = {viZero(), viZero(), viZero(), viZero()};
    for (const QuadT* q = in + begin - 1 - a; q <= in + begin - 1 + b; ++q) {
        for (int k = 0; k < 4; ++k) {
            s[k] = viAdd(s[k], viLoad(q->v + 4 * k));
        }
    }
    const VF f = vfSplat(factor);
    const QuadT* add = in + begin + b;
    const QuadT* sub = in + begin - a - 1;
    QuadT* dst = out + begin;
    for (int i = begin; i < end; ++i, ++add, ++sub, ++dst) {
        for (int k = 0; k < 4; ++k) {
            s[k] = viAdd(s[k], viSub(viLoad(add->v + 4 * k), viLoad(sub->v + 4 * k)));
            if constexpr (Normalise) {
                viStore(dst->v + 4 * k, viScale(s[k], f));
            } else {
                viStore(dst->v + 4 * k, s[k]);
            }
        }
    }
}

// (a * (256 - w) + b * w) / 256 per channel, rounded; w in [0, 256].
inline std::uint32_t lerpPixel(std::uint32_t a, std::uint32_t b, int w) {
    if ((a | b) == 0) {
        return 0;
    }
#if LUMATAP_BLUR_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i pa = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a)), zero);
    const __m128i pb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(b)), zero);
    const __m128i weights = _mm_set1_epi32((w << 16) | (256 - w));
    __m128i v = _mm_madd_epi16(_mm_unpacklo_epi16(pa, pb), weights);
    v = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(128)), 8);
    v = _mm_packs_epi32(v, zero);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, zero)));
#else
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        const auto ca = static_cast<int>((a >> c) & 0xff);
        const auto cb = static_cast<int>((b >> c) & 0xff);
        r |= static_cast<std::uint32_t>((ca * (256 - w) + cb * w + 128) >> 8) << c;
    }
    return r;
#endif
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
        const int k = reach_;
        taps_.resize(plainTaps_.size());
        for (std::size_t t = 0; t < plainTaps_.size(); ++t) {
            const float v = plainTaps_[t];
            taps_[t] = Splat{{v, v, v, v}};
        }
        margin_ = k;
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

QRect GaussianBlur::apply(QImage& image, QRect content, double sigma) {
    return apply(reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine() / 4,
                 image.size(), content, sigma);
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
    if (downsampling_ && !exact_ && sigma >= kDownsampleFrom) {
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
#if LUMATAP_BLUR_SSE2
            const __m128i zero = _mm_setzero_si128();
            __m128i sum = zero;
            for (int y = y0; y < y1; ++y) {
                const std::uint32_t* row = bits + y * stride;
                for (int x = x0; x < x1; ++x) {
                    sum = _mm_add_epi16(
                        sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(row[x])), zero));
                }
            }
            sum = _mm_srli_epi16(
                _mm_add_epi16(sum, _mm_set1_epi16(static_cast<short>(1 << (shift - 1)))), shift);
            dst[lx] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
#else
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
#endif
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

    auto run = [this](const auto& lines, int c0, int c1, int o0, int o1) {
        // Only the stretch between the first and the last pixel holding anything is
        // convolved: beyond its reach the result is transparent. A thin shape across a wide
        // area (the rim of an ellipse) leaves most of its columns with a short stretch.
        const int from = o0;
        const int to = o1;
        while (c0 < c1 && p4IsZero(lines.load(c0))) {
            ++c0;
        }
        if (c0 < c1) {
            while (p4IsZero(lines.load(c1 - 1))) {
                --c1;
            }
            o0 = std::max(o0, c0 - reach_);
            o1 = std::min(o1, c1 + reach_);
        } else {
            o0 = o1 = to;
        }
        for (int p = from; p < std::min(o0, to); ++p) {
            lines.store(p, p4Zero());
        }
        for (int p = std::max(o1, from); p < to; ++p) {
            lines.store(p, p4Zero());
        }
        if (o0 >= o1) {
            return;
        }
        if (direct_) {
            directLines(lines, c0, c1, o0, o1);
        } else {
            boxLines(lines, c0, c1, o0, o1);
        }
    };
    // Rows first: only the rows with content need it, and only the columns that the
    // second step reads. Then every column of the result.
    for (int y = content.top(); y <= content.bottom(); y += 4) {
        RowLines rows{};
        rows.count = std::min(4, content.bottom() + 1 - y);
        for (int k = 0; k < 4; ++k) {
            rows.row[k] = bits + (y + std::min(k, rows.count - 1)) * stride;
        }
        run(rows, content.left(), content.right() + 1, out.left(), out.right() + 1);
    }
    for (int x = out.left(); x <= out.right(); x += 4) {
        const ColumnLines columns{bits + x, stride, std::min(4, out.right() + 1 - x)};
        run(columns, content.top(), content.bottom() + 1, out.top(), out.bottom() + 1);
    }
    return out;
}

// Four lines with the box cascade. Content lies in [c0, c1); the result goes to [o0, o1).
// Every intermediate result is zero outside E = [c0 - reach, c1 + reach); buffer index
// m + (p - (c0 - reach)) holds position p. Each pass computes only what the next one reads.
template <typename Lines>
void GaussianBlur::boxLines(const Lines& lines, int c0, int c1, int o0, int o1) {
    const int r = reach_;
    const int m = margin_;
    const int n = c1 - c0;
    const int len = n + 2 * r;
    Quad* a = a_.data();
    Quad* b = b_.data();
    const auto zero = [](Quad* p, int count) {
        std::memset(static_cast<void*>(p), 0, static_cast<std::size_t>(count) * sizeof(Quad));
    };
    zero(a, m + r);
    zero(a + m + r + n, r + m);
    zero(b, m);
    zero(b + m + len, m);
    Quad* dst = a + m + r;
    for (int p = c0; p < c1; ++p, ++dst) {
        VI px[4];
        unpack4(lines.load(p), px);
        for (int k = 0; k < 4; ++k) {
            viStore(dst->v + 4 * k, px[k]);
        }
    }
    // Index ranges, last pass first: pass k must cover what pass k + 1 reads.
    const int origin = m - (c0 - r);
    std::array<int, 3> from{};
    std::array<int, 3> to{};
    from[2] = o0 + origin;
    to[2] = o1 + origin;
    for (int k = 2; k > 0; --k) {
        const BoxPass& p = boxes_[static_cast<std::size_t>(k)];
        from[k - 1] = std::max(m, from[k] - p.left - 1);
        to[k - 1] = std::min(m + len, to[k] + (p.size - 1 - p.left));
    }
    const auto pass = [&](std::size_t k, const Quad* in, Quad* outBuf) {
        const BoxPass& p = boxes_[k];
        const int right = p.size - 1 - p.left;
        if (normalise_[k]) {
            boxPass<true>(in, outBuf, from[k], to[k], p.left, right, factor_[k]);
        } else {
            boxPass<false>(in, outBuf, from[k], to[k], p.left, right, 1.0f);
        }
    };
    pass(0, a, b);
    pass(1, b, a);
    pass(2, a, b);
    const VF scale = vfSplat(outScale_);
    const Quad* res = b + from[2];
    for (int p = o0; p < o1; ++p, ++res) {
        VI px[4];
        for (int k = 0; k < 4; ++k) {
            px[k] = viScale(viLoad(res->v + 4 * k), scale);
        }
        lines.store(p, pack4(px));
    }
}

#if LUMATAP_BLUR_SSE2 && LUMATAP_AVX2
namespace {

// directLines' convolution, two lines to a register: f holds 16 floats per position (four
// lines of four channels), taps the plain taps centred on index k.
template <typename Lines>
LUMATAP_AVX2_TARGET void convolveAvx2(const Lines& lines, const float* f, const int* lit,
                                      const float* taps, int k, int n, int c0, int o0, int o1) {
    for (int p = o0; p < o1; ++p) {
        const int i = p - c0;
        const int t0 = std::max(-k, -i);
        const int t1 = std::min(k, n - 1 - i);
        if (t0 > t1 || lit[i + t1 + 1] == lit[i + t0]) {
            continue;
        }
        __m256 acc0 = _mm256_setzero_ps();
        __m256 acc1 = _mm256_setzero_ps();
        const auto at = [f](int pos) { return f + 16 * static_cast<std::ptrdiff_t>(pos); };
        if (t0 == -k && t1 == k) {
            const __m256 w0 = _mm256_set1_ps(taps[k]);
            acc0 = _mm256_add_ps(acc0, _mm256_mul_ps(_mm256_loadu_ps(at(i)), w0));
            acc1 = _mm256_add_ps(acc1, _mm256_mul_ps(_mm256_loadu_ps(at(i) + 8), w0));
            for (int t = 1; t <= k; ++t) {
                const __m256 w = _mm256_set1_ps(taps[k + t]);
                const float* lo = at(i - t);
                const float* hi = at(i + t);
                acc0 = _mm256_add_ps(
                    acc0,
                    _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(lo), _mm256_loadu_ps(hi)), w));
                acc1 = _mm256_add_ps(
                    acc1, _mm256_mul_ps(
                              _mm256_add_ps(_mm256_loadu_ps(lo + 8), _mm256_loadu_ps(hi + 8)), w));
            }
        } else {
            for (int t = t0; t <= t1; ++t) {
                const __m256 w = _mm256_set1_ps(taps[k + t]);
                const float* src = at(i + t);
                acc0 = _mm256_add_ps(acc0, _mm256_mul_ps(_mm256_loadu_ps(src), w));
                acc1 = _mm256_add_ps(acc1, _mm256_mul_ps(_mm256_loadu_ps(src + 8), w));
            }
        }
        const VI px[4] = {_mm_cvtps_epi32(_mm256_castps256_ps128(acc0)),
                          _mm_cvtps_epi32(_mm256_extractf128_ps(acc0, 1)),
                          _mm_cvtps_epi32(_mm256_castps256_ps128(acc1)),
                          _mm_cvtps_epi32(_mm256_extractf128_ps(acc1, 1))};
        lines.store(p, pack4(px));
    }
}

} // namespace
#endif

// Four lines convolved with the Gaussian taps directly. Buffer index p - (c0 - 2k) holds
// position p. Each output only visits the taps that meet the content.
template <typename Lines>
void GaussianBlur::directLines(const Lines& lines, int c0, int c1, int o0, int o1) {
    const int k = reach_;
    const int n = c1 - c0;
    QuadF* f = f_.data() + 2 * k; // f[i] holds position c0 + i
    // lit[i]: how many of the first i positions hold anything. Where a whole kernel's
    // reach holds nothing the output is transparent, as the pixel there already is: thin
    // content in a wide area (an arc across the band) costs only its own surroundings.
    int* lit = lit_.data();
    lit[0] = 0;
    for (int i = 0; i < n; ++i) {
        const P4 v = lines.load(c0 + i);
        if (p4IsZero(v)) {
            // Inside a ring's rim, say: nothing to unpack.
            lit[i + 1] = lit[i];
            for (int q = 0; q < 4; ++q) {
                vfStore(f[i].v + 4 * q, vfZero());
            }
            continue;
        }
        lit[i + 1] = lit[i] + 1;
        VI px[4];
        unpack4(v, px);
        for (int q = 0; q < 4; ++q) {
            vfStore(f[i].v + 4 * q, vfFromVi(px[q]));
        }
    }
#if LUMATAP_BLUR_SSE2 && LUMATAP_AVX2
    if (cpuHasAvx2() && plainTaps_.size() == taps_.size()) {
        convolveAvx2(lines, f[0].v, lit, plainTaps_.data(), k, n, c0, o0, o1);
        return;
    }
#endif
    const Splat* taps = taps_.data() + k; // taps[t] for t in -k..k
    for (int p = o0; p < o1; ++p) {
        const int i = p - c0;
        const int t0 = std::max(-k, -i);       // first tap on the content
        const int t1 = std::min(k, n - 1 - i); // last tap on the content
        if (t0 > t1 || lit[i + t1 + 1] == lit[i + t0]) {
            continue;
        }
        VF acc[4] = {vfZero(), vfZero(), vfZero(), vfZero()};
        if (t0 == -k && t1 == k) {
            // Inside the content the kernel is whole: pair the taps that share a weight.
            const QuadF& mid = f[i];
            for (int q = 0; q < 4; ++q) {
                acc[q] = vfMulAdd(acc[q], vfLoad(mid.v + 4 * q), vfLoad(taps[0].v));
            }
            for (int t = 1; t <= k; ++t) {
                const VF w = vfLoad(taps[t].v);
                const QuadF& lo = f[i - t];
                const QuadF& hi = f[i + t];
                for (int q = 0; q < 4; ++q) {
                    acc[q] = vfMulAdd(acc[q], vfAdd(vfLoad(lo.v + 4 * q), vfLoad(hi.v + 4 * q)), w);
                }
            }
        } else {
            for (int t = t0; t <= t1; ++t) {
                const VF w = vfLoad(taps[t].v);
                const QuadF& src = f[i + t];
                for (int q = 0; q < 4; ++q) {
                    acc[q] = vfMulAdd(acc[q], vfLoad(src.v + 4 * q), w);
                }
            }
        }
        VI px[4];
        for (int q = 0; q < 4; ++q) {
            px[q] = viFromVf(acc[q]);
        }
        lines.store(p, pack4(px));
    }
}

} // namespace lumatap::render
