#include "render/softshape.h"

#include "render/blur.h"
#include "render/simdblend.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMATAP_SOFT_SSE2 1
#endif

namespace lumatap::render {

namespace {

// Disc profiles: one per sixteenth of a standard deviation of radius, each sampled every
// sixteenth of a standard deviation; a disc between two ratios blends their profiles.
constexpr int kRatioSteps = 16;
constexpr int kProfileSteps = 16;
// How far past the rim a disc's glow reaches, in standard deviations: as far as the
// exact blur's taps, cut at 3 sigma; the profile there is below half a level.
constexpr double kProfileTail = 3;

// e^-x I0(x): the modified Bessel function without its exponential growth.
double scaledBesselI0(double x) {
    if (x > 15) {
        const double y = 1 / x;
        return (1 + y * (1.0 / 8 + y * (9.0 / 128 + y * (225.0 / 3072 + y * 11025.0 / 98304)))) /
               std::sqrt(2 * std::numbers::pi * x);
    }
    const double q = x * x / 4;
    double term = 1;
    double sum = 1;
    for (int j = 1; j < 80 && term > 1e-13 * sum; ++j) {
        term *= q / (double(j) * j);
        sum += term;
    }
    return sum * std::exp(-x);
}

// The mass of a unit Gaussian centred at distance u from the centre of a disc of radius
// rho: the integral over the disc's radius r of r e^(-(r² + u²) / 2) I0(r u).
double discMass(double u, double rho) {
    const double lo = std::max(0.0, u - 8);
    const double hi = std::min(rho, u + 8);
    if (!(hi > lo)) {
        return 0;
    }
    const int n = 2 * std::max(4, static_cast<int>(std::ceil((hi - lo) / 0.2))); // Simpson
    const double h = (hi - lo) / n;
    const auto f = [u](double r) {
        return r * std::exp(-0.5 * (r - u) * (r - u)) * scaledBesselI0(r * u);
    };
    double sum = f(lo) + f(hi);
    for (int i = 1; i < n; ++i) {
        sum += (i % 2 == 1 ? 4 : 2) * f(lo + i * h);
    }
    return std::clamp(sum * h / 3, 0.0, 1.0);
}

// The paint's gradient offset across device pixels, when it is linear.
std::optional<Gradient::Ramp> rampOf(const SoftShapes::Paint& paint) {
    return paint.gradient != nullptr ? paint.gradient->deviceRamp(paint.transform) : std::nullopt;
}

#if LUMATAP_SOFT_SSE2 && LUMATAP_AVX2
#define LUMATAP_SOFT_AVX2 1
// The loops below, eight pixels at a time with the same arithmetic lane for lane. Each
// returns where it stopped; the caller finishes the row.
LUMATAP_AVX2_TARGET int blendRowAvx2(std::uint32_t* dst, int x, int to, int from, const float* ar,
                                     const float* ag, const float* ab, const float* aa,
                                     const float down[4]) {
    const __m256 one = _mm256_set1_ps(1);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 dr = _mm256_set1_ps(down[0]);
    const __m256 dg = _mm256_set1_ps(down[1]);
    const __m256 db = _mm256_set1_ps(down[2]);
    const __m256 da = _mm256_set1_ps(down[3]);
    for (; x + 8 <= to; x += 8) {
        const auto i = static_cast<std::size_t>(x - from);
        const __m256 ca = _mm256_mul_ps(_mm256_loadu_ps(aa + i), da);
        if (_mm256_movemask_ps(_mm256_cmp_ps(ca, half, _CMP_GE_OQ)) == 0) {
            continue;
        }
        blend8(dst + x, one, _mm256_mul_ps(_mm256_loadu_ps(ar + i), dr),
               _mm256_mul_ps(_mm256_loadu_ps(ag + i), dg),
               _mm256_mul_ps(_mm256_loadu_ps(ab + i), db), ca);
    }
    return x;
}

// A disc's row: `dy2` the squared distance of the row from the centre, `steps` profile
// entries a pixel, `last` the last entry read.
LUMATAP_AVX2_TARGET int discRowAvx2(std::uint32_t* dst, int x, int right, float cx, float dy2,
                                    float steps, float last, const float* table,
                                    const float colour[4]) {
    const __m256 cr = _mm256_set1_ps(colour[0]);
    const __m256 cg = _mm256_set1_ps(colour[1]);
    const __m256 cb = _mm256_set1_ps(colour[2]);
    const __m256 ca = _mm256_set1_ps(colour[3]);
    const __m256 lane = _mm256_set_ps(7.5f, 6.5f, 5.5f, 4.5f, 3.5f, 2.5f, 1.5f, 0.5f);
    for (; x + 8 <= right + 1; x += 8) {
        const __m256 dx =
            _mm256_sub_ps(_mm256_add_ps(_mm256_set1_ps(float(x)), lane), _mm256_set1_ps(cx));
        const __m256 u = _mm256_min_ps(
            _mm256_mul_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_set1_ps(dy2))),
                          _mm256_set1_ps(steps)),
            _mm256_set1_ps(last));
        const __m256i i = _mm256_cvttps_epi32(u);
        const __m256 frac = _mm256_sub_ps(u, _mm256_cvtepi32_ps(i));
        // Each entry and the next as one 64-bit load, then split: cheaper than two gathers.
        alignas(32) std::int32_t e[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), i);
        __m128 pair[8];
        for (int k = 0; k < 8; ++k) {
            pair[k] =
                _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + e[k])));
        }
        __m128 q[4];
        for (int k = 0; k < 4; ++k) {
            q[k] = _mm_castpd_ps(
                _mm_unpacklo_pd(_mm_castps_pd(pair[2 * k]), _mm_castps_pd(pair[2 * k + 1])));
        }
        const __m256 lo = _mm256_set_m128(_mm_shuffle_ps(q[2], q[3], _MM_SHUFFLE(2, 0, 2, 0)),
                                          _mm_shuffle_ps(q[0], q[1], _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256 hi = _mm256_set_m128(_mm_shuffle_ps(q[2], q[3], _MM_SHUFFLE(3, 1, 3, 1)),
                                          _mm_shuffle_ps(q[0], q[1], _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256 f = _mm256_add_ps(lo, _mm256_mul_ps(frac, _mm256_sub_ps(hi, lo)));
        if (_mm256_movemask_ps(
                _mm256_cmp_ps(_mm256_mul_ps(f, ca), _mm256_set1_ps(0.5f), _CMP_GE_OQ)) == 0) {
            continue;
        }
        blend8(dst + x, f, cr, cg, cb, ca);
    }
    return x;
}
#endif

// Where the products of a row's and a column's four channels blend onto a row of pixels.
void blendRow(std::uint32_t* dst, int from, int to, const float* across, std::size_t n,
              const float down[4]) {
    const float* ar = across;
    const float* ag = across + n;
    const float* ab = across + 2 * n;
    const float* aa = across + 3 * n;
    int x = from;
#if LUMATAP_SOFT_AVX2
    if (cpuHasAvx2()) {
        x = blendRowAvx2(dst, x, to, from, ar, ag, ab, aa, down);
    }
#endif
#if LUMATAP_SOFT_SSE2
    const __m128 one = _mm_set1_ps(1);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 dr = _mm_set1_ps(down[0]);
    const __m128 dg = _mm_set1_ps(down[1]);
    const __m128 db = _mm_set1_ps(down[2]);
    const __m128 da = _mm_set1_ps(down[3]);
    for (; x + 4 <= to; x += 4) {
        const auto i = static_cast<std::size_t>(x - from);
        const __m128 ca = _mm_mul_ps(_mm_loadu_ps(aa + i), da);
        if (_mm_movemask_ps(_mm_cmpge_ps(ca, half)) == 0) {
            continue; // below half a level: nothing shows
        }
        blend4(dst + x, one, _mm_mul_ps(_mm_loadu_ps(ar + i), dr),
               _mm_mul_ps(_mm_loadu_ps(ag + i), dg), _mm_mul_ps(_mm_loadu_ps(ab + i), db), ca);
    }
#endif
    for (; x < to; ++x) {
        const auto i = static_cast<std::size_t>(x - from);
        const float s[4] = {ar[i] * down[0], ag[i] * down[1], ab[i] * down[2], aa[i] * down[3]};
        if (s[3] >= 0.5f) {
            dst[x] = blendColour(dst[x], s, 1.0f);
        }
    }
}

} // namespace

// A shape's extent along one axis, [a, b) in device pixels, as per-pixel coverage.
struct SoftShapes::Coverage {
    double a;
    double b;
    int first; // the first and last pixels it touches
    int last;
    Coverage(double from, double to)
        : a(from)
        , b(to)
        , first(static_cast<int>(std::floor(from)))
        , last(std::max(first, static_cast<int>(std::ceil(to)) - 1)) {}
    float at(int i) const {
        return i < first || i > last
                   ? 0.0f
                   : static_cast<float>(std::min<double>(i + 1, b) - std::max<double>(i, a));
    }
};

SoftShapes::Axis SoftShapes::axisOf(const Paint& paint, const QRectF& deviceRect, double sigma) {
    if (paint.gradient == nullptr) {
        return Axis::Solid;
    }
    const std::optional<Gradient::Ramp> ramp = rampOf(paint);
    if (!ramp) {
        return Axis::Other;
    }
    // A change of colour below a ten-thousandth of the gradient over the blurred extent.
    const double spread = 6 * sigma + 4;
    if (std::abs(ramp->gx) * (deviceRect.width() + spread) <= 1e-4) {
        return Axis::Rows;
    }
    if (std::abs(ramp->gy) * (deviceRect.height() + spread) <= 1e-4) {
        return Axis::Columns;
    }
    return Axis::Other;
}

const std::vector<float>& SoftShapes::profile(int key) {
    if (profiles_.size() <= static_cast<std::size_t>(key)) {
        profiles_.resize(static_cast<std::size_t>(key) + 1);
    }
    auto& slot = profiles_[static_cast<std::size_t>(key)];
    if (!slot) {
        const double rho = double(key) / kRatioSteps;
        const auto n = static_cast<std::size_t>(std::ceil((rho + kProfileTail) * kProfileSteps));
        slot = std::make_unique<std::vector<float>>(n + 2, 0.0f); // ends at zero
        for (std::size_t i = 0; i < n; ++i) {
            (*slot)[i] = static_cast<float>(discMass(double(i) / kProfileSteps, rho));
        }
    }
    return *slot;
}

QRect SoftShapes::disc(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre,
                       double radius, double sigma, const float colour[4]) {
    if (!(radius > 0) || !(sigma > 0) || colour[3] <= 0) {
        return {};
    }
    // The exact layer samples the disc's coverage and the Gaussian over whole pixels: two
    // one-pixel boxes more of blur, a twelfth of a pixel² of variance each.
    const double se = std::sqrt(sigma * sigma + 1.0 / 6);
    const double ratio = std::min(radius / se, kMaxDiscRatio);
    const double at = ratio * kRatioSteps;
    const int k0 = static_cast<int>(std::floor(at));
    const auto w = static_cast<float>(at - k0);
    const std::vector<float>& p0 = profile(k0);
    const std::vector<float>& p1 = profile(k0 + 1);
    table_.assign(p1.size(), 0.0f); // the wider of the two
    for (std::size_t i = 0; i < p1.size(); ++i) {
        table_[i] = (1 - w) * (i < p0.size() ? p0[i] : 0.0f) + w * p1[i];
    }
    // The profile falls with the distance: past the first entry below half a level, nothing
    // this disc adds shows, so its reach ends there.
    std::size_t visible = 0;
    while (visible + 2 < table_.size() && table_[visible] * colour[3] >= 0.5f) {
        ++visible;
    }
    if (visible == 0) {
        return {};
    }
    const double reach = double(visible) / kProfileSteps * se;
    const QRect box = QRect(QPoint(static_cast<int>(std::floor(centre.x() - reach)),
                                   static_cast<int>(std::floor(centre.y() - reach))),
                            QPoint(static_cast<int>(std::ceil(centre.x() + reach)),
                                   static_cast<int>(std::ceil(centre.y() + reach)))) &
                      clip;
    if (box.isEmpty()) {
        return {};
    }
    const auto steps = static_cast<float>(kProfileSteps / se); // table entries per pixel
    const auto last = static_cast<float>(table_.size() - 2);
    const float* table = table_.data();
    const auto cx = static_cast<float>(centre.x());
#if LUMATAP_SOFT_AVX2
    const bool avx2 = cpuHasAvx2();
#endif
    for (int y = box.top(); y <= box.bottom(); ++y) {
        std::uint32_t* dst = bits + y * stride;
        const auto dy = static_cast<float>(y + 0.5 - centre.y());
        const float dy2 = dy * dy;
        // Only the columns within reach on this row.
        const double half = std::sqrt(std::max(0.0, reach * reach - double(dy2)));
        const int right = std::min(box.right(), static_cast<int>(std::ceil(centre.x() + half)));
        int x = std::max(box.left(), static_cast<int>(std::floor(centre.x() - half)));
#if LUMATAP_SOFT_AVX2
        if (avx2) {
            x = discRowAvx2(dst, x, right, cx, dy2, steps, last, table, colour);
        }
#endif
#if LUMATAP_SOFT_SSE2
        const __m128 cr = _mm_set1_ps(colour[0]);
        const __m128 cg = _mm_set1_ps(colour[1]);
        const __m128 cb = _mm_set1_ps(colour[2]);
        const __m128 ca = _mm_set1_ps(colour[3]);
        const __m128 lane = _mm_set_ps(3.5f, 2.5f, 1.5f, 0.5f);
        for (; x + 4 <= right + 1; x += 4) {
            const __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(float(x)), lane), _mm_set1_ps(cx));
            const __m128 u =
                _mm_min_ps(_mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(dy2))),
                                      _mm_set1_ps(steps)),
                           _mm_set1_ps(last));
            const __m128i i = _mm_cvttps_epi32(u);
            const __m128 frac = _mm_sub_ps(u, _mm_cvtepi32_ps(i));
            alignas(16) std::int32_t idx[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
            const __m128 lo =
                _mm_set_ps(table[idx[3]], table[idx[2]], table[idx[1]], table[idx[0]]);
            const __m128 hi = _mm_set_ps(table[idx[3] + 1], table[idx[2] + 1], table[idx[1] + 1],
                                         table[idx[0] + 1]);
            const __m128 f = _mm_add_ps(lo, _mm_mul_ps(frac, _mm_sub_ps(hi, lo)));
            if (_mm_movemask_ps(_mm_cmpge_ps(_mm_mul_ps(f, ca), _mm_set1_ps(0.5f))) == 0) {
                continue;
            }
            blend4(dst + x, f, cr, cg, cb, ca);
        }
