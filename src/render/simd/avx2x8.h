#pragma once
// Eight lanes of AVX2 (the vocabulary: scalar4.h). Compiled for AVX2 alone, between
// LUMATAP_AVX2_BEGIN and LUMATAP_AVX2_END, and included by kernels.cpp only: nothing of it
// may run before the processor is known to have AVX2. No fused multiply-add: each lane
// computes what a four-lane one does.

#include "render/simd/sse2x4.h"

#include <immintrin.h>

#include <cstdint>

#if defined(__clang__)
#define LUMATAP_AVX2_BEGIN                                                                         \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define LUMATAP_AVX2_END _Pragma("clang attribute pop")
#else
#define LUMATAP_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define LUMATAP_AVX2_END _Pragma("GCC pop_options")
#endif

LUMATAP_AVX2_BEGIN

namespace lumatap::render::simd {

struct Avx2x8 {
    static constexpr int kLanes = 8;
    // A row's last group of four goes through four lanes, as on a processor without AVX2.
    using Half = Sse2x4;
    using Quad = Sse2x4;

    struct M {
        __m256 v;
    };

    struct I {
        __m256i v;
        LUMATAP_LANE static I splat(std::int32_t a) { return {_mm256_set1_epi32(a)}; }
        LUMATAP_LANE static I index() { return {_mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)}; }
    };

    struct F {
        __m256 v;
        LUMATAP_LANE static F splat(float a) { return {_mm256_set1_ps(a)}; }
        LUMATAP_LANE static F zero() { return {_mm256_setzero_ps()}; }
        LUMATAP_LANE static F index() { return {_mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0)}; }
        LUMATAP_LANE static F load(const float* p) { return {_mm256_loadu_ps(p)}; }
        LUMATAP_LANE static F fromInt(I a) { return {_mm256_cvtepi32_ps(a.v)}; }
    };

    struct P {
        __m256i v;
        LUMATAP_LANE static P zero() { return {_mm256_setzero_si256()}; }
        LUMATAP_LANE static P load(const std::uint32_t* p) {
            return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
        }
    };

    LUMATAP_LANE static P fromRgba(F r, F g, F b, F a) {
        return {_mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_cvtps_epi32(a.v), 24),
                                                _mm256_slli_epi32(_mm256_cvtps_epi32(r.v), 16)),
                                _mm256_or_si256(_mm256_slli_epi32(_mm256_cvtps_epi32(g.v), 8),
                                                _mm256_cvtps_epi32(b.v)))};
    }
    // Entries loaded whole and transposed: cheaper than four gathers on most cores.
    LUMATAP_LANE static void gatherRgba(const float* table, I idx, F& r, F& g, F& b, F& a) {
        alignas(32) std::int32_t e[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), idx.v);
        const auto entry = [table](std::int32_t i) { return _mm_loadu_ps(table + 4 * i); };
        const __m256 er = _mm256_set_m128(entry(e[4]), entry(e[0]));
        const __m256 eg = _mm256_set_m128(entry(e[5]), entry(e[1]));
        const __m256 eb = _mm256_set_m128(entry(e[6]), entry(e[2]));
        const __m256 ea = _mm256_set_m128(entry(e[7]), entry(e[3]));
        // 4 x 4 transposes in each half: lanes of red, green, blue and alpha.
        const __m256 t0 = _mm256_unpacklo_ps(er, eg);
        const __m256 t1 = _mm256_unpacklo_ps(eb, ea);
        const __m256 t2 = _mm256_unpackhi_ps(er, eg);
        const __m256 t3 = _mm256_unpackhi_ps(eb, ea);
        r = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0))};
        g = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2))};
        b = {_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0))};
        a = {_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    }
    // Each entry and the next as one 64-bit load, then split: cheaper than two gathers.
    LUMATAP_LANE static void gatherPairs(const float* table, I idx, F& lo, F& hi) {
        alignas(32) std::int32_t e[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), idx.v);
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
        lo = {_mm256_set_m128(_mm_shuffle_ps(q[2], q[3], _MM_SHUFFLE(2, 0, 2, 0)),
                              _mm_shuffle_ps(q[0], q[1], _MM_SHUFFLE(2, 0, 2, 0)))};
        hi = {_mm256_set_m128(_mm_shuffle_ps(q[2], q[3], _MM_SHUFFLE(3, 1, 3, 1)),
                              _mm_shuffle_ps(q[0], q[1], _MM_SHUFFLE(3, 1, 3, 1)))};
    }
    LUMATAP_LANE static P gatherPixels(const std::uint32_t* table, I idx) {
        return {_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), idx.v, 4)};
    }
    LUMATAP_LANE static F stepped(double& u, double step) {
        const Sse2x4::F lo = Sse2x4::stepped(u, step);
        const Sse2x4::F hi = Sse2x4::stepped(u, step);
        return {_mm256_set_m128(hi.v, lo.v)};
    }
    LUMATAP_LANE static void quads(F a, Sse2x4::F* out) {
        out[0] = {_mm256_castps256_ps128(a.v)};
        out[1] = {_mm256_extractf128_ps(a.v, 1)};
    }
};

