#pragma once

#include "overlay/style.h"
#include "overlay/styles/particle.h"

#include <cstddef>
#include <span>
#include <vector>

namespace lumatap::overlay::styles {

// 星雨: each key throws five to nine glowing meteors away from the screen edge, each
// trailing a tapering, fading tail. The tail is not stored: every frame rebuilds it by
// evaluating the meteor's motion at earlier ages, so a meteor is its launch values only.
//
// Units: x in band widths, y in effect heights (H × heightScale) away from the edge,
// times in seconds.
class MeteorStyle final : public Style {
public:
    // Meteors alive at once; a press beyond it adds none.
    static constexpr std::size_t MAX = 60;
    // Time span the tail covers, and its sample points (head included).
    static constexpr double TRAIL = 0.28;
    static constexpr int SEGS = 12;

    // Launched like an equalizer spark: `x` is where it starts (originX), `vy` in effect
    // heights per second, `size` the head's, in logical units.
    using Meteor = Particle;

    explicit MeteorStyle(Random& random)
        : random_(random) {}

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override { meteors_.clear(); }
    void draw(render::Surface& s, const Frame& frame) override;

    std::span<const Meteor> meteors() const { return meteors_; }

    // Where a meteor is at `age` on a band w wide with effect height effH (logical units).
    struct Point {
        double x = 0;
        double y = 0;
    };
    static Point meteorAt(const Meteor& m, double age, double w, double effH);

    // The meteors in list order: tail (glow on the half nearest the head), then head.
    static void drawMeteors(render::Surface& s, const Frame& frame,
                            std::span<const Meteor> meteors);

private:
    Random& random_;
    std::vector<Meteor> meteors_;
};

} // namespace lumatap::overlay::styles