#endif
        for (; x <= right; ++x) {
            const float dx = float(x) + 0.5f - cx;
            const float u = std::min(std::sqrt(dx * dx + dy2) * steps, last);
            const auto i = static_cast<std::size_t>(u);
            const float f = table[i] + (u - float(i)) * (table[i + 1] - table[i]);
            if (f * colour[3] >= 0.5f) {
                dst[x] = blendColour(dst[x], colour, f);
            }
        }
    }
    return box;
}

void SoftShapes::scalarProfile(const Coverage& cov, int from, int to,
                               std::vector<float>& out) const {
    const int k = static_cast<int>(taps_.size() - 1) / 2;
    const auto tap = [&](int t) {
        return t < -k || t > k ? 0.0f : taps_[static_cast<std::size_t>(t + k)];
    };
    // The taps from offset lo to hi, from their running sums.
    const auto taps = [&](int lo, int hi) {
        if (lo > hi) {
            return 0.0f;
        }
        const auto at = [&](int m) {
            return cumulative_[static_cast<std::size_t>(std::clamp(m + k, 0, 2 * k + 1))];
        };
        return at(hi + 1) - at(lo);
    };
    const float firstCov = cov.at(cov.first);
    const float lastCov = cov.last > cov.first ? cov.at(cov.last) : 0.0f;
    for (int i = from; i < to; ++i) {
        // Whole pixels between the partly covered ends, plus the two ends.
        out[static_cast<std::size_t>(i - from)] = taps(i - cov.last + 1, i - cov.first - 1) +
                                                  firstCov * tap(i - cov.first) +
                                                  lastCov * tap(i - cov.last);
    }
}

