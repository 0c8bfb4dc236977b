#include "render/simd/kernels.h"

#include "render/coverage.h"
#include "render/pixel.h"
#include "render/simd/isa.h"
#include "render/simd/scalar4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if LUMATAP_SIMD_SSE2
#include "render/simd/sse2x4.h"
#endif
#if LUMATAP_SIMD_AVX2
#include "render/simd/avx2x8.h"
#endif

namespace lumatap::render::simd {

namespace {

// The loops for the build's baseline: plain C++ and SSE2.
namespace base {
#include "render/simd/loops.inl"
} // namespace base

constexpr Kernels kScalar = base::kernelsFor<Scalar4>();
#if LUMATAP_SIMD_SSE2
constexpr Kernels kSse2 = base::kernelsFor<Sse2x4>();
#endif

#if LUMATAP_SIMD_AVX2
// The same loops again, every function in them compiled for AVX2: reached only through the
// table below, once the processor is known to have it.
LUMATAP_AVX2_BEGIN
namespace wide {
#include "render/simd/loops.inl"
} // namespace wide
LUMATAP_AVX2_END

constexpr Kernels kAvx2 = wide::kernelsFor<Avx2x8>();
#endif

} // namespace

const Kernels& kernels() {
    switch (isa()) {
#if LUMATAP_SIMD_AVX2
    case Isa::Avx2:
        return kAvx2;
#endif
#if LUMATAP_SIMD_SSE2
    case Isa::Sse2:
        return kSse2;
#endif
    default:
        return kScalar;
    }
}

} // namespace lumatap::render::simd
