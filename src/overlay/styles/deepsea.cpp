#include "overlay/styles/deepsea.h"

#include "overlay/random.h"
#include "overlay/vectorstate.h"
#include "render/colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumatap::overlay::styles {

namespace {

constexpr double kPi = std::numbers::pi;
// Caustic glints need a little more glow than the halos.
constexpr double kGlintThreshold = 0.1;

double wrap01(double h) {
    return h - std::floor(h);
}

// One bubble of the sharp pass: body, rim, main highlight, inner rainbow arc, second
// highlight.
void drawSharpBubble(render::Surface& s, const DeepSeaStyle::Drawn& b, double t) {
    const double h = wrap01(b.hue + 0.1 * std::sin(0.6 * t + b.phase));
    const double r = b.r;
    s.circle(b.cx, b.cy, r);
    s.setFillStyle(render::hsb01(h, 0.55, 0.92, 0.14 * b.alpha));
    s.fill();
    s.setStrokeStyle(render::hsb01(h, 0.8, 1, 0.88 * b.alpha));
    s.setLineWidth(std::max(0.8, 0.1 * r));
    s.stroke();
    // On the edge side of the centre.
    s.oval(b.cx - 0.29 * r, b.cy - 0.27 * r, 0.85 * 0.36 * r, 0.5 * 0.36 * r);
    s.setFillStyle(render::rgba(255, 255, 255, 0.88 * b.alpha));
    s.fill();
    // On the far side of the centre from the edge.
    s.beginPath();
    s.arc(b.cx, b.cy, 0.78 * r, 32 * kPi / 180, 148 * kPi / 180);
    s.setStrokeStyle(render::hsb01(wrap01(h + 0.15), 0.92, 1, 0.42 * b.alpha));
    s.setLineWidth(std::max(0.6, 0.065 * r));
    s.stroke();
    s.circle(b.cx + 0.22 * r, b.cy + 0.28 * r, std::max(0.8, 0.12 * r));
    s.setFillStyle(render::rgba(255, 255, 255, 0.52 * b.alpha));
    s.fill();
}

} // namespace

void DeepSeaStyle::spawn(double pos, double t, double intensity, bool /*isSpace*/) {
    const int n = static_cast<int>(std::floor(random_.rand(3, 7)));
    for (int i = 0; i < n && bubbles_.size() < MAX_BUBBLES; ++i) {
        // Drawn in this order, so a seed releases the same bubbles everywhere.
        Bubble b;
        b.t = t;
        b.startX = std::clamp(pos + random_.rand(-0.06, 0.06), 0.02, 0.98);
        b.normRadius = random_.rand(0.024, 0.068);
        b.normSpeed = random_.rand(0.16, 0.38);
        b.wobblePhase = random_.rand(0, 2 * kPi);
        b.wobbleFreq = random_.rand(1.8, 3.8);
        b.normWobbleAmp = random_.rand(0.028, 0.075);
        b.hueShift = random_.rand(0.48, 0.68);
        b.life = random_.rand(1.4, 2.8);
        b.intensity = intensity * random_.rand(0.6, 1.0);
        bubbles_.push_back(b);
    }
}

void DeepSeaStyle::prune(double t) {
    std::erase_if(bubbles_, [t](const Bubble& b) { return !(t - b.t < b.life); });
}

void DeepSeaStyle::draw(render::Surface& s, const Frame& frame) {
    const double w = frame.w;
    const double H = frame.H;
    const double t = frame.t;
    const double effH = H * frame.heightScale;
    keyBubbles(keyScratch_, bubbles_, w, effH, t);
    ambientBubbles(ambientScratch_, w, effH, t, frame.ambientFade);
    drawBubbles(s, frame, keyScratch_, ambientScratch_);
}

