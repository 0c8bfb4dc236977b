#pragma once
// Which instruction set the pixel loops run on: the one place that decides it. Every loop
// is written once against a lane type (scalar4.h, sse2x4.h, avx2x8.h) and compiled for
// each set this build has (kernels.cpp); all of them draw the same bits, so the choice is
// only one of speed. Main thread only, as the drawing is.

// LUMATAP_SCALAR_ONLY (a CMake option) builds the loops in plain C++ alone, as a processor
// without the vector units would run them, so tests can hold that path too.
#if !defined(LUMATAP_SCALAR_ONLY) && (defined(__SSE2__) || defined(_M_X64))
#define LUMATAP_SIMD_SSE2 1
// The wider loops are chosen at run time: the build targets every x86-64.
#if defined(__GNUC__) && defined(__x86_64__)
#define LUMATAP_SIMD_AVX2 1
#endif
#endif

namespace lumatap::render::simd {

enum class Isa { Scalar, Sse2, Avx2 }; // narrowest first

// The widest set both this build and this processor have.
Isa best();
// The set the loops use: best(), or narrower where limited.
Isa isa();
// Runs the loops on at most `limit` from now on: tests hold the sets against each other,
// and a count of instructions pins one that every machine has.
void limit(Isa limit);
const char* name(Isa isa);

} // namespace lumatap::render::simd
