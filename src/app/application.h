#pragma once

#include "audio/audiooutput.h"
#include "audio/nativeplayer.h"
#include "audio/previewplayer.h"
#include "core/bridge.h"
#include "core/keyforwarder.h"
#include "core/monitors.h"
#include "core/nativecore.h"
#include "overlay/clock.h"
#include "overlay/random.h"
#include "platform/loginstart.h"
#include "settings/sharedstore.h"

#include <QObject>
#include <QRegion>

#include <memory>
#include <optional>

namespace lumatap::platform {
class KeyboardCapture;
class MonitorQuery;
class OverlaySurface;
class OverlayTraits;
class PasswordFocusWatch;
class SessionLockWatch;
} // namespace lumatap::platform

namespace lumatap::overlay {
class OverlayDriver;
class OverlayView;
} // namespace lumatap::overlay

namespace lumatap::app {

class OverlayWindow;
class SettingsWindow;
class Tray;

// Owns the native side for the life of the process: the bus, the native state and
// commands, both windows, the tray, and the threads of the key road.
class Application : public QObject {
    Q_OBJECT
public:
    Application();
    ~Application() override;

    struct StartOptions {
        bool showSettings = true; // false for a start at login
    };

    // Creates the windows and runs the start-up steps in their fixed order. Fatal
    // failures end the process with a message.
    void start(StartOptions options);

    // Shows, un-minimises and focuses the settings window.
    void showSettingsWindow();

    // Places the band at "bottom" or, for any other string, at the top of the chosen
    // monitor (the primary one while the chosen one is not connected); and there again
    // whenever the monitors change.
    void placeOverlay(const QString& position);

    // The band's monitor by name ("" for the primary one), and whether the band hides
    // while a fullscreen window covers that monitor.
    void chooseDisplay(const QString& display, bool hideFullscreen);
    // The monitors and what the band can see of fullscreen windows (`get_displays`).
    DisplayList displays() const;

    Bridge& bridge() { return bridge_; }
    NativeCore& core() { return core_; }
    Tray* tray() const { return tray_.get(); }
    audio::PreviewPlayer& preview() { return preview_; }
    // The views' persistent settings and theme cache.
    settings::SharedStore& store() { return store_; }

private:
    // The band in a window (overlay_ and its traits), placed where the band was last asked
    // to be: where the desktop offers no surface of its own kind, or that surface was lost.
    void createWindowBand();
    void fallBackToWindowBand();
    // On a desktop that cannot blend the band with what lies below, shows only its opaque
    // pixels (a window shape); elsewhere lifts the shape.
    void shapeOverlay();
    // Emits `displays` when the list differs from the one last emitted.
    void announceDisplays();
    // Starts or stops following fullscreen windows, as the switch says and the band's
    // traits allow.
    void watchFullscreen();
    // Hides the band, drawing nothing, while a fullscreen window covers its monitor and
    // the user asked for that; shows it again otherwise.
    void followFullscreen();

    Bridge bridge_;
    NativeCore core_;
    settings::SharedStore store_;
    std::unique_ptr<platform::MonitorQuery> monitors_;
    QString overlayPosition_;
    QString display_;
    bool hideFullscreen_ = false;
    std::optional<PixelRect> bandMonitor_;      // bounds of the band's monitor
    std::optional<PixelRect> fullscreenWindow_; // the front window, while fullscreen
    bool bandHidden_ = false;
    QJsonObject announcedDisplays_;
    // The output outlives both players; the players outlive the key road that feeds them.
    audio::AudioOutput output_;
    audio::NativePlayer keySounds_;
    audio::PreviewPlayer preview_;
    // The band's surface: the compositor's own kind where it offers one (layerBand_),
    // else the window.
    std::unique_ptr<platform::OverlaySurface> layerBand_;
    std::unique_ptr<OverlayWindow> overlay_;
    std::unique_ptr<platform::OverlayTraits> overlayTraits_; // gone before the window
    std::optional<QRegion> overlayShape_;                    // the shape set, while one is
    std::unique_ptr<SettingsWindow> settings_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<platform::LoginStart> loginStart_ = platform::createLoginStart();
    std::unique_ptr<KeyForwarder> forwarder_;
    std::unique_ptr<platform::KeyboardCapture> capture_;
    // The privacy guard's watches: the focus sets the core's password flag, the lock pauses.
    std::unique_ptr<platform::PasswordFocusWatch> passwordFocus_;
    std::unique_ptr<platform::SessionLockWatch> sessionLock_;
    // The band's view on the overlay window; gone before the window and the bus.
    overlay::SteadyClock bandClock_;
    overlay::Random bandRandom_ = overlay::Random::unseeded();
    std::unique_ptr<overlay::OverlayView> band_;
    std::unique_ptr<overlay::OverlayDriver> bandDriver_;
};

} // namespace lumatap::app
