#include "overlay/styles/equalizer.h"

#include "overlay/random.h"
#include "overlay/vectorstate.h"
#include "render/colour.h"
#include "render/gradient.h"

#include <algorithm>
#include <cmath>

namespace lumatap::overlay::styles {

namespace {

// Attack over the first 4 % of the event's life (0.08 s), then a long sink.
constexpr double kAttack = 0.04;
constexpr double kDecayPower = 2.4;

double envelope(double k) {
    if (k < kAttack) {
        return k / kAttack;
    }
    return std::pow(1 - (k - kAttack) / (1 - kAttack), kDecayPower);
}

} // namespace

int EqualizerStyle::barCount(double w) {
    return std::max(48, static_cast<int>(std::floor(w / 11)));
}

void EqualizerStyle::computeBarHeights(std::vector<double>& heights, int count, double time,
                                       double t, std::span<const KeyEvent> events) {
    const auto n = static_cast<std::size_t>(std::max(0, count));
    heights.assign(n, 0.0);
    if (n == 0) {
        return;
    }
    const int sigma = std::max(2, count / 14);
    for (const KeyEvent& e : events) {
        const double age = t - e.t;
        if (age >= EVENT_LIFETIME) {
            continue;
        }
        const double decay = envelope(age / EVENT_LIFETIME);
        const int centre = static_cast<int>(std::floor(e.pos * (count - 1)));
        // Cut at the band's ends, not mirrored back into it.
        const int from = std::max(0, centre - 3 * sigma);
        const int to = std::min(count - 1, centre + 3 * sigma);
        for (int i = from; i <= to; ++i) {
            const double d = static_cast<double>(i - centre) / sigma;
            const double g = std::exp(-0.5 * d * d);
            double& h = heights[static_cast<std::size_t>(i)];
            h = std::min(1.0, h + e.intensity * decay * g);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / count;
        const double noise = 0.4 * std::sin(6.283 * x + 0.71 * time) +
                             0.35 * std::sin(15.71 * x + 1.37 * time) +
                             0.25 * std::sin(37.7 * x + 2.53 * time);
        const double breath = 0.018 * (0.5 * noise + 0.5);
        double& h = heights[i];
        h = std::min(1.0, std::max(0.0, h + h * 0.06 * noise + breath));
    }
}

EqualizerStyle::ColumnSlot EqualizerStyle::columnSlot(int i, int n, double w) {
    const double slot = w / n;
    const double barW = std::max(1.5, slot - 1.8);
    return {i * slot + (slot - barW) / 2, barW};
}

void EqualizerStyle::columnPath(render::Path& path, double x, double barW, double barH) {
    const double r = std::min(0.5 * barW, 0.4 * barH);
    path.clear();
    path.moveTo(x, barH);
    path.lineTo(x, r);
    path.quadraticCurveTo(x + barW / 2, 0, x + barW, r);
    path.lineTo(x + barW, barH);
    path.closePath();
}

void EqualizerStyle::drawWaves(render::Surface& s, const Frame& frame,
                               std::span<const Wave> waves) {
    if (frame.glow <= kGlowThreshold) {
        return;
    }
    const themes::Theme& theme = frame.theme;
    const double w = frame.w;
    const double waveH = frame.H * frame.heightScale;
    for (const Wave& wave : waves) {
        const double age = frame.t - wave.t;
        if (age < 0 || age >= WAVE_LIFETIME) {
            continue;
        }
        const double k = age / WAVE_LIFETIME;
        const double travel = wave.speed * age * (1 - 0.4 * k);
        const double a = std::pow(1 - k, 2.5) * 0.65 * frame.glow;
        if (a <= 0.01) {
            continue;
        }
        const double hue = theme.hue(wave.pos);
        for (const double x : {(wave.pos - travel) * w, (wave.pos + travel) * w}) {
            s.save();
            s.setBlur(9 * theme.glow);
            s.setFillStyle(render::hsb(hue, theme.sat, 1, a));
            s.fillRect(x - 3, 0, 6, waveH);
            clearUpperVectorState();
            s.restore();
            s.setFillStyle(render::hsb(hue, 0.3, 1, 0.45 * a));
            s.fillRect(x - 0.75, 0, 1.5, 0.65 * waveH);
        }
    }
}

int EqualizerStyle::drawColumns(render::Surface& s, const Frame& frame,
                                std::span<const double> heights, render::Path& scratch) {
    const int n = static_cast<int>(heights.size());
    if (n == 0) {
        return 0;
    }
    const themes::Theme& theme = frame.theme;
    const double w = frame.w;
    const double H = frame.H;
    auto scaled = [&](int i) {
        return std::min(1.0, heights[static_cast<std::size_t>(i)] * frame.heightScale);
    };
    auto hueOf = [&](int i) { return theme.hue(n > 1 ? static_cast<double>(i) / (n - 1) : 0.0); };
    constexpr double kSkipBelow = 0.004;

    if (frame.glow > kGlowThreshold) {
        // One blur layer for the glow of every bar.
        s.save();
        s.setBlur(columnSlot(0, n, w).barW * 1.4 * theme.glow);
        for (int i = 0; i < n; ++i) {
            const double h = scaled(i);
            if (h <= kSkipBelow) {
                continue;
            }
            const ColumnSlot c = columnSlot(i, n, w);
            s.setGlobalAlpha(std::min(1.0, h * frame.glow * 0.72));
            s.setFillStyle(render::hsb(hueOf(i), theme.sat, 1));
            // The blur leaves nothing of the rounded top but its area. The curve's apex is
            // half the radius down and it encloses two thirds of the box under it, so the
            // rectangle starts two thirds of the radius down.
            const double barH = h * H;
            const double top = 2.0 / 3 * std::min(0.5 * c.barW, 0.4 * barH);
            s.fillRect(c.x, top, c.barW, barH - top);
        }
        clearUpperVectorState();
        s.restore();
    }

    int drawn = 0;
    for (int i = 0; i < n; ++i) {
        const double h = scaled(i);
        if (h <= kSkipBelow) {
            continue;
        }
        ++drawn;
        const ColumnSlot c = columnSlot(i, n, w);
        const double barH = h * H;
        const double hue = hueOf(i);
        render::Gradient g = render::Gradient::linear(0, 0, 0, barH);
        g.addColorStop(0.0, render::hsb(hue, 0.3 * theme.sat, 1, 0.97 * h));
        g.addColorStop(0.4, render::hsb(hue, theme.sat, 1, 0.88 * h));
        g.addColorStop(0.8, render::hsb(hue, theme.sat, 0.8, 0.1 * h));
        g.addColorStop(1.0, render::rgba(0, 0, 0, 0));
        s.setFillStyle(g);
        columnPath(scratch, c.x, c.barW, barH);
        s.fill(scratch);
        if (barH > 3) {
            // A bright cap line along the edge.
            s.setFillStyle(render::rgba(255, 255, 255, h));
            s.fillRect(c.x, 0, c.barW, std::max(1.5, 0.45 * c.barW));
        }
    }
    return drawn;
}

void EqualizerStyle::drawParticles(render::Surface& s, const Frame& frame,
                                   std::span<const Particle> particles) {
    if (frame.glow <= kGlowThreshold) {
        return;
    }
    const themes::Theme& theme = frame.theme;
    const double w = frame.w;
    const double H = frame.H;
    for (const Particle& p : particles) {
        const double age = frame.t - p.t;
        if (age < 0 || age >= p.life) {
            continue;
        }
        const double k = age / p.life;
        const double alpha = std::pow(1 - k, 1.8) * p.intensity * frame.glow;
        if (alpha <= 0.01) {
            continue;
        }
        // Drifting with an acceleration of 0.1 band heights per s² away from the edge.
        const double px = (p.x + p.vx * age) * w;
        const double py = (p.vy * age + 0.05 * age * age) * H;
        if (px < -20 || px > w + 20 || py < -20 || py > H + 20) {
            continue;
        }
        const double size = p.size * (1 - 0.4 * k);
        const double hue = theme.hue(p.pos) + p.hueOff;
        s.save();
        s.setBlur(2.2 * size * theme.glow);
        s.setFillStyle(render::hsb(hue, theme.sat, 1, 0.8 * alpha));
        s.circle(px, py, 1.8 * size);
        s.fill();
        clearUpperVectorState();
        s.restore();
        s.setFillStyle(render::hsb(hue, 0.5 * theme.sat, 1, alpha));
        s.circle(px, py, 0.5 * size);
        s.fill();
        s.setFillStyle(render::rgba(255, 255, 255, 0.85 * alpha));
        s.circle(px, py, 0.2 * size);
        s.fill();
    }
}

EqualizerStyle::EqualizerStyle(Random& random)
    : random_(random) {
    waves_.reserve(MAX_WAVES);
    particles_.reserve(MAX_PARTICLES);
}

void EqualizerStyle::spawn(double pos, double t, double intensity, bool /*isSpace*/) {
    if (waves_.size() < MAX_WAVES) {
        waves_.push_back({t, pos, random_.rand(0.28, 0.4)});
    }
    const int n = static_cast<int>(std::floor(random_.rand(4, 9)));
    for (int i = 0; i < n && particles_.size() < MAX_PARTICLES; ++i) {
        particles_.push_back(launchParticle(random_, pos, t, intensity));
    }
}

void EqualizerStyle::prune(double t) {
    std::erase_if(waves_, [t](const Wave& w) { return !(t - w.t < WAVE_LIFETIME); });
    std::erase_if(particles_, [t](const Particle& p) { return !(t - p.t < p.life); });
}

void EqualizerStyle::clear() {
    waves_.clear();
    particles_.clear();
}

void EqualizerStyle::draw(render::Surface& s, const Frame& frame) {
    clearUpperVectorState();
    computeBarHeights(heights_, barCount(frame.w), frame.t, frame.t, frame.events);
    drawWaves(s, frame, waves_);
    drawColumns(s, frame, heights_, path_);
    drawParticles(s, frame, particles_);
}

} // namespace lumatap::overlay::styles
