#pragma once

#include <functional>
#include <memory>

namespace lumatap::platform {

// Tells when the user's session is locked (the lock screen is up) and unlocked again.
// Where the desktop reports no lock state, the sink is never called.
class SessionLockWatch {
public:
    // Called on any thread, with the state at start when it is known and on every change.
    using Sink = std::function<void(bool locked)>;

    virtual ~SessionLockWatch() = default;

    // Starts watching; never waits for the desktop. Called once.
    virtual void start(Sink sink) = 0;
};

// The watch for this session: logind and the screen saver over D-Bus on Linux, session
// notifications on Windows.
std::unique_ptr<SessionLockWatch> createSessionLockWatch();

} // namespace lumatap::platform
