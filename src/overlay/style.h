#pragma once

#include "render/surface.h"
#include "themes/theme.h"

#include <cstddef>
#include <span>

namespace lumatap::overlay {

class Random;

// Most styles skip their glow passes at or below this glow setting.
inline constexpr double kGlowThreshold = 0.05;

// A key press, shared by the styles that draw from the recent presses (Frame::events).
struct KeyEvent {
    double t = 0;
    double pos = 0; // band position 0..1
    double intensity = 0;
};
// The equalizer draws a key event this long, in seconds; the view keeps it a little longer,
// and at most this many at once (a full list drops new ones).
inline constexpr double EVENT_LIFETIME = 2.0;
inline constexpr double kEventKeep = EVENT_LIFETIME + 0.1;
inline constexpr std::size_t MAX_EVENTS = 20;

// What a style draws one frame from, besides its own entities.
struct Frame {
    double w = 0; // the band, logical units
    double H = 0;
    double t = 0; // frame time, seconds
    const themes::Theme& theme;
    double glow = 1;        // the `glow` setting
    double heightScale = 1; // the `heightScale` setting
    double ambientFade = 1; // 1 until 2.4 s after the last key, then down to 0 at the stop
    bool flipped = false;   // the band sits at the bottom: text must flip back to read upright
    // The key presses of the last kEventKeep seconds, oldest first: recorded for the styles
    // whose catalogue entry asks for them, empty for the others.
    std::span<const KeyEvent> events = {};
};

// An animation style. One instance of each lives as long as the view and keeps its own
// entities; randomness comes from the view's source. The loop calls spawn() for the chosen
// style only, prune() every frame for every style whichever is chosen, and clear() for every
// style when the choice changes.
//
// draw() gets a surface already cleared, flipped for a bottom band and otherwise in its
// default state, in band coordinates (w × H logical units); the frame restores whatever it
// changes, but a style wraps its own transforms, blur and alpha in save/restore.
class Style {
public:
    virtual ~Style() = default;
    // One key press at band position `pos`, `intensity` in [0.58, 1).
    virtual void spawn(double pos, double t, double intensity, bool isSpace) = 0;
    virtual void prune(double t) = 0;
    virtual void clear() = 0;
    virtual void draw(render::Surface& surface, const Frame& frame) = 0;
};

} // namespace lumatap::overlay
