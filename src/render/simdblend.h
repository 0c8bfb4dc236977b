#pragma once
// Source-over onto premultiplied ARGB32 pixels with Qt's rounded division by 255: the
// blends the filler, the soft shapes and the compositors share. The four-pixel forms are
// SSE2 only; callers keep the scalar path for other processors.

#include <algorithm>
#include <cstdint>

namespace lumatap::render {

inline std::uint32_t div255(std::uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// s (premultiplied floats 0..255) times f, source-over onto d.
inline std::uint32_t blendColour(std::uint32_t d, const float* s, float f) {
    const auto sa = static_cast<std::uint32_t>(s[3] * f + 0.5f);
    const auto sr = static_cast<std::uint32_t>(s[0] * f + 0.5f);
    const auto sg = static_cast<std::uint32_t>(s[1] * f + 0.5f);
    const auto sb = static_cast<std::uint32_t>(s[2] * f + 0.5f);
    if ((sa | sr | sg | sb) == 0) {
        return d;
    }
    const std::uint32_t inv = 255 - sa;
    const std::uint32_t da = std::min(255u, sa + div255((d >> 24) * inv));
    const std::uint32_t dr = std::min(255u, sr + div255(((d >> 16) & 0xff) * inv));
    const std::uint32_t dg = std::min(255u, sg + div255(((d >> 8) & 0xff) * inv));
    const std::uint32_t db = std::min(255u, sb + div255((d & 0xff) * inv));
    return (da << 24) | (dr << 16) | (dg << 8) | db;
}

} // namespace lumatap::render

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>

// Wider loops for processors with AVX2, chosen at run time: the build targets every
// x86-64. They keep the four-pixel loops' arithmetic lane for lane (no fused multiply-add),
// so the picture does not depend on the processor.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define LUMATAP_AVX2 1
#define LUMATAP_AVX2_TARGET __attribute__((target("avx2")))
namespace lumatap::render {
// Off: the four-lane loops run even where AVX2 is there, so tests can hold the two alike.
inline bool& wideLoopsAllowed() {
    static bool allowed = true;
    return allowed;
}
inline bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has && wideLoopsAllowed();
}
} // namespace lumatap::render
#endif

namespace lumatap::render {

// sv over dv, four pixels.
inline __m128i blendOver4(__m128i sv, __m128i dv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    // d = s + d * (255 - sa) / 255
    const auto blendHalf = [&](__m128i s16, __m128i d16) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, a)), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    const __m128i lo = blendHalf(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = blendHalf(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    return _mm_adds_epu8(_mm_packus_epi16(lo, hi), sv);
}

// Source-over of four premultiplied colours (lanes of r, g, b, a, 0..255), each times its
// coverage f, onto four pixels; rounded as Qt rounds.
inline void blend4(std::uint32_t* dst, __m128 f, __m128 cr, __m128 cg, __m128 cb, __m128 ca) {
    const __m128i sv =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_cvtps_epi32(_mm_mul_ps(f, ca)), 24),
                                  _mm_slli_epi32(_mm_cvtps_epi32(_mm_mul_ps(f, cr)), 16)),
                     _mm_or_si128(_mm_slli_epi32(_mm_cvtps_epi32(_mm_mul_ps(f, cg)), 8),
                                  _mm_cvtps_epi32(_mm_mul_ps(f, cb))));
    auto* d = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(d, blendOver4(sv, _mm_loadu_si128(d)));
}

#if LUMATAP_AVX2
// blendOver4 and blend4 eight pixels at a time, lane for lane the same arithmetic.
LUMATAP_AVX2_TARGET inline __m256i blendHalf8(__m256i s16, __m256i d16) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xff), 0xff);
    const __m256i t =
        _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(255), a)),
                         _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

LUMATAP_AVX2_TARGET inline __m256i blendOver8(__m256i sv, __m256i dv) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = blendHalf8(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = blendHalf8(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    return _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), sv);
}

LUMATAP_AVX2_TARGET inline void blend8(std::uint32_t* dst, __m256 f, __m256 cr, __m256 cg,
                                       __m256 cb, __m256 ca) {
    const __m256i sv = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(f, ca)), 24),
                        _mm256_slli_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(f, cr)), 16)),
        _mm256_or_si256(_mm256_slli_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(f, cg)), 8),
                        _mm256_cvtps_epi32(_mm256_mul_ps(f, cb))));
    auto* d = reinterpret_cast<__m256i*>(dst);
    const __m256i dv = _mm256_loadu_si256(d);
    // Over nothing the result is the source itself.
    _mm256_storeu_si256(d, _mm256_testz_si256(dv, dv) ? sv : blendOver8(sv, dv));
}
#endif

} // namespace lumatap::render
#endif
