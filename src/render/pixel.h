#pragma once
// One pixel's source-over onto premultiplied ARGB32, with Qt's rounded division by 255: how
// the last few pixels of a row are blended after the loops (simd/kernels.h) have taken
// their groups of four.

#include <algorithm>
#include <cstdint>

namespace lumatap::render {

[[gnu::always_inline]] inline std::uint32_t div255(std::uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// s (premultiplied floats 0..255) times f, source-over onto d. Inlined into the loops even
// where they are compiled for another instruction set, which GCC would not do by itself.
[[gnu::always_inline]] inline std::uint32_t blendColour(std::uint32_t d, const float* s, float f) {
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
