#pragma once

#include "overlay/pools.h"
#include "overlay/style.h"
#include "render/path.h"
#include "render/surface.h"

#include <span>
#include <vector>

namespace lumatap::overlay {

// The equalizer: a row of bars hanging from the screen edge, raised in a bell around
// each key press and breathing faintly everywhere, with waves running sideways along
// the edge beneath them and sparks drifting off on top.

// max(48, floor(w / 11)): 174 bars on a band 1920 units wide.
int barCount(double w);

// `count` heights in 0..1 into `heights` (resized, memory kept): a bump per key event of
// `events` by its age at `t`, then a noise shimmer and breath driven by `time`.
void computeBarHeights(std::vector<double>& heights, int count, double time, double t,
                       std::span<const KeyEvent> events);

// Where bar i of n stands on a band w wide.
struct ColumnSlot {
    double x = 0;
    double barW = 0;
};
ColumnSlot columnSlot(int i, int n, double w);

// The outline of one bar into `path`: flat end at depth barH, rounded end at the edge.
void columnPath(render::Path& path, double x, double barW, double barH);

// The passes, in drawing order. drawColumns returns how many bars it drew (bars scaled to
// 0.004 or less are skipped); `scratch` is reused for the bar outlines.
void drawWaves(render::Surface& s, const Frame& frame, std::span<const Wave> waves);
int drawColumns(render::Surface& s, const Frame& frame, std::span<const double> heights,
                render::Path& scratch);
void drawParticles(render::Surface& s, const Frame& frame, std::span<const Particle> particles);

} // namespace lumatap::overlay

namespace lumatap::overlay::styles {

// Draws the bars from the shared key events; keeps its own waves and sparks.
class EqualizerStyle final : public Style {
public:
    explicit EqualizerStyle(Random& random);

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override;
    void draw(render::Surface& s, const Frame& frame) override;

    std::span<const Wave> waves() const { return waves_; }
    std::span<const Particle> particles() const { return particles_; }
    // The bar heights of the last frame drawn.
    const std::vector<double>& heights() const { return heights_; }

private:
    Random& random_;
    std::vector<Wave> waves_;
    std::vector<Particle> particles_;
    std::vector<double> heights_;
    render::Path path_;
};

} // namespace lumatap::overlay::styles
