#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace lumatap::keys {

// Where a key sits across a physical keyboard, 0 = left end, 1 = right end.
// Codes are Windows virtual-key codes, the one key vocabulary of the program.
struct KeyPosition {
    std::uint32_t code;
    double position;
};

inline constexpr std::uint32_t kSpace = 0x20;
inline constexpr std::size_t kKeyCount = 77;

// The one table, in its canonical order. The band looks positions up in double
// precision; the native sound trigger scans it linearly in single precision.
extern const std::array<KeyPosition, kKeyCount> kKeyTable;

// First entry with that code, or nothing for a key without a position.
std::optional<double> keyPosition(std::uint32_t code);

// Single-precision lookup used by the native sound trigger: a linear scan for the
// first matching pair, position converted to float.
std::optional<float> keyPositionF(std::uint32_t code);

// Maps a key position onto the band: clamp(kbLeft + kbPos * kbWidth, 0, 1).
double toScreenPosition(double kbPos, double kbLeft = 0.1, double kbWidth = 0.8);

// The position handed to the native sound player: clamp(0.8 * pos + 0.1, 0, 1) in float.
float soundPosition(float keyPos);

} // namespace lumatap::keys