void DeepSeaStyle::keyBubbles(std::vector<Drawn>& out, std::span<const Bubble> bubbles, double w,
                              double effH, double t) {
    out.clear();
    for (const Bubble& b : bubbles) {
        const double age = t - b.t;
        if (age < 0 || age >= b.life) {
            continue;
        }
        // Full strength for 72 % of the life, then a soft fade.
        const double k = age / b.life;
        const double env =
            k < 0.72 ? b.intensity : std::pow(1 - (k - 0.72) / 0.28, 1.6) * b.intensity;
        if (env <= 0.02) {
            continue;
        }
        const double cx =
            b.startX * w + b.normWobbleAmp * effH * std::sin(b.wobbleFreq * age + b.wobblePhase);
        // Fast at first, then drifting gently.
        const double cy = std::sqrt(age) * b.normSpeed * effH * 1.6;
        out.push_back({cx, cy, b.normRadius * effH, env, b.hueShift, b.wobblePhase});
    }
}

void DeepSeaStyle::ambientBubbles(std::vector<Drawn>& out, double w, double effH, double t,
                                  double ambientFade) {
    out.clear();
    for (int i = 0; i < kAmbientCount; ++i) {
        const double cycle = 2.2 + 0.147 * i;
        const double phase = t / cycle + 0.618 * i;
        const double k = phase - std::floor(phase);
        if (k <= 0.04) {
            continue;
        }
        // From the edge to the far side of the effect height once per cycle, fading in over
        // the first fifth of the way and out over the last.
        const double cx = (0.5 * std::sin(2.399 * i) + 0.5) * w +
                          std::sin(t * (0.55 + 0.09 * i) + 1.3 * i) * effH * 0.035;
        const double r = effH * (0.014 + 0.018 * std::abs(std::sin(1.7 * i)));
        const double a = std::min({5 * k, 1.0, 5 * (1 - k)}) * 0.28 * ambientFade;
        out.push_back({cx, k * effH, r, a, 0.5 + 0.018 * i, 0});
    }
}

void DeepSeaStyle::drawBubbles(render::Surface& s, const Frame& frame, std::span<const Drawn> key,
                               std::span<const Drawn> ambient) {
    const double t = frame.t;
    if (key.empty() && ambient.empty()) {
        return;
    }
    clearUpperVectorState();
    if (frame.glow > kGlowThreshold) {
        // Neon halos, all in one blur layer.
        s.save();
        s.setBlur(18 * frame.theme.glow);
        for (const Drawn& b : key) {
            const double hue = wrap01(b.hue + 0.06 * std::sin(0.55 * t + b.phase));
            s.setFillStyle(render::hsb01(hue, 0.72, 0.96, b.alpha * frame.glow * 0.6));
            s.circle(b.cx, b.cy, 2.5 * b.r);
            s.fill();
        }
        for (const Drawn& b : ambient) {
            s.setFillStyle(render::hsb01(b.hue, 0.65, 0.9, b.alpha * frame.glow * 0.42));
            s.circle(b.cx, b.cy, 2 * b.r);
            s.fill();
        }
        clearUpperVectorState();
        s.restore();
    }
    if (frame.glow > kGlintThreshold && !key.empty()) {
        // Caustic glints on the edge line beneath the brighter key bubbles; a fixed radius.
        s.save();
        s.setBlur(5);
        for (const Drawn& b : key) {
            if (b.alpha <= 0.5) {
                continue;
            }
            const double cr = 0.45 * b.r;
            s.setFillStyle(render::hsb01(b.hue, 0.5, 1, b.alpha * frame.glow * 0.35));
            s.oval(b.cx, 0, cr, 0.5 * cr);
            s.fill();
        }
        clearUpperVectorState();
        s.restore();
    }
    for (const Drawn& b : key) {
        drawSharpBubble(s, b, t);
    }
    for (Drawn b : ambient) {
        b.alpha *= 0.65;
        drawSharpBubble(s, b, t);
    }
}

} // namespace lumatap::overlay::styles
