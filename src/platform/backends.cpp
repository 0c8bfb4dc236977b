// The one place that picks this platform's backends.
#include "platform/keyboardcapture.h"
#include "platform/loginstart.h"
#include "platform/monitor.h"
#include "platform/null/nullkeyboardcapture.h"
#include "platform/null/nullloginstart.h"
#include "platform/null/nulloverlaytraits.h"
#include "platform/null/nullpasswordfocus.h"
#include "platform/null/nullsessionlock.h"
#include "platform/overlaysurface.h"
#include "platform/overlaytraits.h"
#include "platform/passwordfocus.h"
#include "platform/qt/qtmonitorquery.h"
#include "platform/sessionlock.h"

#include <QGuiApplication>

#if defined(LUMATAP_HAVE_X11)
#include "platform/x11/x11keyboardcapture.h"
#include "platform/x11/x11overlaytraits.h"
#include "platform/xdg/xdgautostart.h"
#endif
#if defined(LUMATAP_HAVE_EVDEV)
#include "platform/evdev/evdevkeyboardcapture.h"
#endif
#if defined(LUMATAP_HAVE_DBUS)
#include "platform/dbus/atspifocuswatch.h"
#include "platform/dbus/sessionlockwatch.h"
#endif
#if defined(LUMATAP_HAVE_WIN32)
#include "platform/win/msaafocuswatch.h"
#include "platform/win/runkeyautostart.h"
#include "platform/win/winkeyboardcapture.h"
#include "platform/win/winmonitorquery.h"
#include "platform/win/winoverlaytraits.h"
#include "platform/win/wtssessionlock.h"
#endif
#if defined(LUMATAP_HAVE_WAYLAND)
#include "platform/wayland/layershellband.h"
#endif

namespace lumatap::platform {

namespace {

// Qt's own Windows platform, not the offscreen one of the unit tests.
[[maybe_unused]] bool windowsPlatform() {
    return QGuiApplication::platformName() == u"windows";
}

[[maybe_unused]] bool waylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland" ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

std::unique_ptr<KeyboardCapture> createKeyboardCapture() {
#if defined(LUMATAP_HAVE_WIN32)
    // Windows shows every key of the desktop to a low-level hook, whatever Qt platform runs.
    return std::make_unique<win::WinKeyboardCapture>();
#endif
#if defined(LUMATAP_HAVE_EVDEV)
    // A Wayland compositor shows keys to the focused client only, XWayland included, so
    // only the kernel's devices see every key; the windows still go through XWayland.
    if (waylandSession()) {
        std::string folder = evdev::EvdevKeyboardCapture::kDeviceFolder;
#if defined(LUMATAP_TEST_HOOKS)
        if (qEnvironmentVariableIsSet("LUMATAP_TEST_INPUT_FOLDER")) {
            folder = qEnvironmentVariable("LUMATAP_TEST_INPUT_FOLDER").toStdString();
        }
#endif
        return std::make_unique<evdev::EvdevKeyboardCapture>(std::move(folder));
    }
#endif
#if defined(LUMATAP_HAVE_X11)
    if (QGuiApplication::platformName() == u"xcb") {
        int xiMinor = x11::X11KeyboardCapture::kXiMinorVersion;
#if defined(LUMATAP_TEST_HOOKS)
        // Lets the end-to-end tests play a server that grants only an older XInput.
        bool set = false;
        if (const int asked = qEnvironmentVariableIntValue("LUMATAP_TEST_XI_MINOR", &set); set) {
            xiMinor = asked;
        }
#endif
        return std::make_unique<x11::X11KeyboardCapture>(xiMinor);
    }
#endif
    return std::make_unique<NullKeyboardCapture>();
}

std::unique_ptr<OverlayTraits> createOverlayTraits() {
#if defined(LUMATAP_HAVE_WIN32)
    if (windowsPlatform()) {
        return std::make_unique<win::WinOverlayTraits>();
    }
#endif
#if defined(LUMATAP_HAVE_X11)
    if (QGuiApplication::platformName() == u"xcb") {
        return std::make_unique<x11::X11OverlayTraits>(waylandSession());
    }
#endif
    return std::make_unique<NullOverlayTraits>();
}

std::unique_ptr<PasswordFocusWatch> createPasswordFocusWatch() {
#if defined(LUMATAP_HAVE_WIN32)
    return std::make_unique<win::MsaaFocusWatch>();
#elif defined(LUMATAP_HAVE_DBUS)
    return std::make_unique<dbus::AtspiFocusWatch>();
#else
    return std::make_unique<NullPasswordFocusWatch>();
#endif
}

std::unique_ptr<SessionLockWatch> createSessionLockWatch() {
#if defined(LUMATAP_HAVE_WIN32)
    return std::make_unique<win::WtsSessionLockWatch>();
#elif defined(LUMATAP_HAVE_DBUS)
    return std::make_unique<dbus::DbusSessionLockWatch>();
#else
    return std::make_unique<NullSessionLockWatch>();
#endif
}

std::unique_ptr<OverlaySurface> createOverlaySurface() {
#if defined(LUMATAP_HAVE_WAYLAND)
    // Where the compositor offers a layer shell (wlroots, KWin), only a surface of our own
    // is click-through for native Wayland windows and stays above fullscreen ones; an
    // XWayland window is neither there. Elsewhere (GNOME, weston) the window band it is.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return wayland::LayerShellBand::connect();
    }
#endif
    return nullptr;
}

std::unique_ptr<MonitorQuery> createMonitorQuery() {
#if defined(LUMATAP_HAVE_WIN32)
    if (windowsPlatform()) {
        return std::make_unique<win::WinMonitorQuery>();
    }
#endif
    return std::make_unique<QtMonitorQuery>();
}

std::unique_ptr<LoginStart> createLoginStart() {
#if defined(LUMATAP_HAVE_WIN32)
    return std::make_unique<win::RunKeyAutostart>(win::RunKeyAutostart::forCurrentUser());
#elif defined(LUMATAP_HAVE_X11)
    // Every desktop of X11 and Wayland sessions alike reads the XDG autostart folders.
    return std::make_unique<xdg::XdgAutostart>(xdg::XdgAutostart::forCurrentUser());
#else
    return std::make_unique<NullLoginStart>();
#endif
}

} // namespace lumatap::platform
