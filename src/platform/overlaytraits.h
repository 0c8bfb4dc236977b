#pragma once

#include <memory>

class QWindow;

namespace lumatap::platform {

// What makes a window the band beyond the flags Qt offers everywhere (frameless,
// translucent, always on top, no focus, transparent for input): under any window
// manager, or none, it never takes a click, a drag or the focus, is never framed, moved
// or resized by anyone but the program, has no taskbar entry, and stays above ordinary
// windows. Main thread; the traits object must not outlive the window.
class OverlayTraits {
public:
    virtual ~OverlayTraits() = default;

    // Called once, before the window is first shown; keeps the traits up from then on.
    virtual void apply(QWindow& window) = 0;
};

// The backend for this platform (X11 on Linux; Qt's flags alone elsewhere for now).
std::unique_ptr<OverlayTraits> createOverlayTraits();

} // namespace lumatap::platform
