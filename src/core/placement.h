#pragma once

#include <QStringView>

#include <cstdint>

namespace lumatap {

// A rectangle in physical pixels.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The primary monitor as the platform reports it, in physical pixels.
struct MonitorInfo {
    PixelRect bounds;
    PixelRect workArea;
    double scale = 1.0; // effective DPI / 96

    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

inline constexpr double kBandLogicalHeight = 120.0;

// trunc(120 * scale), limited to the range of a 32-bit unsigned integer.
std::uint32_t bandHeight(double scale);

// The band's rectangle: the monitor's full width, at its top edge, or for exactly
// "bottom" right above the bottom of the work area.
PixelRect placeBand(QStringView position, const MonitorInfo& monitor);

} // namespace lumatap
