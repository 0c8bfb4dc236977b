#pragma once
// The lane types' vocabulary, shared by scalar4.h, sse2x4.h and avx2x8.h (a loop sees `L`):
//   L::kLanes; L::Half, the four-lane type that ends a row for a wider one (void for four)
//   L::F floats, L::I int32s, L::M comparison masks, L::P packed ARGB32 pixels
//   loads and stores, splat, index (0, 1, 2 ...), arithmetic, min, max, squareRoot, abs,
//   comparisons to masks, any, all, select, roundToInt (nearest even), truncToInt, fromInt
//   pixels: isZero, blendOver (Qt's source-over rounding), fromRgba, lerp, gathers from
//   tables; stepped (lanes along a row from a running offset, four at a time)
//   four-lane types only: make, get, unpack, P::pack, scaleRound, spread01, spread12, prefix sums
//
// Every operation is inlined, also into loops compiled for a wider set (GCC would keep a
// four-lane operation out of line there): a call would spill the lanes to memory.
#define LUMATAP_LANE [[gnu::always_inline]] inline
