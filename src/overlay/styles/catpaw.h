#pragma once

// Cat paw (猫爪): each key press stamps a cat's paw print near the screen edge at the key, a
// main pad and four toes tilted at random, in the theme's colour for that place. The print
// pops in with a short overshoot, rests, then spreads (grows to 2.6 times its size and moves
// away from the edge) while it fades. Space is an ordinary key.
//
// Lengths are band units.

#include "overlay/style.h"

#include <cstddef>
#include <span>
#include <vector>

namespace lumatap::overlay::styles {

class CatPawStyle final : public Style {
public:
    static constexpr std::size_t MAX_PAWS = 8;
    static constexpr double LIFETIME = 1.6;   // s
    static constexpr double STAMP_END = 0.18; // s of age
    static constexpr double HOLD_END = 0.45;  // of the life

    struct Paw {
        double t = 0;
        double centerX = 0; // band position, also where the theme's hue is taken
        double intensity = 0;
        double rotation = 0;  // radians, -0.7..0.7
        double sizeScale = 1; // 0.7..1.35
        double heightOff = 0; // 0..0.45
    };

    // Size factor and alpha of a print of this intensity at this age (alpha 0: not drawn).
    struct Phase {
        double scale = 0;
        double alpha = 0;
    };
    static Phase phase(double age, double intensity);

    explicit CatPawStyle(Random& random);

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override;
    void draw(render::Surface& s, const Frame& frame) override;

    // Oldest first.
    std::span<const Paw> paws() const { return paws_; }

private:
    Random& random_;
    std::vector<Paw> paws_;
};

} // namespace lumatap::overlay::styles
