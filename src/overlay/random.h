#pragma once

#include <cstdint>
#include <random>

namespace lumatap::overlay {

// The one source of randomness of the view and its styles. Seeded, it repeats itself
// exactly, which the offline renderer and the tests rely on.
class Random {
public:
    explicit Random(std::uint64_t seed);
    // Seeded from the operating system's entropy.
    static Random unseeded();

    // u uniform in [0, 1).
    double uniform();
    // a + u * (b - a): floor(rand(4, 9)) is one of 4..8 with equal chance.
    double rand(double a, double b) { return a + uniform() * (b - a); }

private:
    std::mt19937_64 engine_;
};

} // namespace lumatap::overlay
