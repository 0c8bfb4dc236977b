#pragma once

#include "overlay/random.h"

#include <cstddef>

namespace lumatap::overlay {

// Lives of the equalizer's entities and of the loop itself, in seconds.
inline constexpr double EVENT_LIFETIME = 2.0;
inline constexpr double WAVE_LIFETIME = 0.7;
inline constexpr double PARTICLE_LIFETIME = 1.6;
// Longer than every entity's life of every style, so stopping cuts nothing short.
inline constexpr double IDLE_DELAY = 3.2;
// The idle fade ramps down over the last FADE_TIME before the stop.
inline constexpr double FADE_TIME = 0.8;
// A settings change while idle runs the loop this long, so the change shows.
inline constexpr double WAKE_UP_RUN = 0.6;
// Events stay in the pool a little longer than the equalizer draws them; the ripple and
// flow styles read them until then.
inline constexpr double EVENT_KEEP = EVENT_LIFETIME + 0.1;

// Caps bound a frame's work under fast typing; a full pool drops new entities.
inline constexpr std::size_t MAX_EVENTS = 20;
inline constexpr std::size_t MAX_WAVES = 16;
inline constexpr std::size_t MAX_PARTICLES = 60;

// Entities are plain records stamped with their key press time and drawn from their age;
// none changes after it is created.

// A key press, shared by the equalizer and the event-pool styles.
struct KeyEvent {
    double t = 0;
    double pos = 0; // band position 0..1
    double intensity = 0;
};

// One of the equalizer's light lines running sideways along the edge.
struct Wave {
    double t = 0;
    double pos = 0;
    double speed = 0; // band widths per second
};

// One of the equalizer's sparks drifting away from the edge; a meteor is launched and flies
// the same way.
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
    p.life = random.rand(0.5, 1.6);
    p.hueOff = random.rand(-25, 25);
    p.size = random.rand(1.5, 4.2);
    p.intensity = intensity * random.rand(0.5, 1.0);
    return p;
}

} // namespace lumatap::overlay
