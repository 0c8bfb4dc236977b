#include "platform/x11/keycodes.h"

#include "platform/evdev/keycodes.h"

namespace lumatap::platform::x11 {

namespace {
// Every current X server numbers its keys as the kernel does, shifted by this.
constexpr std::uint32_t kEvdevOffset = 8;
} // namespace

std::uint32_t vkFromKeycode(std::uint32_t keycode) {
    return keycode < kEvdevOffset ? 0 : evdev::vkFromEvdev(keycode - kEvdevOffset);
}

} // namespace lumatap::platform::x11
