#pragma once

#include <functional>
#include <memory>

namespace lumatap::platform {

// Follows the desktop's keyboard focus and tells whether it is in a password field, so
// that the key road can keep those keys off the band. The key road never asks it
// anything: it reads the flag the sink sets. Where the desktop cannot tell (no
// accessibility service), the sink is never called and every key shows, as without it.
class PasswordFocusWatch {
public:
    // Called on the watch's own thread whenever the answer changes; must not block.
    using Sink = std::function<void(bool passwordFocused)>;

    virtual ~PasswordFocusWatch() = default;

    // Starts watching; never waits for the desktop. Called once.
    virtual void start(Sink sink) = 0;
};

// The watch for this session: the accessibility bus on Linux, accessibility events on
// Windows.
std::unique_ptr<PasswordFocusWatch> createPasswordFocusWatch();

} // namespace lumatap::platform
