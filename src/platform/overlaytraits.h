#pragma once

#include "core/monitors.h"

#include <functional>
#include <memory>
#include <optional>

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

    // Whether the desktop shows through what the window leaves transparent. Not on an X
    // desktop without a compositing manager: there the window's transparent pixels are
    // black, and only a window shape lets the desktop through. `changed` is called on the
    // main thread whenever that turns (a compositor starting or quitting).
    virtual bool seeThrough() const { return true; }
    virtual void onSeeThroughChanged(std::function<void(bool)> changed) { (void)changed; }

    // Called right before each repaint of the window reaches the window system.
    virtual void beforeRepaint() {}

    // Which windows it can tell are fullscreen (FullscreenSight).
    virtual FullscreenSight fullscreenSight() const { return FullscreenSight::None; }
    // Follows the window at the front: `changed` is called on the main thread with its
    // rectangle (physical pixels, desktop coordinates) whenever it turns fullscreen or
    // moves while fullscreen, and with nothing once it leaves fullscreen or the front.
    // The first call tells the state at once. An empty callback stops the watch and its
    // cost.
    virtual void watchFullscreen(std::function<void(std::optional<PixelRect>)> changed) {
        (void)changed;
    }
};

// The backend for this platform (X11 on Linux, Win32 on Windows; Qt's flags alone elsewhere).
std::unique_ptr<OverlayTraits> createOverlayTraits();

} // namespace lumatap::platform
