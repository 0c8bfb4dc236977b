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
class WinOverlayTraits final : public OverlayTraits {
public:
    ~WinOverlayTraits() override;

    void apply(QWindow& window) override;

private:
    QPointer<QWindow> window_;
    void* foregroundHook_ = nullptr; // HWINEVENTHOOK
};

} // namespace lumatap::platform::win
