#pragma once

#include "overlay/pools.h"
#include "render/surface.h"
#include "themes/theme.h"

#include <span>

namespace lumatap::overlay {

// Most styles skip their glow passes at or below this glow setting.
inline constexpr double GLOW_THRESHOLD = 0.05;

// What an own-state style is handed each frame.
struct StyleOptions {
    const themes::Theme& theme;
    double glow = 1;        // the `glow` setting
    double scale = 1;       // the `heightScale` setting
    double ambientFade = 1; // 1 until 2.4 s after the last key, then down to 0 at the stop
    bool flipped = false;   // the band sits at the bottom: text must flip back to read upright
};

// What an event-pool style is handed each frame.
struct EventStyleOptions {
    const themes::Theme& theme;
    double glow = 1;
    double scale = 1;
};

// A style that keeps its own entities. One instance lives as long as the view. The loop
// calls prune() every frame for every module, whichever style is selected, and clear()
// for every module when the style changes.
//
// draw() gets a surface already cleared, flipped for a bottom band and otherwise in its
// default state, in band coordinates (w × H logical units); the frame restores whatever
// it changes, but a module wraps its own transforms, blur and alpha in save/restore.
class OwnStateStyle {
public:
    virtual ~OwnStateStyle() = default;
    // One key press at band position `pos`, `intensity` in [0.58, 1).
    virtual void spawn(double pos, double t, double intensity, bool isSpace) = 0;
    virtual void prune(double t) = 0;
    virtual void clear() = 0;
    virtual void draw(render::Surface& surface, double w, double H, double t,
                      const StyleOptions& opts) = 0;
};

// A stateless style drawn from the shared `events` pool.
using EventPoolDraw = void (*)(render::Surface& surface, double w, double H, double t,
                               std::span<const KeyEvent> events, const EventStyleOptions& opts);

} // namespace lumatap::overlay
