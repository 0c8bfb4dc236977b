#pragma once

#include <QString>

#include <array>

namespace lumatap::themes {

// A colour scheme: a hue for every position across the band, one saturation and a
// glow factor. Six plain values; nothing of a theme is ever evaluated.
struct Theme {
    QString id;
    QString name;     // display name, at most six UTF-16 code units
    double hueBase{}; // degrees at position 0
    double hueSpan{}; // degrees added across the band; negative runs the colours backwards
    double sat{};     // saturation handed to the colour conversion
    double glow{1.0}; // factor on the styles' blur radii

    // Hue in degrees at position p (0..1). Deliberately not wrapped: the colour
    // conversion wraps, and styles may add offsets first.
    double hue(double p) const { return hueBase + p * hueSpan; }

    friend bool operator==(const Theme&, const Theme&) = default;
};

// The eight built-in themes, always first in every registry, spectral first.
extern const std::array<Theme, 8> BUILTIN;

} // namespace lumatap::themes
