#pragma once

#include "overlay/style.h"

#include <array>
#include <span>

namespace lumatap::overlay::styles {

// The flow: an aurora curtain along the band whose height ripples slowly and never repeats,
// topped by a bright edge line; each key press pushes up a broad bulge of light around the
// key that sinks back over about two seconds. Stateless: the curtain is a function of the
// frame time and the shared key events. It never rests, so it is drawn under the idle fade.
class FlowStyle final : public Style {
public:
    // Columns sampled across the band, both ends included (x = i / (kColumns - 1)).
    static constexpr int kColumns = 72;
    static constexpr double kFlareDecay = 1.05; // per second
    static constexpr double kFlareWidth = 0.17; // standard deviation, band widths

    // The curtain at one frame: heights in band heights (at most 1, possibly negative) and
    // hues in degrees.
    struct Curtain {
        std::array<double, kColumns> height{};
        std::array<double, kColumns> hue{};
    };

    // The idle curtain's height at x (0..1) and time t, before the height setting: four
    // sines in no whole-number ratio, between -0.065 and 0.175.
    static double idleHeight(double x, double t);
    static void computeCurtain(Curtain& out, double t, std::span<const KeyEvent> events,
                               const themes::Theme& theme, double heightScale);

    void spawn(double, double, double, bool) override {}
    void prune(double) override {}
    void clear() override {}
    void draw(render::Surface& s, const Frame& frame) override;

private:
    static void drawCurtain(render::Surface& s, const Frame& frame);
};

} // namespace lumatap::overlay::styles
