#pragma once

// A spark thrown from a key, shared by the equalizer (its sparks) and the meteor style (its
// meteors): launched once and flying the same way.

#include "overlay/random.h"

namespace lumatap::overlay::styles {

// The longest a particle lives, in seconds.
inline constexpr double PARTICLE_LIFETIME = 1.6;

struct Particle {
    double t = 0;
    double pos = 0;
    double x = 0;  // start, band widths (a meteor's originX)
    double vx = 0; // band widths per second
    double vy = 0; // band heights per second, away from the edge
    double life = 0;
    double hueOff = 0; // degrees
    double size = 0;   // logical units
    double intensity = 0;
};

// A particle thrown from a key at band position `pos`, pressed at `t` with `intensity`. Its
// random numbers are drawn in this order, so a seed gives the same sparks everywhere.
inline Particle launchParticle(Random& random, double pos, double t, double intensity) {
    Particle p;
    p.t = t;
    p.pos = pos;
    p.x = pos + random.rand(-0.015, 0.015);
    p.vx = random.rand(-0.07, 0.07);
    p.vy = random.rand(0.04, 0.35);
    p.life = random.rand(0.5, PARTICLE_LIFETIME);
    p.hueOff = random.rand(-25, 25);
    p.size = random.rand(1.5, 4.2);
    p.intensity = intensity * random.rand(0.5, 1.0);
    return p;
}

} // namespace lumatap::overlay::styles
