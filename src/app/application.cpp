#include "app/application.h"

#include "app/fatal.h"
#include "app/tray.h"
#include "app/windows.h"
#include "overlay/bandfonts.h"
#include "overlay/overlaydriver.h"
#include "overlay/overlayview.h"
#include "panel/interfacefont.h"
#include "platform/keyboardcapture.h"
#include "platform/monitor.h"
#include "platform/overlaysurface.h"
#include "platform/overlaytraits.h"
#include "platform/passwordfocus.h"
#include "platform/sessionlock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumatap::app {

namespace {

// Why keys are not seen when the system will not let the capture read the keyboards.
const panel::SettingsPanel::Notice kKeyboardDenied{
    .title = QStringLiteral("看不到按键"),
    .text = QStringLiteral("在 Wayland 会话中，Lumatap 要直接读取键盘设备，而当前用户没有"
                           "权限。运行下面的命令加入 input 组，然后注销并重新登录："),
    .command = QStringLiteral("sudo usermod -aG input $USER"),
};

// The compositor's outputs as monitors: sizes in device pixels, the primary one the output
// that holds the layout's origin, else the first, as the surface chooses it.
std::vector<Monitor> monitorsOf(const std::vector<platform::OverlaySurface::Output>& outputs) {
    std::vector<Monitor> out;
    for (const auto& o : outputs) {
        Monitor m;
        m.name = o.name;
        m.model = o.description;
        const auto pixels = [&o](int v) {
            return static_cast<std::uint32_t>(std::lround(v * o.scale));
        };
        m.info.bounds = {o.geometry.x(), o.geometry.y(), pixels(o.geometry.width()),
                         pixels(o.geometry.height())};
        m.info.workArea = m.info.bounds;
        m.info.scale = o.scale;
        m.primary = o.geometry.contains(0, 0);
        out.push_back(std::move(m));
    }
    const bool anyPrimary =
        std::any_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
    if (!anyPrimary && !out.empty()) {
        out.front().primary = true;
    }
    return out;
}

} // namespace

Application::Application()
    : core_(bridge_, {})
    , store_(settings::defaultConfigDirectory())
    , monitors_(platform::createMonitorQuery())
    , keySounds_(output_, core_.sound())
    , preview_(output_) {
    core_.setHooks({
        .placeOverlay = [this](const QString& position) { placeOverlay(position); },
        .retitlePauseItem =
            [this](bool paused) {
                if (tray_) {
                    tray_->setPaused(paused);
                }
            },
        .exitApplication = [] { QCoreApplication::exit(0); },
        // The bank is ready before the first key of the new style.
        .soundChosen = [this](int style) { keySounds_.prepare(style); },
        .chooseDisplay = [this](const QString& display,
                                bool hideFullscreen) { chooseDisplay(display, hideFullscreen); },
        .listDisplays = [this] { return displays().toJson(); },
    });
    core_.registerCommands();
}

Application::~Application() {
    monitors_->watch({});
    // Stop the capture thread before the forwarder it feeds.
    capture_.reset();
    forwarder_.reset();
    sessionLock_.reset();
    passwordFocus_.reset();
}