void SoftShapes::colourProfile(const Coverage& cov, int from, int to, const Paint& paint, bool rows,
                               double middle, std::vector<float>& out) {
    const int k = static_cast<int>(taps_.size() - 1) / 2;
    const Gradient::Ramp ramp = rampOf(paint).value_or(Gradient::Ramp{}); // axisOf checked it
    // The source: coverage times the colour at each pixel's centre, for the pixels the
    // result reads.
    const int s0 = std::max(cov.first, from - k);
    const int s1 = std::min(cov.last, to - 1 + k);
    const auto n = static_cast<std::size_t>(to - from);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(4 * n), 0.0f);
    if (s0 > s1) {
        return;
    }
    source_.resize(4 * static_cast<std::size_t>(s1 - s0 + 1));
    // Along the other axis the colour does not change: read it through the middle.
    const double along = rows ? ramp.gy : ramp.gx;
    const double base = (rows ? ramp.gx : ramp.gy) * middle + ramp.g0;
    for (int i = s0; i <= s1; ++i) {
        float c[4];
        paint.gradient->premultipliedAt(along * (i + 0.5) + base, c);
        const float f = cov.at(i) * paint.opacity;
        for (int ch = 0; ch < 4; ++ch) {
            source_[4 * static_cast<std::size_t>(i - s0) + static_cast<std::size_t>(ch)] =
                c[ch] * f;
        }
    }
    for (int i = from; i < to; ++i) {
        float acc[4] = {0, 0, 0, 0};
        const int j0 = std::max(s0, i - k);
        const int j1 = std::min(s1, i + k);
        for (int j = j0; j <= j1; ++j) {
            const float w = taps_[static_cast<std::size_t>(i - j + k)];
            const float* s = source_.data() + 4 * static_cast<std::size_t>(j - s0);
            for (int ch = 0; ch < 4; ++ch) {
                acc[ch] += w * s[ch];
            }
        }
        for (int ch = 0; ch < 4; ++ch) {
            out[static_cast<std::size_t>(ch) * n + static_cast<std::size_t>(i - from)] = acc[ch];
        }
    }
}

