#include "overlay/styles/ripple.h"

#include "overlay/vectorstate.h"
#include "render/colour.h"
#include "render/gradient.h"

#include <cmath>

namespace lumatap::overlay::styles {

namespace {

// Events this faint, and rings this faint, are not drawn.
constexpr double kEnvelopeFloor = 0.005;
constexpr double kRingFloor = 0.006;
// The sharp core line needs a little more, and stays within 10 units of the band.
constexpr double kCoreFloor = 0.015;
constexpr double kCoreMargin = 10;

double blurRadius(const themes::Theme& theme) {
    return 16 * theme.glow;
}

} // namespace

void RippleStyle::collectRings(Rings& out, double w, double t, std::span<const KeyEvent> events,
                               const themes::Theme& theme) {
    out.count = 0;
    const double margin = 2 * blurRadius(theme);
    for (const KeyEvent& e : events) {
        const double age = t - e.t;
        const double env = std::exp(-DECAY * age) * e.intensity;
        if (env <= kEnvelopeFloor) {
            continue;
        }
        const double hue = theme.hue(e.pos);
        const double front = WAVE_SPEED * age;
        for (int r = 0; r < NUM_RINGS; ++r) {
            // Ring r sets off r × WAVELENGTH / WAVE_SPEED (0.144 s) after the press.
            const double dist = front - r * WAVELENGTH;
            if (dist <= 0) {
                continue;
            }
            const double a = env * (1 - r / 5.0);
            if (a <= kRingFloor) {
                continue;
            }
            for (const int side : {-1, 1}) {
                const double cx = (e.pos + side * dist) * w;
                if (cx < -margin || cx > w + margin || out.count == out.items.size()) {
                    continue;
                }
                out.items[out.count++] = {cx, a, hue};
            }
        }
    }
}

void RippleStyle::draw(render::Surface& s, const Frame& frame) {
    const std::span<const KeyEvent> events = frame.events;
    if (events.empty()) {
        return;
    }
    clearUpperVectorState();
    const themes::Theme& theme = frame.theme;
    const double w = frame.w;
    const double H = frame.H;
    const double t = frame.t;
    Rings rings;
    collectRings(rings, w, t, events, theme);

    // Soft glow of every ring in one blur layer.
    s.save();
    s.setBlur(blurRadius(theme));
    for (const Ring& ring : rings.view()) {
        const double h = H * frame.heightScale * ring.a;
        render::Gradient g = render::Gradient::linear(0, 0, 0, h);
        g.addColorStop(0, render::hsb(ring.hue, theme.sat, 1, ring.a));
        g.addColorStop(1, render::hsb(ring.hue, theme.sat, 1, 0));
        s.setFillStyle(g);
        s.fillRect(ring.cx - 6, 0, 12, h);
    }
    clearUpperVectorState();
    s.restore();

    // Sharp core lines.
    for (const Ring& ring : rings.view()) {
        if (ring.a <= kCoreFloor || ring.cx < -kCoreMargin || ring.cx > w + kCoreMargin) {
            continue;
        }
        s.setFillStyle(render::hsb(ring.hue, 0.35, 1, 0.85 * ring.a));
        s.fillRect(ring.cx - 0.8, 0, 1.6, H * frame.heightScale * ring.a * 0.75);
    }

    // Impact flash at the key, each in its own blur layer.
    for (const KeyEvent& e : events) {
        const double age = t - e.t;
        if (age >= kFlashTime) {
            continue;
        }
        const double k = 1 - age / kFlashTime;
        const double alpha = k * k * e.intensity;
        s.save();
        s.setBlur(12 * theme.glow);
        s.setFillStyle(render::hsb(theme.hue(e.pos), 0.25, 1, 0.85 * alpha));
        s.fillRect(e.pos * w - 8, 0, 16, H * frame.heightScale * alpha);
        clearUpperVectorState();
        s.restore();
    }
}

} // namespace lumatap::overlay::styles
