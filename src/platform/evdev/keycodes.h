#pragma once

#include <cstdint>

namespace lumatap::platform::evdev {

// Windows virtual-key code of the physical key behind a Linux kernel key code (the
// KEY_* codes of linux/input-event-codes.h), or 0 for a key without one. The one table
// from which every Linux backend names its keys, so a key is the same code whichever
// backend saw it.
std::uint32_t vkFromEvdev(std::uint32_t code);

} // namespace lumatap::platform::evdev
