#pragma once

#include "overlay/style.h"

#include <array>
#include <cstddef>
#include <span>

namespace lumatap::overlay::styles {

// The ripple: every key press sends NUM_RINGS thin upright lines to each side, running
// along the band away from the key and shrinking and fading as they go, plus a short flash
// at the key. Stateless: everything is computed afresh from the shared key events each
// frame. Its glow is drawn at every glow setting; only the theme's glow factor widens it.
class RippleStyle final : public Style {
public:
    static constexpr double WAVE_SPEED = 0.36;  // wave front, band widths per second
    static constexpr double WAVELENGTH = 0.052; // spacing of successive rings, band widths
    static constexpr int NUM_RINGS = 4;         // per side and key press
    static constexpr double DECAY = 1.2;        // envelope decay, per second
    static constexpr double kFlashTime = 0.18;  // seconds

    // One ring line as drawn this frame.
    struct Ring {
        double cx = 0;  // logical units across the band
        double a = 0;   // alpha; the line's height follows it too
        double hue = 0; // degrees
    };

    // Every ring any event can show at once: both sides of every ring of a full list.
    static constexpr std::size_t kMaxRings = MAX_EVENTS * NUM_RINGS * 2;

    // The visible rings at frame time `t`, event by event in list order, left before right;
    // rings beyond twice the blur radius off the band are left out.
    struct Rings {
        std::array<Ring, kMaxRings> items{};
        std::size_t count = 0;
        std::span<const Ring> view() const { return {items.data(), count}; }
    };
    static void collectRings(Rings& out, double w, double t, std::span<const KeyEvent> events,
                             const themes::Theme& theme);

    void spawn(double, double, double, bool) override {}
    void prune(double) override {}
    void clear() override {}
    void draw(render::Surface& s, const Frame& frame) override;
};

} // namespace lumatap::overlay::styles
