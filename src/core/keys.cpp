#include "core/keys.h"

#include <algorithm>

namespace lumatap::keys {

// clang-format off
const std::array<KeyPosition, kKeyCount> kKeyTable{{
    // Number row
    {0xC0, 0.02}, {0x31, 0.08}, {0x32, 0.14}, {0x33, 0.20}, {0x34, 0.26}, {0x35, 0.32},
    {0x36, 0.38}, {0x37, 0.44}, {0x38, 0.50}, {0x39, 0.56}, {0x30, 0.62}, {0xBD, 0.68},
    {0xBB, 0.74}, {0x08, 0.88},
    // QWERTY row
    {0x09, 0.04}, {0x51, 0.11}, {0x57, 0.17}, {0x45, 0.23}, {0x52, 0.29}, {0x54, 0.35},
    {0x59, 0.41}, {0x55, 0.47}, {0x49, 0.53}, {0x4F, 0.59}, {0x50, 0.65}, {0xDB, 0.71},
    {0xDD, 0.77}, {0xDC, 0.83},
    // ASDF row
    {0x14, 0.05}, {0x41, 0.12}, {0x53, 0.18}, {0x44, 0.24}, {0x46, 0.30}, {0x47, 0.36},
    {0x48, 0.42}, {0x4A, 0.48}, {0x4B, 0.54}, {0x4C, 0.60}, {0xBA, 0.66}, {0xDE, 0.72},
    {0x0D, 0.87},
    // ZXCV row
    {0xA0, 0.07}, {0x5A, 0.15}, {0x58, 0.21}, {0x43, 0.27}, {0x56, 0.33}, {0x42, 0.39},
    {0x4E, 0.46}, {0x4D, 0.52}, {0xBC, 0.58}, {0xBE, 0.64}, {0xBF, 0.70}, {0xA1, 0.84},
    // Bottom row: left Ctrl, left Alt, left Windows, Space, right Windows, right Alt, right Ctrl
    {0xA2, 0.14}, {0xA4, 0.20}, {0x5B, 0.28}, {0x20, 0.50}, {0x5C, 0.73}, {0xA5, 0.79},
    {0xA3, 0.84},
    // Arrows: Left, Right, Down, Up
    {0x25, 0.88}, {0x27, 0.96}, {0x28, 0.93}, {0x26, 0.93},
    // Function row, Escape last
    {0x70, 0.10}, {0x71, 0.16}, {0x72, 0.22}, {0x73, 0.28}, {0x74, 0.37}, {0x75, 0.43},
    {0x76, 0.49}, {0x77, 0.55}, {0x78, 0.63}, {0x79, 0.69}, {0x7A, 0.75}, {0x7B, 0.81},
    {0x1B, 0.03},
}};
// clang-format on

std::optional<double> keyPosition(std::uint32_t code) {
    for (const auto& entry : kKeyTable) {
        if (entry.code == code) {
            return entry.position;
        }
    }
    return std::nullopt;
}

std::optional<float> keyPositionF(std::uint32_t code) {
    for (const auto& entry : kKeyTable) {
        if (entry.code == code) {
            return static_cast<float>(entry.position);
        }
    }
    return std::nullopt;
}

double toScreenPosition(double kbPos, double kbLeft, double kbWidth) {
    return std::min(1.0, std::max(0.0, kbLeft + kbPos * kbWidth));
}

float soundPosition(float keyPos) {
    return std::clamp(0.8f * keyPos + 0.1f, 0.0f, 1.0f);
}

} // namespace lumatap::keys
