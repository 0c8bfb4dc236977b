#pragma once
// Four lanes of SSE2, which every x86-64 has (the vocabulary: scalar4.h).

#include "render/simd/lane.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

namespace lumatap::render::simd {

struct Sse2x4 {
    static constexpr int kLanes = 4;
    using Half = void;
    using Quad = Sse2x4;

    struct M {
        __m128 v;
        LUMATAP_LANE friend bool any(M m) { return _mm_movemask_ps(m.v) != 0; }
        LUMATAP_LANE friend bool all(M m) { return _mm_movemask_ps(m.v) == 0xf; }
    };

    struct I {
        __m128i v;
        LUMATAP_LANE static I splat(std::int32_t a) { return {_mm_set1_epi32(a)}; }
        LUMATAP_LANE static I zero() { return {_mm_setzero_si128()}; }
        LUMATAP_LANE static I load(const std::int32_t* p) { // 16-byte aligned
            return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))};
        }
        LUMATAP_LANE friend void store(std::int32_t* p, I a) {
            _mm_store_si128(reinterpret_cast<__m128i*>(p), a.v);
        }
        LUMATAP_LANE static I index() { return {_mm_set_epi32(3, 2, 1, 0)}; }
        LUMATAP_LANE friend I operator+(I a, I b) { return {_mm_add_epi32(a.v, b.v)}; }
        LUMATAP_LANE friend I operator-(I a, I b) { return {_mm_sub_epi32(a.v, b.v)}; }
    };

    struct F {
        __m128 v;
        LUMATAP_LANE static F splat(float a) { return {_mm_set1_ps(a)}; }
        LUMATAP_LANE static F zero() { return {_mm_setzero_ps()}; }
        LUMATAP_LANE static F index() { return {_mm_set_ps(3, 2, 1, 0)}; }
        LUMATAP_LANE static F load(const float* p) { return {_mm_loadu_ps(p)}; }
        LUMATAP_LANE friend void store(float* p, F a) { _mm_storeu_ps(p, a.v); }
        LUMATAP_LANE friend F operator+(F a, F b) { return {_mm_add_ps(a.v, b.v)}; }
        LUMATAP_LANE friend F operator-(F a, F b) { return {_mm_sub_ps(a.v, b.v)}; }
        LUMATAP_LANE friend F operator*(F a, F b) { return {_mm_mul_ps(a.v, b.v)}; }
        LUMATAP_LANE friend F operator/(F a, F b) { return {_mm_div_ps(a.v, b.v)}; }
        LUMATAP_LANE friend F min(F a, F b) { return {_mm_min_ps(a.v, b.v)}; }
        LUMATAP_LANE friend F max(F a, F b) { return {_mm_max_ps(a.v, b.v)}; }
        LUMATAP_LANE friend F squareRoot(F a) { return {_mm_sqrt_ps(a.v)}; }
        LUMATAP_LANE friend F abs(F a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
        LUMATAP_LANE friend M operator<(F a, F b) { return {_mm_cmplt_ps(a.v, b.v)}; }
        LUMATAP_LANE friend M operator<=(F a, F b) { return {_mm_cmple_ps(a.v, b.v)}; }
        LUMATAP_LANE friend M operator>=(F a, F b) { return {_mm_cmpge_ps(a.v, b.v)}; }
        LUMATAP_LANE friend M operator==(F a, F b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
        LUMATAP_LANE friend F select(M m, F a, F b) {
            return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
        }
        LUMATAP_LANE friend I roundToInt(F a) { return {_mm_cvtps_epi32(a.v)}; }
        LUMATAP_LANE friend I truncToInt(F a) { return {_mm_cvttps_epi32(a.v)}; }
        LUMATAP_LANE static F fromInt(I a) { return {_mm_cvtepi32_ps(a.v)}; }
        LUMATAP_LANE friend F shiftUp1(F a) {
            return {_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a.v), 4))};
        }
        LUMATAP_LANE friend F shiftUp2(F a) {
            return {_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a.v), 8))};
        }
        LUMATAP_LANE friend F broadcastLast(F a) {
            return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 3, 3))};
        }
        LUMATAP_LANE friend float firstLane(F a) { return _mm_cvtss_f32(a.v); }
    };

    struct P {
        __m128i v;
        LUMATAP_LANE static P zero() { return {_mm_setzero_si128()}; }
        LUMATAP_LANE static P load(const std::uint32_t* p) {
            return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
        }
        LUMATAP_LANE static P make(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint32_t d) {
            return {_mm_set_epi32(static_cast<int>(d), static_cast<int>(c), static_cast<int>(b),
                                  static_cast<int>(a))};
        }
        LUMATAP_LANE friend void store(std::uint32_t* p, P a) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
        }
        template <int K> LUMATAP_LANE friend std::uint32_t get(P a) {
            return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a.v, 4 * K)));
        }
        LUMATAP_LANE friend bool isZero(P a) {
            return _mm_movemask_epi8(_mm_cmpeq_epi32(a.v, _mm_setzero_si128())) == 0xffff;
        }
        LUMATAP_LANE friend P operator|(P a, P b) { return {_mm_or_si128(a.v, b.v)}; }
        LUMATAP_LANE friend P blendOver(P s, P d) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i lo =
                blendHalf(_mm_unpacklo_epi8(s.v, zero), _mm_unpacklo_epi8(d.v, zero));
            const __m128i hi =
                blendHalf(_mm_unpackhi_epi8(s.v, zero), _mm_unpackhi_epi8(d.v, zero));
            return {_mm_adds_epu8(_mm_packus_epi16(lo, hi), s.v)};
        }
        LUMATAP_LANE friend P blendOverOrCopy(P s, P d) { return isZero(d) ? s : blendOver(s, d); }
        LUMATAP_LANE friend P lerp(P a, P b, const std::uint16_t* wa, const std::uint16_t* wb) {
            const auto at = [](const std::uint16_t* w) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
            };
            return lerpLanes(a, b, at(wa), at(wb), at(wa + 8), at(wb + 8));
        }
        LUMATAP_LANE friend P lerp(P a, P b, int wa, int wb) {
            const __m128i va = _mm_set1_epi16(static_cast<short>(wa));
            const __m128i vb = _mm_set1_epi16(static_cast<short>(wb));
            return lerpLanes(a, b, va, vb, va, vb);
        }
        LUMATAP_LANE friend P spread01(P a) {
            return {_mm_shuffle_epi32(a.v, _MM_SHUFFLE(1, 1, 0, 0))};
        }
        LUMATAP_LANE friend P spread12(P a) {
            return {_mm_shuffle_epi32(a.v, _MM_SHUFFLE(2, 2, 1, 1))};
        }
        LUMATAP_LANE friend void unpack(P a, I out[4]) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i lo = _mm_unpacklo_epi8(a.v, zero);
            const __m128i hi = _mm_unpackhi_epi8(a.v, zero);
            out[0] = {_mm_unpacklo_epi16(lo, zero)};
            out[1] = {_mm_unpackhi_epi16(lo, zero)};
            out[2] = {_mm_unpacklo_epi16(hi, zero)};
            out[3] = {_mm_unpackhi_epi16(hi, zero)};
        }
        LUMATAP_LANE static P pack(const I in[4]) {
            return {_mm_packus_epi16(_mm_packs_epi32(in[0].v, in[1].v),
                                     _mm_packs_epi32(in[2].v, in[3].v))};
        }

    private:
        // d * (255 - sa) / 255 for two pixels in 16-bit lanes, s16 holding their sources.
        LUMATAP_LANE static __m128i blendHalf(__m128i s16, __m128i d16) {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
            const __m128i t = _mm_add_epi16(
                _mm_mullo_epi16(d16, _mm_sub_epi16(_mm_set1_epi16(255), a)), _mm_set1_epi16(128));
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        }
        // The weights of the first two pixels, then of the last two.
        LUMATAP_LANE static P lerpLanes(P a, P b, __m128i waLo, __m128i wbLo, __m128i waHi,
                                        __m128i wbHi) {
            const __m128i zero = _mm_setzero_si128();
            const auto half = [](__m128i a16, __m128i b16, __m128i wa, __m128i wb) {
                const __m128i t =
                    _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a16, wa), _mm_mullo_epi16(b16, wb)),
                                  _mm_set1_epi16(128));
                return _mm_srli_epi16(t, 8);
            };
            const __m128i lo =
                half(_mm_unpacklo_epi8(a.v, zero), _mm_unpacklo_epi8(b.v, zero), waLo, wbLo);
            const __m128i hi =
                half(_mm_unpackhi_epi8(a.v, zero), _mm_unpackhi_epi8(b.v, zero), waHi, wbHi);
            return {_mm_packus_epi16(lo, hi)};
        }
    };

    LUMATAP_LANE static P fromRgba(F r, F g, F b, F a) {
        return {_mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_cvtps_epi32(a.v), 24),
                         _mm_slli_epi32(_mm_cvtps_epi32(r.v), 16)),
            _mm_or_si128(_mm_slli_epi32(_mm_cvtps_epi32(g.v), 8), _mm_cvtps_epi32(b.v)))};
    }
    LUMATAP_LANE static I scaleRound(I x, F f) { return roundToInt(F::fromInt(x) * f); }
    LUMATAP_LANE static void gatherRgba(const float* table, I idx, F& r, F& g, F& b, F& a) {
        alignas(16) std::int32_t i[4];
        store(i, idx);
        __m128 e0 = _mm_loadu_ps(table + 4 * i[0]);
        __m128 e1 = _mm_loadu_ps(table + 4 * i[1]);
        __m128 e2 = _mm_loadu_ps(table + 4 * i[2]);
        __m128 e3 = _mm_loadu_ps(table + 4 * i[3]);
        _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
        r = {e0};
        g = {e1};
        b = {e2};
        a = {e3};
    }
    LUMATAP_LANE static void gatherPairs(const float* table, I idx, F& lo, F& hi) {
        alignas(16) std::int32_t i[4];
        store(i, idx);
        lo = {_mm_set_ps(table[i[3]], table[i[2]], table[i[1]], table[i[0]])};
        hi = {_mm_set_ps(table[i[3] + 1], table[i[2] + 1], table[i[1] + 1], table[i[0] + 1])};
    }
    LUMATAP_LANE static P gatherPixels(const std::uint32_t* table, I idx) {
        alignas(16) std::int32_t i[4];
        store(i, idx);
        return P::make(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    }
    LUMATAP_LANE static F stepped(double& u, double step) {
        const F r =
            F::splat(static_cast<float>(u)) + F::index() * F::splat(static_cast<float>(step));
        u += 4 * step;
        return r;
    }
    LUMATAP_LANE static void quads(F a, F* out) { out[0] = a; }
};

} // namespace lumatap::render::simd
