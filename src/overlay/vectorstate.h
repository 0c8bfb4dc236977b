#pragma once

namespace lumatap::overlay {

// Zeroes the upper halves of the AVX registers where the CPU has them. Qt 6.4's AVX2 memory
// fill (QImage::fill, opaque spans) returns without doing so, and until someone does, every
// SSE instruction of the process pays a merge penalty: the bar heights take 15 times as
// long, and the blur layers several times. Cheap enough to call before each hot loop.
void clearUpperVectorState();

} // namespace lumatap::overlay
