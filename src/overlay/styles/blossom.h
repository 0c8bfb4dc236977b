#pragma once

// Blossom (花开四季): each key press opens a flower on the screen edge at the key. Five to
// seven petals burst out into the band in a fan, then each drifts in a side wind of its own
// and falls under gravity while the flower shrinks and fades. The quarter of the band the
// key lies in picks the season and its colours (cherry, lotus, chrysanthemum, plum from left
// to right); of the theme only its glow factor is used. Space is an ordinary key.
//
// Lengths are band units; `effH` is the band height times the height setting.

#include "overlay/style.h"
#include "render/path.h"

#include <array>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace lumatap::overlay::styles {

class BlossomStyle final : public Style {
public:
    // A colour as hue (fraction of a turn), saturation and brightness.
    struct Hsb01 {
        double h = 0;
        double s = 0;
        double b = 1;
    };

    struct Season {
        Hsb01 petalBase;
        Hsb01 petalTip;
        Hsb01 stamen;
    };

    // Spring, summer, autumn, winter: the band's quarters from left to right.
    static constexpr std::array<Season, 4> SEASONS{{
        {{0.94, 0.38, 1}, {0.95, 0.16, 1}, {0.083, 0.78, 1}},
        {{0.878, 0.8, 1}, {0.9, 0.48, 1}, {0.12, 0.88, 1}},
        {{0.1, 0.95, 1}, {0.082, 0.72, 0.95}, {0.063, 0.55, 1}},
        {{0.968, 0.76, 0.95}, {0, 0.52, 1}, {0.952, 0.26, 1}},
    }};

    // The season of band position `pos`: its quarter, the right end counting as winter.
    static int seasonOf(double pos);

    // A drop-shaped petal of width pw and height ph, widest below its middle, its tip at
    // (0, -0.55 ph) and its base at (0, 0.45 ph), into `path`.
    static void petalPath(render::Path& path, double pw, double ph);

    static constexpr std::size_t MAX = 10;
    static constexpr double LIFE = 1.8; // s
    // Half the opening angle of the petal fan.
    static constexpr double SPREAD_HALF = 0.44 * std::numbers::pi;
    // The burst ends here; drift and gravity start.
    static constexpr double BURST_END = 0.32; // s

    struct Blossom {
        double t = 0;
        double cx = 0; // band position
        double intensity = 0;
        int petals = 5;    // 5..7
        double angOff = 0; // radians, 0..2 pi
        int season = 0;    // index into SEASONS
        double spin = 0;   // radians per second
    };

    explicit BlossomStyle(Random& random);

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override;
    void draw(render::Surface& s, const Frame& frame) override;

    // Oldest first.
    std::span<const Blossom> blossoms() const { return blossoms_; }

private:
    // What a frame computes once per drawn blossom.
    struct Live {
        const Blossom* b = nullptr;
        double age = 0;
        double env = 0;
        double driftAge = 0;
        double petalH = 0;
        double travel = 0;
        double gravity = 0;
        double x0 = 0;
        render::Path petal;
    };
    // Places petal p of `f` (translate and rotate on a saved state).
    void placePetal(render::Surface& s, const Live& f, int p, double effH) const;

    Random& random_;
    std::vector<Blossom> blossoms_;
    std::array<Live, MAX> live_;
};

} // namespace lumatap::overlay::styles
