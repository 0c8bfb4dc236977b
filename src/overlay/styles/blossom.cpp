#include "overlay/styles/blossom.h"

#include "overlay/random.h"
#include "overlay/vectorstate.h"
#include "render/colour.h"
#include "render/gradient.h"

#include <algorithm>
#include <cmath>

namespace lumatap::overlay::styles {

namespace {

constexpr double kPi = std::numbers::pi;

QColor colour(const BlossomStyle::Hsb01& c, double a) {
    return render::hsb01(c.h, c.s, c.b, a);
}

} // namespace

int BlossomStyle::seasonOf(double pos) {
    return std::clamp(static_cast<int>(std::floor(4 * pos)), 0, 3);
}

void BlossomStyle::petalPath(render::Path& path, double pw, double ph) {
    path.clear();
    path.moveTo(0, 0.45 * ph);
    path.cubicCurveTo(pw / 2, 0.12 * ph, pw / 2, -0.32 * ph, 0, -0.55 * ph);
    path.cubicCurveTo(-pw / 2, -0.32 * ph, -pw / 2, 0.12 * ph, 0, 0.45 * ph);
    path.closePath();
}

BlossomStyle::BlossomStyle(Random& random)
    : random_(random) {
    blossoms_.reserve(MAX);
}

void BlossomStyle::spawn(double pos, double t, double intensity, bool /*isSpace*/) {
    if (blossoms_.size() >= MAX) {
        return;
    }
    Blossom b;
    b.t = t;
    b.cx = pos;
    b.intensity = intensity;
    // Drawn in this order, so a seed opens the same flowers everywhere.
    b.petals = static_cast<int>(std::floor(random_.rand(5, 8)));
    b.angOff = random_.rand(0, 2 * kPi);
    b.season = seasonOf(pos);
    b.spin = random_.rand(0.5, 1.5);
    blossoms_.push_back(b);
}

void BlossomStyle::prune(double t) {
    std::erase_if(blossoms_, [t](const Blossom& b) { return !(t - b.t < LIFE); });
}

void BlossomStyle::clear() {
    blossoms_.clear();
}

void BlossomStyle::placePetal(render::Surface& s, const Live& f, int p, double effH) const {
    const Blossom& b = *f.b;
    const double frac = static_cast<double>(p) / (b.petals - 1);
    // A fan centred on straight into the screen, turned by up to 0.22 of a turn.
    const double angle = kPi / 2 - SPREAD_HALF + frac * 2 * SPREAD_HALF + 0.22 * b.angOff;
    // A fixed side wind for each petal, -1..1.
    const double wind = std::sin(97.3 * p + 13.7 * b.angOff);
    const double px = f.x0 + f.travel * std::cos(angle) + f.driftAge * wind * 0.28 * effH;
    const double py = f.travel * std::sin(angle) + f.gravity;
    s.translate(px, py);
    s.rotate(angle + kPi / 2 + f.age * b.spin);
}

void BlossomStyle::draw(render::Surface& s, const Frame& frame) {
    const double w = frame.w;
    const double H = frame.H;
    const double t = frame.t;
    if (blossoms_.empty()) {
        return;
    }
    // Qt's drawing may leave the vector registers dirty; the blur and fills pay for it.
    clearUpperVectorState();
    const double effH = H * frame.heightScale;
    const double blurR = 0.13 * effH * frame.theme.glow;
    const bool glow = frame.glow > kGlowThreshold;

    std::size_t n = 0;
    for (const Blossom& b : blossoms_) {
        const double age = t - b.t;
        if (age < 0 || age >= LIFE) {
            continue;
        }
        const double k = age / LIFE;
        const double env = std::pow(1 - k, 1.4) * b.intensity;
        if (env <= 0.015) {
            continue;
        }
        Live& f = live_[n++];
        f.b = &b;
        f.age = age;
        f.env = env;
        const double eased = 1 - std::pow(1 - std::min(1.0, age / BURST_END), 2.8);
        f.driftAge = std::max(0.0, age - BURST_END);
        f.petalH = 0.26 * effH * (1 - 0.32 * k);
        f.travel = 0.82 * effH * eased;
        f.gravity = 0.55 * effH * f.driftAge * f.driftAge;
        f.x0 = b.cx * w;
        petalPath(f.petal, 0.4 * f.petalH, f.petalH);
    }
    const std::span<const Live> live(live_.data(), n);
    if (live.empty()) {
        return;
    }

    if (glow) {
        // The glow of every petal in one blur layer.
        s.save();
        s.setBlur(blurR);
        for (const Live& f : live) {
            s.setFillStyle(colour(SEASONS[f.b->season].petalBase, f.env * frame.glow * 0.65));
            for (int p = 0; p < f.b->petals; ++p) {
                s.save();
                placePetal(s, f, p, effH);
                s.fill(f.petal);
                s.restore();
            }
        }
        s.restore();
    }

    s.setLineWidth(0.6);
    for (const Live& f : live) {
        const Season& season = SEASONS[f.b->season];
        // In the petal's own coordinates: base colour at its centre, tip colour at its tip.
        render::Gradient g = render::Gradient::linear(0, 0, 0, -0.55 * f.petalH);
        g.addColorStop(0, colour(season.petalBase, 0.95 * f.env));
        g.addColorStop(1, colour(season.petalTip, 0.68 * f.env));
        s.setFillStyle(g);
        s.setStrokeStyle(render::rgba(255, 255, 255, 0.22 * f.env));
        for (int p = 0; p < f.b->petals; ++p) {
            s.save();
            placePetal(s, f, p, effH);
            s.fill(f.petal);
            s.stroke(f.petal);
            s.restore();
        }
    }

    // The press flashes and the stamens share a blur layer, drawn at every glow setting.
    s.save();
    s.setBlur(0.9 * blurR);
    for (const Live& f : live) {
        const double sr = 0.14 * f.petalH;
        const double flash = std::max(0.0, 1 - 4.5 * f.age) * f.env;
        if (flash > 0.01) {
            s.setFillStyle(render::rgba(255, 255, 255, 0.85 * flash));
            s.circle(f.x0, 0, 3.5 * sr);
            s.fill();
        }
        if (glow) {
            s.setFillStyle(colour(SEASONS[f.b->season].stamen, f.env * frame.glow * 0.9));
            s.circle(f.x0, 0, sr);
            s.fill();
        }
    }
    s.restore();

    for (const Live& f : live) {
        s.setFillStyle(render::rgba(255, 255, 255, 0.9 * f.env));
        s.circle(f.x0, 0, 0.55 * 0.14 * f.petalH);
        s.fill();
    }
}

} // namespace lumatap::overlay::styles
