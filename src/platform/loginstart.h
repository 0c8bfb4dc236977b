#pragma once

#include <memory>

namespace lumatap::platform {

// Start at login: whether the desktop starts the program in the background (with
// --background) when the user logs in, and the switch behind the tray's "登录时启动".
// Each call reads or writes the system's own record at that moment, so a change the user
// makes elsewhere (the desktop's startup settings, Task Manager) shows at once. Main thread.
class LoginStart {
public:
    virtual ~LoginStart() = default;

    // Whether the program starts at the next login.
    virtual bool enabled() const = 0;

    // Switches it on or off; false when that could not be done (enabled() then still
    // tells the truth).
    virtual bool setEnabled(bool on) = 0;
};

// For this user and the running program: an XDG autostart entry on Linux, the user's Run
// key on Windows, a switch that never takes elsewhere.
std::unique_ptr<LoginStart> createLoginStart();

} // namespace lumatap::platform
