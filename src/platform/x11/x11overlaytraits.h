#pragma once

#include "platform/overlaytraits.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdint>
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
class X11OverlayTraits final : public OverlayTraits {
public:
    X11OverlayTraits();
    ~X11OverlayTraits() override;

    void apply(QWindow& window) override;

private:
    std::uint32_t bandId() const;
    void readEvents();
    void keepAbove();

    QPointer<QWindow> window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer restack_;
};

} // namespace lumatap::platform::x11
