#include "overlay/random.h"

namespace lumatap::overlay {

Random::Random(std::uint64_t seed)
    : engine_(seed) {}

Random Random::unseeded() {
    std::random_device device;
    const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return Random(seed);
}

double Random::uniform() {
    // The top 53 bits as a fraction: never 1, unlike generate_canonical on some libraries.
    return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

} // namespace lumatap::overlay
