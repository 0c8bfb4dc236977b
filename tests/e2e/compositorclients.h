#pragma once

// What the tests need from a Wayland compositor beyond what X offers: a pointer of the
// compositor's own, whose clicks go to whatever surface is under them (native Wayland
// windows included), and a picture of the whole output. Each compositor has its own way.
#include <QDBusConnection>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <string>

struct wl_display;
struct wl_registry;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct org_kde_kwin_fake_input;
struct wl_seat;

namespace e2e {

// A pointer device on a wlroots compositor (zwlr_virtual_pointer_v1) or KWin
// (org_kde_kwin_fake_input, which KWin offers to anyone with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1), over a Wayland connection of its own.
class WaylandPointer {
public:
    ~WaylandPointer();
    // `socket`: the compositor's socket path. `width` x `height`: its output layout, in
    // logical pixels.
    bool connect(const QString& socket, int width, int height, std::string& error);
    // Moves to (x, y) in the layout and clicks the left button there.
    bool click(int x, int y);

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    org_kde_kwin_fake_input* fake_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// KWin's ScreenShot2 D-Bus interface (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 lets any
// client ask): the workspace as composited.
QImage kwinScreenshot(const QDBusConnection& bus, int width, int height);

// A mutter (GNOME Shell's compositor) remote desktop session: a pointer through
// org.gnome.Mutter.RemoteDesktop, and a screen cast of the monitor linked to it, read
// through PipeWire with gst-launch-1.0's pipewiresrc.
class MutterRemote {
public:
    ~MutterRemote();
    // `connector`: the monitor to cast ("Meta-0" for the first virtual one). The
    // environment of gst-launch-1.0 comes from `environment` (PipeWire's runtime folder).
    bool start(const QDBusConnection& bus, const QString& connector,
               const QProcessEnvironment& environment, std::string& error);
    bool click(int x, int y);
    // Presses and releases a key, by its X keysym.
    bool key(unsigned keysym);
    QImage screenshot();

private:
    QDBusConnection bus_{QString()};
    QProcessEnvironment environment_;
    QString remoteSession_;
    QString castSession_;
    QString stream_;
    unsigned node_ = 0;
};

} // namespace e2e
