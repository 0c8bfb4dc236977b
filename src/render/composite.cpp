#include "render/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/simdblend.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMATAP_COMPOSITE_SSE2 1
#endif

namespace lumatap::render {

namespace {

// s over d for one pixel, with Qt's rounded division by 255.
inline std::uint32_t blendOne(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t inv = 255 - (s >> 24);
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        std::uint32_t t = ((d >> c) & 0xff) * inv + 128;
        t = (t + (t >> 8)) >> 8;
        r |= std::min<std::uint32_t>(255, t + ((s >> c) & 0xff)) << c;
    }
    return r;
}

// (a * (256 - w) + b * w) / 256 per channel, rounded; w in [0, 256].
inline std::uint32_t lerpOne(std::uint32_t a, std::uint32_t b, int w) {
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        const auto ca = static_cast<int>((a >> c) & 0xff);
        const auto cb = static_cast<int>((b >> c) & 0xff);
        r |= static_cast<std::uint32_t>((ca * (256 - w) + cb * w + 128) >> 8) << c;
    }
    return r;
}

#if LUMATAP_COMPOSITE_SSE2
// Four pixels of a * wa + b * wb, over 256, rounded; the weights in 16-bit lanes, one
// pair for the first two pixels and one for the last two.
inline __m128i lerp4(__m128i a, __m128i b, __m128i waLo, __m128i wbLo, __m128i waHi, __m128i wbHi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const auto lerpHalf = [&](__m128i a16, __m128i b16, __m128i wa, __m128i wb) {
        const __m128i t =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a16, wa), _mm_mullo_epi16(b16, wb)), half);
        return _mm_srli_epi16(t, 8);
    };
    const __m128i lo = lerpHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), waLo, wbLo);
    const __m128i hi = lerpHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), waHi, wbHi);
    return _mm_packus_epi16(lo, hi);
}
#endif

#if LUMATAP_COMPOSITE_SSE2 && LUMATAP_AVX2
#define LUMATAP_COMPOSITE_AVX2 1
// The row blend below eight pixels at a time. Returns where it stopped; the caller
// finishes the row.
LUMATAP_AVX2_TARGET inline __m256i lerpHalf8(__m256i a16, __m256i b16, __m256i wa, __m256i wb) {
    const __m256i t =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a16, wa), _mm256_mullo_epi16(b16, wb)),
                         _mm256_set1_epi16(128));
    return _mm256_srli_epi16(t, 8);
}

LUMATAP_AVX2_TARGET int blendScaledRowAvx2(std::uint32_t* d, const std::uint32_t* r0,
                                           const std::uint32_t* r1, int x, int x1, int wa, int wb) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i vwa = _mm256_set1_epi16(static_cast<short>(wa));
    const __m256i vwb = _mm256_set1_epi16(static_cast<short>(wb));
    for (; x + 8 <= x1; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + x));
        const __m256i ab = _mm256_or_si256(a, b);
        if (_mm256_testz_si256(ab, ab)) {
            continue;
        }
        const __m256i s = _mm256_packus_epi16(
            lerpHalf8(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), vwa, vwb),
            lerpHalf8(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), vwa, vwb));
        auto* dp = reinterpret_cast<__m256i*>(d + x);
        // Over nothing the result is the source itself; a glow mostly lands on bare band.
        const __m256i dv = _mm256_loadu_si256(dp);
        _mm256_storeu_si256(dp, _mm256_testz_si256(dv, dv) ? s : blendOver8(s, dv));
    }
    return x;
}

#endif

// The first pixel from `from` on, before `to`, that holds something; `to` if none does.
int nextLit(const std::uint32_t* row, int from, int to) {
    int x = from;
#if LUMATAP_COMPOSITE_SSE2
    for (; x + 4 <= to; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) != 0xffff) {
            break;
        }
    }
#endif
    while (x < to && row[x] == 0) {
        ++x;
    }
    return x;
}

// The first target pixel whose scale-up sample lies at or right of scratch position u,
// with scratch pixel `origin` covering target [0, k).
int firstTargetAt(double u, int origin, int k) {
    return static_cast<int>(std::ceil((u - origin + 0.5) * k - 0.5));
}

} // namespace

void compositeOverAndClear(std::uint32_t* dst, qsizetype dstStride, std::uint32_t* src,
                           qsizetype srcStride, QRect srcRect, QPoint dstTopLeft) {
    const int w = srcRect.width();
    for (int y = 0; y < srcRect.height(); ++y) {
        std::uint32_t* s = src + (srcRect.top() + y) * srcStride + srcRect.left();
        std::uint32_t* d = dst + (dstTopLeft.y() + y) * dstStride + dstTopLeft.x();
        int x = 0;
#if LUMATAP_COMPOSITE_SSE2
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= w; x += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xffff) {
                continue; // nothing drawn here: nothing to add, nothing to clear
            }
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), blendOver4(sv, dv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s + x), zero);
        }
#endif
        for (; x < w; ++x) {
            if (s[x] != 0) {
                d[x] = blendOne(s[x], d[x]);
                s[x] = 0;
            }
        }
    }
}

