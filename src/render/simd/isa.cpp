#include "render/simd/isa.h"

namespace lumatap::render::simd {

namespace {

Isa detect() {
#if LUMATAP_SIMD_AVX2
    if (__builtin_cpu_supports("avx2") != 0) {
        return Isa::Avx2;
    }
#endif
#if LUMATAP_SIMD_SSE2
    return Isa::Sse2;
#else
    return Isa::Scalar;
#endif
}

Isa& limitValue() {
    static Isa value = Isa::Avx2;
    return value;
}

} // namespace

Isa best() {
    static const Isa found = detect();
    return found;
}

Isa isa() {
    return best() < limitValue() ? best() : limitValue();
}

void limit(Isa limit) {
    limitValue() = limit;
}

const char* name(Isa isa) {
    switch (isa) {
    case Isa::Scalar:
        return "scalar";
    case Isa::Sse2:
        return "sse2";
    case Isa::Avx2:
        return "avx2";
    }
    return "scalar";
}

} // namespace lumatap::render::simd
