#include "overlay/styles/meteor.h"

#include "overlay/vectorstate.h"
#include "render/colour.h"

#include <algorithm>
#include <cmath>

namespace lumatap::overlay::styles {

namespace {

// Meteors this far (logical units) beyond the band's sides or far edge are not drawn.
constexpr double kOffBand = 30;

} // namespace

void MeteorStyle::spawn(double pos, double t, double intensity, bool /*isSpace*/) {
    const int n = static_cast<int>(std::floor(random_.rand(5, 10)));
    for (int i = 0; i < n && meteors_.size() < MAX; ++i) {
        meteors_.push_back(launchParticle(random_, pos, t, intensity));
    }
}

void MeteorStyle::prune(double t) {
    std::erase_if(meteors_, [t](const Meteor& m) { return !(t - m.t < m.life); });
}

void MeteorStyle::draw(render::Surface& s, const Frame& frame) {
    drawMeteors(s, frame, meteors_);
}

MeteorStyle::Point MeteorStyle::meteorAt(const Meteor& m, double age, double w, double effH) {
    // Accelerating away from the edge at 0.1 effect heights per s².
    return {(m.x + m.vx * age) * w, (m.vy * age + 0.05 * age * age) * effH};
}

void MeteorStyle::drawMeteors(render::Surface& s, const Frame& frame,
                              std::span<const Meteor> meteors) {
    const double w = frame.w;
    const double H = frame.H;
    const double t = frame.t;
    const themes::Theme& theme = frame.theme;
    const double effH = H * frame.heightScale;
    const bool glow = frame.glow > kGlowThreshold;
    clearUpperVectorState();
    for (const Meteor& m : meteors) {
        const double age = t - m.t;
        if (age < 0 || age >= m.life) {
            continue;
        }
        const double k = age / m.life;
        const double alpha = std::pow(1 - k, 1.8) * m.intensity;
        if (alpha <= 0.01) {
            continue;
        }
        const double size = m.size * (1 - 0.4 * k);
        const double hue = std::fmod(theme.hue(m.pos) + m.hueOff, 360.0);
        const Point head = meteorAt(m, age, w, effH);
        if (head.x < -kOffBand || head.x > w + kOffBand || head.y < -kOffBand ||
            head.y > H + kOffBand) {
            continue;
        }

        // The tail, from the head backwards: each segment thinner and fainter. The first
        // sample is the head itself; a meteor younger than the trail has its far samples
        // all at the launch point, where the segments have no length and draw nothing.
        Point prev = head;
        for (int seg = SEGS; seg >= 1; --seg) {
            const double f = static_cast<double>(seg) / SEGS;
            const double pastAge = std::max(0.0, age - TRAIL * (1 - f));
            const Point sample = meteorAt(m, pastAge, w, effH);
            const double segAlpha = f * alpha;
            const double segRadius = size * f * 0.65 + 0.4;
            if (seg < SEGS) {
                const QColor c = render::hsb(hue, theme.sat, 1, 0.65 * segAlpha);
                if (glow && seg > SEGS / 2) {
                    // Its own blur layer: the radius follows the segment's width.
                    s.save();
                    s.setBlur(2 * segRadius * theme.glow);
                    s.setStrokeStyle(c);
                    s.setLineWidth(1.5 * segRadius);
                    s.beginPath();
                    s.moveTo(prev.x, prev.y);
                    s.lineTo(sample.x, sample.y);
                    s.stroke();
                    clearUpperVectorState();
                    s.restore();
                }
                s.setStrokeStyle(c);
                s.setLineWidth(std::max(0.5, 0.7 * segRadius));
                s.beginPath();
                s.moveTo(prev.x, prev.y);
                s.lineTo(sample.x, sample.y);
                s.stroke();
            }
            prev = sample;
        }

        if (glow) {
            s.save();
            s.setBlur(2.8 * size * theme.glow);
            s.setFillStyle(render::hsb(hue, theme.sat, 1, alpha * frame.glow));
            s.circle(head.x, head.y, 2 * size);
            s.fill();
            clearUpperVectorState();
            s.restore();
        }
        s.setFillStyle(render::hsb(hue, 0.4 * theme.sat, 1, alpha));
        s.circle(head.x, head.y, 0.6 * size);
        s.fill();
        s.setFillStyle(render::rgba(255, 255, 255, 0.9 * alpha));
        s.circle(head.x, head.y, 0.25 * size);
        s.fill();
    }
}

} // namespace lumatap::overlay::styles