bool ScaledCompositor::scaleRow(const std::uint32_t* row, int x0, int x1,
                                std::uint32_t* out) const {
    // Only the run of the row that holds something is scaled up.
    const int first = nextLit(row, srcLeft_, srcRight_ + 1);
    if (first > srcRight_) {
        return false;
    }
    int last = srcRight_;
    while (row[last] == 0) {
        --last;
    }
    std::fill(out + x0, out + x1, 0u);
    const int k = k_;
    // Between the centres of scratch pixels i and i + 1 lie the k target pixels from
    // (i - origin) k + k / 2 on; pixel j of them takes (j + 0.5) / k of pixel i + 1.
    for (int i = first - 1; i <= last; ++i) {
        if (row[i] == 0 && row[i + 1] == 0) {
            // A gap inside the run (the middle of a ring): on to the interval that reaches
            // the next pixel holding something.
            i = nextLit(row, i + 2, last + 1) - 2;
            continue;
        }
#if LUMATAP_COMPOSITE_SSE2
        // At half resolution, two scratch intervals make four target pixels: one vector.
        if (k == 2 && i + 2 <= last) {
            const int base = (i - originX_) * 2 + 1;
            if (base >= x0 && base + 4 <= x1) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                const __m128i a = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 0, 0));
                const __m128i b = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(a, b), _mm_setzero_si128())) !=
                    0xffff) {
                    const auto wa = static_cast<short>(256 - phase_[0]);
                    const auto wb = static_cast<short>(256 - phase_[1]);
                    const __m128i vwa = _mm_set_epi16(wb, wb, wb, wb, wa, wa, wa, wa);
                    const __m128i vwb = _mm_sub_epi16(_mm_set1_epi16(256), vwa);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + base),
                                     lerp4(a, b, vwa, vwb, vwa, vwb));
                }
                ++i; // and the loop's own step: two intervals
                continue;
            }
        }
#endif
        const std::uint32_t a = row[i];
        const std::uint32_t b = row[i + 1];
        if ((a | b) == 0) {
            continue;
        }
        const int base = (i - originX_) * k + k / 2;
        int j = 0;
#if LUMATAP_COMPOSITE_SSE2
        if (k >= 4 && base >= x0 && base + k <= x1) {
            const __m128i va = _mm_set1_epi32(static_cast<int>(a));
            const __m128i vb = _mm_set1_epi32(static_cast<int>(b));
            for (; j < k; j += 4) {
                const auto* w = reinterpret_cast<const __m128i*>(phaseWeights_.data() + j);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + base + j),
                                 lerp4(va, vb, _mm_load_si128(w), _mm_load_si128(w + 1),
                                       _mm_load_si128(w + 2), _mm_load_si128(w + 3)));
            }
        }
#endif
        for (; j < k; ++j) {
            const int x = base + j;
            if (x >= x0 && x < x1) {
                out[x] = lerpOne(a, b, phase_[static_cast<std::size_t>(j)]);
            }
        }
    }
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
            phaseWeights_.clear();
            for (int j = 0; j + 4 <= k; j += 4) {
                const auto right = [&](int p) {
                    return static_cast<std::uint16_t>(phase_[static_cast<std::size_t>(j + p)]);
                };
                const auto left = [&](int p) { return static_cast<std::uint16_t>(256 - right(p)); };
                for (int pair = 0; pair < 4; pair += 2) {
                    Weights l{};
                    Weights r{};
                    for (int lane = 0; lane < 8; ++lane) {
                        l.lanes[lane] = left(pair + lane / 4);
                        r.lanes[lane] = right(pair + lane / 4);
                    }
                    phaseWeights_.push_back(l);
                    phaseWeights_.push_back(r);
                }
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

#if LUMATAP_COMPOSITE_AVX2
        const bool avx2 = cpuHasAvx2();
#endif
        // rows_[0] and rows_[1] hold scratch rows j and j + 1 scaled up, or nothing.
        int loaded = srcRect.top() - 2; // the scratch row in rows_[0]
        bool has[2] = {false, false};
        const auto load = [&](int j, int slot) {
            has[slot] = j >= srcRect.top() && j <= srcRect.bottom() &&
                        scaleRow(src + j * srcStride, x0, x1, rows_[slot].data());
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
            std::uint32_t* d = dst + y * dstStride;
            const int wa = has[0] && has[1] ? 256 - wb : (has[0] ? 256 - wb : wb);
            const int wbEff = has[0] && has[1] ? wb : 0;
            int x = x0;
#if LUMATAP_COMPOSITE_AVX2
            if (avx2) {
                x = blendScaledRowAvx2(d, r0, r1, x, x1, wa, wbEff);
            }
#endif
#if LUMATAP_COMPOSITE_SSE2
            const __m128i zero = _mm_setzero_si128();
            const __m128i vwa = _mm_set1_epi16(static_cast<short>(wa));
            const __m128i vwb = _mm_set1_epi16(static_cast<short>(wbEff));
            for (; x + 4 <= x1; x += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(a, b), zero)) == 0xffff) {
                    continue;
                }
                const __m128i s = lerp4(a, b, vwa, vwb, vwa, vwb);
                auto* dp = reinterpret_cast<__m128i*>(d + x);
                _mm_storeu_si128(dp, blendOver4(s, _mm_loadu_si128(dp)));
            }
#endif
            for (; x < x1; ++x) {
                const std::uint32_t a = r0[x];
                const std::uint32_t b = r1[x];
                if ((a | b) == 0) {
                    continue;
                }
                std::uint32_t s = 0;
                for (int c = 0; c < 32; c += 8) {
                    const auto ca = static_cast<int>((a >> c) & 0xff);
                    const auto cb = static_cast<int>((b >> c) & 0xff);
                    s |= static_cast<std::uint32_t>((ca * wa + cb * wbEff + 128) >> 8) << c;
                }
                d[x] = blendOne(s, d[x]);
            }
        }
    }
    for (int j = srcRect.top(); j <= srcRect.bottom(); ++j) {
        std::memset(src + j * srcStride + srcRect.left(), 0,
                    static_cast<std::size_t>(srcRect.width()) * sizeof(std::uint32_t));
    }
}

} // namespace lumatap::render