void Application::start(StartOptions options) {
    panel::registerInterfaceFont();
    overlay::registerBandFonts();
    // The window table: `settings` visible and centred, `overlay` created hidden.
    settings_ = std::make_unique<SettingsWindow>(panel::SettingsPanel::Environment{
        .bridge = bridge_,
        .store = store_,
        .preview = [this](const QString& sound, double position,
                          double volume) { preview_.play(sound, position, volume); },
    });
    settings_->setWindowIcon(QGuiApplication::windowIcon());
    settings_->centre();
    if (options.showSettings) {
        settings_->show();
    }
    settings_->panel().start();
    layerBand_ = platform::createOverlaySurface();
    if (layerBand_) {
        layerBand_->onLost([this] {
            // Not from inside the surface's own call.
            QTimer::singleShot(0, this, [this] { fallBackToWindowBand(); });
        });
        // Where the band goes now comes from the compositor's outputs.
        layerBand_->onOutputsChanged([this] { announceDisplays(); });
        layerBand_->setOutput(display_);
    } else {
        createWindowBand();
    }
    // The panel asked before the band could say what it sees of fullscreen windows.
    announceDisplays();

    // Start-up steps, in order.
    if (!overlay_ && !layerBand_) {
        fatal("overlay window");
    }
    placeOverlay(QStringLiteral("top"));
    monitors_->watch([this] {
        placeOverlay(overlayPosition_);
        announceDisplays();
    });
    // Click-through is part of the window's flags (empty input shape on X11) and of its
    // traits (no window manager frame around it that could take the click); a layer
    // surface is shown as it is made, with an empty input region.
    if (overlay_) {
        overlay_->show();
    }

    tray_ = std::make_unique<Tray>(
        QGuiApplication::windowIcon(),
        Tray::Actions{
            .openSettings = [this] { showSettingsWindow(); },
            .togglePause = [this] { core_.userPause(!core_.paused()); },
            .startsAtLogin = [this] { return loginStart_->enabled(); },
            .setStartAtLogin = [this](bool on) { loginStart_->setEnabled(on); },
            .quit = [] { QCoreApplication::exit(0); },
        });
    tray_->show();

    // Sound initialisation: the audio thread opens the device and renders the banks.
    if (!keySounds_.start()) {
        fatal("failed to spawn thread");
    }

    // Keyboard start: the forwarding thread first, then the capture thread.
    forwarder_ = std::make_unique<KeyForwarder>(core_.pauseFlag(), [this](std::uint32_t code) {
        bridge_.emit(QStringLiteral("key"), static_cast<double>(code));
    });
    forwarder_->setSoundTrigger(keySounds_.trigger());
    forwarder_->setPasswordGuard(&core_.passwords());
    forwarder_->setPauseChord(&core_.chordSwitch(), [this] {
        // From the forwarding thread; the pause change belongs to this one.
        QMetaObject::invokeMethod(
            this, [this] { core_.pauseChord(); }, Qt::QueuedConnection);
    });
    if (!forwarder_->start()) {
        fatal("failed to spawn thread");
    }
    capture_ = platform::createKeyboardCapture();
    capture_->setAccessSink([this](platform::KeyboardCapture::Access access) {
        // From the capture thread; the panel belongs to this one.
        QMetaObject::invokeMethod(
            this,
            [this, access] {
                settings_->panel().setNotice(access == platform::KeyboardCapture::Access::Denied
                                                 ? std::optional(kKeyboardDenied)
                                                 : std::nullopt);
            },
            Qt::QueuedConnection);
    });
    const auto result = capture_->start([fwd = forwarder_.get()](std::uint32_t code, bool down) {
        fwd->keyTransition(code, down);
    });
    if (result == platform::KeyboardCapture::StartResult::NoThread) {
        fatal("failed to spawn thread");
    }
    // Unavailable (no XInput on this display): the program runs on without keys, silently.

    // The privacy guard's watches, each on a thread of its own; without the desktop services
    // they need, they stay silent and the program runs as without them.
    passwordFocus_ = platform::createPasswordFocusWatch();
    passwordFocus_->start(
        [guard = &core_.passwords()](bool focused) { guard->setPasswordFocus(focused); });
    sessionLock_ = platform::createSessionLockWatch();
    sessionLock_->start([this](bool locked) {
        QMetaObject::invokeMethod(
            this, [this, locked] { core_.sessionLocked(locked); }, Qt::QueuedConnection);
    });

    // The band's view, on the overlay shown above.
    band_ = std::make_unique<overlay::OverlayView>(
        overlay::OverlayView::Environment{.bridge = bridge_,
                                          .store = &store_,
                                          .clock = bandClock_,
                                          .random = bandRandom_,
                                          .feedAddress = themes::feedUrl()});
    render::BandSurface& surface =
        layerBand_ ? static_cast<render::BandSurface&>(*layerBand_) : *overlay_;
    bandDriver_ = std::make_unique<overlay::OverlayDriver>(surface, *band_, [this] {
        if (overlayShape_) {
            shapeOverlay();
        }
    });
    bandDriver_->start();
}

