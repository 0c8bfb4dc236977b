#pragma once

#include "platform/overlaytraits.h"

#include <QPointer>
#include <QWindow>

namespace lumatap::platform::win {

// The band as Windows' overlays are made: layered (blended with what lies below, per
// pixel), transparent to the mouse (WS_EX_TRANSPARENT: clicks reach the window below),
// topmost, a tool window (no taskbar or Alt+Tab entry) that is never activated
// (WS_EX_NOACTIVATE). Windows keeps the newest topmost window above the others, and the
// taskbar comes up when it is used, so whenever another program's window becomes the
// foreground window (a win event, no timer) the band is put back at the top of the topmost
// windows, still without being activated. One band per process; main thread.
//
// While asked to, the same event tells whether the foreground window is fullscreen: it
// covers its whole monitor (a borderless game, a player, a presentation), or the shell says
// a fullscreen program runs (SHQueryUserNotificationState: Direct3D fullscreen, presentation
// mode). Moves and resizes of that window are followed too, through a second win event
// hooked to its process alone.
class WinOverlayTraits final : public OverlayTraits {
public:
    ~WinOverlayTraits() override;

    void apply(QWindow& window) override;
    FullscreenSight fullscreenSight() const override { return FullscreenSight::All; }
    void watchFullscreen(std::function<void(std::optional<PixelRect>)> changed) override;

    // Checks the foreground window again (the win events call it).
    void checkFront();
    // The rectangle of `window` (an HWND) when it is fullscreen on its monitor; nothing
    // otherwise, and for the desktop itself.
    static std::optional<PixelRect> fullscreenRect(void* window);

private:
    void followProcess(unsigned long processId);

    QPointer<QWindow> window_;
    void* foregroundHook_ = nullptr; // HWINEVENTHOOK
    void* locationHook_ = nullptr;   // HWINEVENTHOOK, on the foreground window's process
    unsigned long locationProcess_ = 0;
    std::function<void(std::optional<PixelRect>)> fullscreenChanged_;
    std::optional<PixelRect> fullscreen_;
    bool told_ = false;
};

} // namespace lumatap::platform::win