// At namespace scope, not as friends in the classes: GCC compiles a friend defined in a
// class without the target of the pragma around it.
// d * (255 - sa) / 255 in 16-bit lanes, s16 holding the sources; and a16 wa + b16 wb.
LUMATAP_LANE __m256i blendHalf8(__m256i s16, __m256i d16) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xff), 0xff);
    const __m256i t =
        _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(255), a)),
                         _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}
LUMATAP_LANE __m256i lerpHalf8(__m256i a16, __m256i b16, __m256i wa, __m256i wb) {
    const __m256i t =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a16, wa), _mm256_mullo_epi16(b16, wb)),
                         _mm256_set1_epi16(128));
    return _mm256_srli_epi16(t, 8);
}
LUMATAP_LANE bool any(Avx2x8::M m) {
    return _mm256_movemask_ps(m.v) != 0;
}
LUMATAP_LANE bool all(Avx2x8::M m) {
    return _mm256_movemask_ps(m.v) == 0xff;
}
LUMATAP_LANE Avx2x8::I operator+(Avx2x8::I a, Avx2x8::I b) {
    return {_mm256_add_epi32(a.v, b.v)};
}
LUMATAP_LANE void store(float* p, Avx2x8::F a) {
    _mm256_storeu_ps(p, a.v);
}
LUMATAP_LANE Avx2x8::F operator+(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_add_ps(a.v, b.v)};
}
LUMATAP_LANE Avx2x8::F operator-(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_sub_ps(a.v, b.v)};
}
LUMATAP_LANE Avx2x8::F operator*(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_mul_ps(a.v, b.v)};
}
LUMATAP_LANE Avx2x8::F operator/(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_div_ps(a.v, b.v)};
}
LUMATAP_LANE Avx2x8::F min(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_min_ps(a.v, b.v)};
}
LUMATAP_LANE Avx2x8::F max(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_max_ps(a.v, b.v)};
}
LUMATAP_LANE Avx2x8::F squareRoot(Avx2x8::F a) {
    return {_mm256_sqrt_ps(a.v)};
}
LUMATAP_LANE Avx2x8::F abs(Avx2x8::F a) {
    return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)};
}
LUMATAP_LANE Avx2x8::M operator<(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
LUMATAP_LANE Avx2x8::M operator<=(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)};
}
LUMATAP_LANE Avx2x8::M operator>=(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)};
}
LUMATAP_LANE Avx2x8::M operator==(Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)};
}
LUMATAP_LANE Avx2x8::F select(Avx2x8::M m, Avx2x8::F a, Avx2x8::F b) {
    return {_mm256_blendv_ps(b.v, a.v, m.v)};
}
LUMATAP_LANE Avx2x8::I roundToInt(Avx2x8::F a) {
    return {_mm256_cvtps_epi32(a.v)};
}
LUMATAP_LANE Avx2x8::I truncToInt(Avx2x8::F a) {
    return {_mm256_cvttps_epi32(a.v)};
}
LUMATAP_LANE void store(std::uint32_t* p, Avx2x8::P a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
LUMATAP_LANE bool isZero(Avx2x8::P a) {
    return _mm256_testz_si256(a.v, a.v) != 0;
}
LUMATAP_LANE Avx2x8::P operator|(Avx2x8::P a, Avx2x8::P b) {
    return {_mm256_or_si256(a.v, b.v)};
}
LUMATAP_LANE Avx2x8::P blendOver(Avx2x8::P s, Avx2x8::P d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = blendHalf8(_mm256_unpacklo_epi8(s.v, zero), _mm256_unpacklo_epi8(d.v, zero));
    const __m256i hi = blendHalf8(_mm256_unpackhi_epi8(s.v, zero), _mm256_unpackhi_epi8(d.v, zero));
    return {_mm256_adds_epu8(_mm256_packus_epi16(lo, hi), s.v)};
}
LUMATAP_LANE Avx2x8::P blendOverOrCopy(Avx2x8::P s, Avx2x8::P d) {
    return isZero(d) ? s : blendOver(s, d);
}
LUMATAP_LANE Avx2x8::P lerp(Avx2x8::P a, Avx2x8::P b, int wa, int wb) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i va = _mm256_set1_epi16(static_cast<short>(wa));
    const __m256i vb = _mm256_set1_epi16(static_cast<short>(wb));
    return {_mm256_packus_epi16(
        lerpHalf8(_mm256_unpacklo_epi8(a.v, zero), _mm256_unpacklo_epi8(b.v, zero), va, vb),
        lerpHalf8(_mm256_unpackhi_epi8(a.v, zero), _mm256_unpackhi_epi8(b.v, zero), va, vb))};
}

} // namespace lumatap::render::simd

LUMATAP_AVX2_END
