#include "overlay/styles/flow.h"

#include "overlay/vectorstate.h"
#include "render/colour.h"
#include "render/gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumatap::overlay::styles {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLast = FlowStyle::kColumns - 1;
// Presses this faint add nothing.
constexpr double kFlareFloor = 0.005;
// Below this the curtain is too low for an edge line; a column under a unit is not drawn.
constexpr double kEdgeFloor = 0.01;
constexpr double kMinColumnHeight = 1;

} // namespace

double FlowStyle::idleHeight(double x, double t) {
    return 0.12 * (0.38 * std::sin(4.18 * kPi * x + 0.63 * t) +
                   0.28 * std::sin(9.11 * kPi * x - 1.17 * t) +
                   0.18 * std::sin(2.73 * kPi * x + 0.41 * t) +
                   0.16 * std::sin(17.3 * kPi * x - 2.09 * t)) +
           0.055;
}

void FlowStyle::computeCurtain(Curtain& out, double t, std::span<const KeyEvent> events,
                               const themes::Theme& theme, double heightScale) {
    // The same sway for the whole curtain.
    const double sway = 12 * std::sin(0.36 * t);
    for (int i = 0; i < kColumns; ++i) {
        const double x = i / kLast;
        double flare = 0;
        for (const KeyEvent& e : events) {
            const double decay = std::exp(-kFlareDecay * (t - e.t)) * e.intensity;
            if (decay <= kFlareFloor) {
                continue;
            }
            const double d = (x - e.pos) / kFlareWidth;
            flare += decay * std::exp(-0.5 * d * d);
        }
        const auto c = static_cast<std::size_t>(i);
        // Not clamped below: a negative height simply draws nothing.
        out.height[c] = std::min(1.0, (idleHeight(x, t) + flare) * heightScale);
        out.hue[c] = theme.hue(x) + sway + 7 * std::sin(2.9 * kPi * x + 0.52 * t);
    }
}

void FlowStyle::draw(render::Surface& s, const Frame& frame) {
    s.save();
    s.setGlobalAlpha(frame.ambientFade);
    drawCurtain(s, frame);
    s.restore();
}

void FlowStyle::drawCurtain(render::Surface& s, const Frame& frame) {
    clearUpperVectorState();
    const themes::Theme& theme = frame.theme;
    const double w = frame.w;
    const double H = frame.H;
    Curtain curtain;
    computeCurtain(curtain, frame.t, frame.events, theme, frame.heightScale);

    // The curtain: every column in one blur layer, wide enough to overlap its neighbours.
    const double stride = w / kLast;
    const double halfW = std::max(1.2 * stride, 18.0);
    const double sat = std::clamp(theme.sat, 0.0, 1.0);
    s.save();
    s.setBlur(20 * theme.glow);
    for (int i = 0; i < kColumns; ++i) {
        const auto c = static_cast<std::size_t>(i);
        const double h = curtain.height[c] * H;
        if (!(h > kMinColumnHeight)) {
            continue;
        }
        render::Gradient g = render::Gradient::linear(0, 0, 0, h);
        g.addColorStop(0, render::hsb(curtain.hue[c], sat, 1, 0.82));
        g.addColorStop(1, render::hsb(curtain.hue[c], sat, 1, 0));
        s.setFillStyle(g);
        s.fillRect(i / kLast * w - halfW, 0, 2 * halfW, h);
    }
    clearUpperVectorState();
    s.restore();

    if (*std::max_element(curtain.height.begin(), curtain.height.end()) <= kEdgeFloor) {
        return;
    }

    // The edge line through the column tops, each curve's control point at the height of
    // its left top.
    s.beginPath();
    s.moveTo(0, curtain.height[0] * H);
    for (int i = 0; i + 1 < kColumns; ++i) {
        const auto c = static_cast<std::size_t>(i);
        s.quadraticCurveTo((i + 0.5) * stride, curtain.height[c] * H, (i + 1) * stride,
                           curtain.height[c + 1] * H);
    }
    // Between the theme's end hues, left to right.
    auto edgeStyle = [&](double edgeSat, double alpha) {
        render::Gradient g = render::Gradient::linear(0, 0, w, 0);
        g.addColorStop(0, render::hsb(theme.hue(0), edgeSat, 1, alpha));
        g.addColorStop(1, render::hsb(theme.hue(1), edgeSat, 1, alpha));
        return g;
    };
    if (frame.glow > kGlowThreshold) {
        s.save();
        s.setBlur(4.5 * theme.glow);
        s.setStrokeStyle(edgeStyle(0.5, std::min(1.0, 0.9 * frame.glow)));
        s.setLineWidth(4);
        s.stroke();
        clearUpperVectorState();
        s.restore();
    }
    s.setStrokeStyle(edgeStyle(0.4, 0.9));
    s.setLineWidth(1.5);
    s.stroke();
}

} // namespace lumatap::overlay::styles