QRect SoftShapes::rect(std::uint32_t* bits, qsizetype stride, QRect clip, const QRectF& rect,
                       double sigma, const Paint& paint) {
    const Axis axis = axisOf(paint, rect, sigma);
    if (axis == Axis::Other || rect.isEmpty() || !(sigma > 0)) {
        return {};
    }
    gaussianTaps(sigma, taps_);
    const int k = static_cast<int>(taps_.size() - 1) / 2;
    cumulative_.resize(taps_.size() + 1);
    cumulative_[0] = 0;
    for (std::size_t t = 0; t < taps_.size(); ++t) {
        cumulative_[t + 1] = cumulative_[t] + taps_[t];
    }
    const Coverage across(rect.left(), rect.right());
    const Coverage down(rect.top(), rect.bottom());
    const QRect box =
        QRect(QPoint(across.first - k, down.first - k), QPoint(across.last + k, down.last + k)) &
        clip;
    if (box.isEmpty()) {
        return {};
    }
    const auto w = static_cast<std::size_t>(box.width());
    const auto h = static_cast<std::size_t>(box.height());
    across_.resize(4 * w);
    down_.resize(4 * h);
    // The product of a per-column and a per-row factor, channel by channel; the colour
    // sits in whichever of the two varies.
    const auto spread = [](std::vector<float>& v, std::size_t n, const float scale[4]) {
        for (int ch = 3; ch >= 0; --ch) {
            for (std::size_t i = 0; i < n; ++i) {
                v[static_cast<std::size_t>(ch) * n + i] = v[i] * scale[ch];
            }
        }
    };
    const float ones[4] = {1, 1, 1, 1};
    if (axis == Axis::Columns) {
        colourProfile(across, box.left(), box.right() + 1, paint, false, rect.center().y(),
                      across_);
    } else {
        scalarProfile(across, box.left(), box.right() + 1, across_);
        float colour[4] = {1, 1, 1, 1};
        if (axis == Axis::Solid) {
            for (int ch = 0; ch < 4; ++ch) {
                colour[ch] = paint.colour[ch] * paint.opacity;
            }
        }
        spread(across_, w, colour);
    }
    if (axis == Axis::Rows) {
        colourProfile(down, box.top(), box.bottom() + 1, paint, true, rect.center().x(), down_);
    } else {
        scalarProfile(down, box.top(), box.bottom() + 1, down_);
        spread(down_, h, ones);
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const auto j = static_cast<std::size_t>(y - box.top());
        const float d[4] = {down_[j], down_[h + j], down_[2 * h + j], down_[3 * h + j]};
        if (d[3] <= 0) {
            continue;
        }
        blendRow(bits + y * stride, box.left(), box.right() + 1, across_.data(), w, d);
    }
    return box;
}

} // namespace lumatap::render
