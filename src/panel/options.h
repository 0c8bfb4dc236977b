#pragma once

#include <QString>

#include <array>
#include <chrono>
#include <span>

namespace lumatap::panel {

// One choice of a picker: the value stored in the record and the label on screen.
struct Option {
    const char* value;
    QString label;
};

// The animation styles, their labels and the "HOT" badge come from overlay::builtinStyles().
// Band placements.
extern const std::array<Option, 2> POSITIONS;
// Typing sounds in display order; "off" is silent.
extern const std::array<Option, 15> SOUNDS;

// Heights of the seven bars of a theme card's preview, as shares of its drawing height.
inline constexpr std::array<double, 7> PREVIEW_BARS{0.38, 0.72, 0.5, 0.88, 0.42, 0.65, 0.3};

// The demonstration: Q W E R T Y U I O P L K J H G F D S A, one key every DEMO_GAP.
inline constexpr std::array<int, 19> DEMO_KEYS{0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55,
                                               0x49, 0x4F, 0x50, 0x4C, 0x4B, 0x4A, 0x48,
                                               0x47, 0x46, 0x44, 0x53, 0x41};
inline constexpr std::chrono::milliseconds DEMO_GAP{55};

// Slider ranges in steps of 1/20: the value is the step count divided by 20.0, so a
// position shows and stores as the decimal it stands for (17 steps is 0.85).
struct SliderRange {
    int min;
    int max;
};
inline constexpr int SLIDER_STEPS_PER_UNIT = 20;
inline constexpr SliderRange HEIGHT_RANGE{6, 20}; // 0.3 .. 1
inline constexpr SliderRange GLOW_RANGE{0, 30};   // 0 .. 1.5
inline constexpr SliderRange VOLUME_RANGE{1, 20}; // 0.05 .. 1

// round(value × 100) followed by "%", rounding halves up.
QString readOut(double value);

} // namespace lumatap::panel
