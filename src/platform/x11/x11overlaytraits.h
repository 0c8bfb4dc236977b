#pragma once

#include "platform/overlaytraits.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace lumatap::platform::x11 {

// The band as an override-redirect window. A window manager never frames, focuses,
// moves or lists such a window, so clicks and drags on it meet only its own empty input
// shape and fall through to the window below, whether the manager reparents or not.
// The price: nobody keeps it on top. A connection of its own watches the root window's
// children and, when an ordinary (managed) window comes up over the band, puts the band
// right above the topmost such window. Override-redirect windows above it (menus,
// tooltips, a screen locker) stay above it.
//
// The same connection follows the compositing manager: the owner of the screen's
// _NET_WM_CM_Sn selection, watched through XFixes.
class X11OverlayTraits final : public OverlayTraits {
public:
    X11OverlayTraits();
    ~X11OverlayTraits() override;

    void apply(QWindow& window) override;
    bool seeThrough() const override { return composited_; }
    void onSeeThroughChanged(std::function<void(bool)> changed) override {
        seeThroughChanged_ = std::move(changed);
    }

private:
    std::uint32_t bandId() const;
    void watchCompositor(int screen);
    void readEvents();
    void keepAbove();

    QPointer<QWindow> window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer restack_;
    std::uint8_t xfixesEvent_ = 0; // first event number of XFixes; 0 without it
    std::uint32_t compositorSelection_ = 0;
    bool composited_ = true; // assumed where it cannot be asked
    std::function<void(bool)> seeThroughChanged_;
};

} // namespace lumatap::platform::x11
