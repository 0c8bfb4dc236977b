#pragma once

#include <cstdint>

namespace lumatap::platform::x11 {

// Windows virtual-key code of the physical key behind an X keycode (evdev keycode + 8,
// as every current X server uses), or 0 for a key without one.
std::uint32_t vkFromKeycode(std::uint32_t keycode);

} // namespace lumatap::platform::x11