void Application::createWindowBand() {
    overlay_ = std::make_unique<OverlayWindow>();
    overlayTraits_ = platform::createOverlayTraits();
    overlayTraits_->apply(*overlay_);
    overlayTraits_->onSeeThroughChanged([this](bool) { shapeOverlay(); });
    overlay_->setBeforeRepaint([traits = overlayTraits_.get()] { traits->beforeRepaint(); });
    // Before it is shown: without a compositor it would show as a black strip until a frame.
    shapeOverlay();
}

void Application::fallBackToWindowBand() {
    if (!layerBand_) {
        return;
    }
    createWindowBand();
    layerBand_.reset();
    placeOverlay(overlayPosition_);
    overlay_->show();
    if (bandDriver_) {
        bandDriver_->setSurface(*overlay_);
    }
    // The window band lists Qt's screens and may see fullscreen windows.
    announceDisplays();
    watchFullscreen();
}

void Application::shapeOverlay() {
    if (!overlay_ || !overlayTraits_) {
        return;
    }
    if (overlayTraits_->seeThrough()) {
        if (overlayShape_) {
            overlay_->setMask(QRegion());
            overlayShape_.reset();
        }
        return;
    }
    // Fainter pixels would show as dark smudges: without blending they are drawn over black.
    constexpr int kOpaqueEnough = 128;
    QRegion shape = band_ ? band_->canvas().opaqueRegion(kOpaqueEnough) : QRegion();
    if (shape.isEmpty()) {
        // An empty mask means no mask at all; a pixel outside the window hides all of it.
        shape = QRegion(-1, -1, 1, 1);
    }
    if (shape != overlayShape_) {
        overlay_->setMask(shape);
        overlayShape_ = shape;
    }
}

void Application::showSettingsWindow() {
    if (settings_) {
        settings_->bringToFront();
    }
}

void Application::placeOverlay(const QString& position) {
    overlayPosition_ = position;
    if (layerBand_) {
        // The compositor places it on its output; only the edge is ours to say.
        layerBand_->setEdge(position == u"bottom");
        return;
    }
    if (!overlay_) {
        return;
    }
    const auto monitor = monitors_->monitor(display_);
    if (!monitor) {
        return;
    }
    bandMonitor_ = monitor->bounds;
    monitors_->applyGeometry(*overlay_, placeBand(position, *monitor));
    followFullscreen();
}

void Application::chooseDisplay(const QString& display, bool hideFullscreen) {
    if (display != display_) {
        display_ = display;
        if (layerBand_) {
            layerBand_->setOutput(display_);
        }
        placeOverlay(overlayPosition_);
    }
    if (hideFullscreen != hideFullscreen_) {
        hideFullscreen_ = hideFullscreen;
        watchFullscreen();
    }
}

void Application::watchFullscreen() {
    fullscreenWindow_.reset();
    if (overlayTraits_) {
        if (hideFullscreen_) {
            overlayTraits_->watchFullscreen([this](std::optional<PixelRect> window) {
                fullscreenWindow_ = window;
                followFullscreen();
            });
        } else {
            overlayTraits_->watchFullscreen({});
        }
    }
    followFullscreen();
}

DisplayList Application::displays() const {
    if (layerBand_) {
        // A Wayland client sees no other window, fullscreen or not.
        return {monitorsOf(layerBand_->outputs()), FullscreenSight::None};
    }
    return {monitors_->monitors(),
            overlayTraits_ ? overlayTraits_->fullscreenSight() : FullscreenSight::None};
}

void Application::announceDisplays() {
    const QJsonObject list = displays().toJson();
    if (list != announcedDisplays_) {
        announcedDisplays_ = list;
        bridge_.emit(QStringLiteral("displays"), list);
    }
}

void Application::followFullscreen() {
    const bool hide = hideFullscreen_ && fullscreenWindow_ && bandMonitor_ &&
                      coversMonitor(*fullscreenWindow_, *bandMonitor_);
    if (hide == bandHidden_ || !overlay_) {
        return;
    }
    bandHidden_ = hide;
    // Unmapped rather than only cleared: a compositor shows a fullscreen window directly
    // only while nothing lies above it.
    if (bandDriver_) {
        bandDriver_->setSuspended(hide);
    }
    overlay_->setVisible(!hide);
}

} // namespace lumatap::app
