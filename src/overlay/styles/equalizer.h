#pragma once

#include "overlay/style.h"
#include "overlay/styles/particle.h"
#include "render/path.h"

#include <cstddef>
#include <span>
#include <vector>

namespace lumatap::overlay::styles {

// The equalizer: a row of bars hanging from the screen edge, raised in a bell around each
// key press of the shared key events and breathing faintly everywhere, with waves of its
// own running sideways along the edge beneath them and its sparks drifting off on top.
class EqualizerStyle final : public Style {
public:
    static constexpr double WAVE_LIFETIME = 0.7; // s
    // Caps bound a frame's work under fast typing; a full list drops new entities.
    static constexpr std::size_t MAX_WAVES = 16;
    static constexpr std::size_t MAX_PARTICLES = 60;

    // A light line running sideways along the edge.
    struct Wave {
        double t = 0;
        double pos = 0;
        double speed = 0; // band widths per second
    };

    explicit EqualizerStyle(Random& random);

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override;
    void draw(render::Surface& s, const Frame& frame) override;

    std::span<const Wave> waves() const { return waves_; }
    std::span<const Particle> particles() const { return particles_; }

    // max(48, floor(w / 11)): 174 bars on a band 1920 units wide.
    static int barCount(double w);

    // `count` heights in 0..1 into `heights` (resized, memory kept): a bump per key event
    // of `events` by its age at `t`, then a noise shimmer and breath driven by `time`.
    static void computeBarHeights(std::vector<double>& heights, int count, double time, double t,
                                  std::span<const KeyEvent> events);

    // Where bar i of n stands on a band w wide.
    struct ColumnSlot {
        double x = 0;
        double barW = 0;
    };
    static ColumnSlot columnSlot(int i, int n, double w);

    // The outline of one bar into `path`: flat end at depth barH, rounded end at the edge.
    static void columnPath(render::Path& path, double x, double barW, double barH);

    // The passes, in drawing order. drawColumns returns how many bars it drew (bars scaled
    // to 0.004 or less are skipped); `scratch` is reused for the bar outlines.
    static void drawWaves(render::Surface& s, const Frame& frame, std::span<const Wave> waves);
    static int drawColumns(render::Surface& s, const Frame& frame, std::span<const double> heights,
                           render::Path& scratch);
    static void drawParticles(render::Surface& s, const Frame& frame,
                              std::span<const Particle> particles);

private:
    Random& random_;
    std::vector<Wave> waves_;
    std::vector<Particle> particles_;
    std::vector<double> heights_;
    render::Path path_;
};

} // namespace lumatap::overlay::styles
