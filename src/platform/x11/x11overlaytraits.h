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
// _NET_WM_CM_Sn selection, watched through XFixes; and, while asked to, the window at the
// front as the window manager names it (_NET_ACTIVE_WINDOW), with its _NET_WM_STATE and
// geometry. Through XWayland in a Wayland session only X11 windows can be seen.
//
// Through XWayland on mutter 43 (GNOME), the compositor sets an X window's Wayland input
// region to the whole surface at every frame the window commits (fixed in mutter 44.2),
// and the band's empty input shape stops counting: every click on its strip stops there.
// mutter applies the input shape again whenever the window's bounding shape changes, so
// there the band toggles its bounding shape between unset and one rectangle over all of
// it (the same to the eye) before each repaint, and repaints once more half a second after
// it is first shown, when mutter has finished mapping it. Only where the X window manager
// is mutter (or GNOME Shell) in a Wayland session: elsewhere the input shape holds as it
// is, and the bounding shape may be the opaque-pixel shape of a desktop without a
// compositor.
class X11OverlayTraits final : public OverlayTraits {
public:
    explicit X11OverlayTraits(bool waylandSession = false);
    ~X11OverlayTraits() override;

    void apply(QWindow& window) override;
    bool seeThrough() const override { return composited_; }
    void onSeeThroughChanged(std::function<void(bool)> changed) override {
        seeThroughChanged_ = std::move(changed);
    }
    void beforeRepaint() override;
    FullscreenSight fullscreenSight() const override;
    void watchFullscreen(std::function<void(std::optional<PixelRect>)> changed) override;

private:
    bool windowManagerIsMutter();
    std::uint32_t bandId() const;
    void watchCompositor(int screen);
    void selectRootEvents();
    void readEvents();
    void keepAbove();
    void checkFront();
    void followFront(std::uint32_t window);
    std::optional<PixelRect> fullscreenRect(std::uint32_t window);

    QPointer<QWindow> window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer restack_;
    std::uint8_t xfixesEvent_ = 0; // first event number of XFixes; 0 without it
    std::uint32_t compositorSelection_ = 0;
    bool composited_ = true; // assumed where it cannot be asked
    std::function<void(bool)> seeThroughChanged_;

    bool waylandSession_ = false;
    bool rearmInput_ = false; // mutter: the input shape re-applied at each repaint
    bool wholeShape_ = false; // the bounding shape set last: unset or one rectangle
    QTimer firstRearm_;
    std::function<void(std::optional<PixelRect>)> fullscreenChanged_;
    QTimer frontCheck_;
    std::uint32_t activeWindowAtom_ = 0;
    std::uint32_t wmStateAtom_ = 0;
    std::uint32_t fullscreenAtom_ = 0;
    std::uint32_t front_ = 0; // the window at the front whose changes are selected
    std::optional<PixelRect> fullscreen_;
    bool told_ = false; // whether the current watch has been told the state
};

} // namespace lumatap::platform::x11
