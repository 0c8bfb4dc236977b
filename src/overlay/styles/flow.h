#pragma once

#include "overlay/pools.h"
#include "overlay/style.h"

#include <array>
#include <span>

namespace lumatap::overlay::flow {

// The flow: an aurora curtain along the band whose height ripples slowly and never
// repeats, topped by a bright edge line; each key press pushes up a broad bulge of light
// around the key that sinks back over about two seconds. Stateless: the curtain is a
// function of the frame time and the shared `events` pool. It never rests, so the loop
// draws it under the idle fade.

// Columns sampled across the band, both ends included (x = i / (COLUMNS - 1)).
inline constexpr int COLUMNS = 72;
inline constexpr double FLARE_DECAY = 1.05; // per second
inline constexpr double FLARE_WIDTH = 0.17; // standard deviation, band widths

// The curtain at one frame: heights in band heights (at most 1, possibly negative) and
// hues in degrees.
struct Curtain {
    std::array<double, COLUMNS> height{};
    std::array<double, COLUMNS> hue{};
};

// The idle curtain's height at x (0..1) and time t, before the height setting: four
// sines in no whole-number ratio, between -0.065 and 0.175.
double idleHeight(double x, double t);
void computeCurtain(Curtain& out, double t, std::span<const KeyEvent> events,
                    const themes::Theme& theme, double scale);

} // namespace lumatap::overlay::flow

namespace lumatap::overlay::styles {

class FlowStyle final : public Style {
public:
    void spawn(double, double, double, bool) override {}
    void prune(double) override {}
    void clear() override {}
    // Under the idle fade as a whole.
    void draw(render::Surface& s, const Frame& frame) override;

private:
    void drawCurtain(render::Surface& s, const Frame& frame);
};

} // namespace lumatap::overlay::styles
