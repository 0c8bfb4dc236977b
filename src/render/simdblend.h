#pragma once
// Source-over of four premultiplied ARGB32 pixels at once, with Qt's rounded division by
// 255: the one blend the filler and the compositors share. SSE2 only; callers keep a
// scalar path for other processors.

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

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

} // namespace lumatap::render
#endif
