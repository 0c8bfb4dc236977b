#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace e2e {

class MutterRemote;
class WaylandPointer;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or the time is up.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A private X desktop for the tests: Xvfb, a window manager (openbox), a compositor
// (xcompmgr, so translucent windows are really translucent) and a tray host (trayer)
// that doubles as a 40-pixel bottom taskbar reserving a strut. A bare desktop has only
// Xvfb and the compositor: no window manager, no taskbar. An opaque one is Xvfb alone, with
// no compositor to blend translucent windows. A resizable desktop is a bare Xephyr (nested
// in an Xvfb of its own) whose screen size RandR can change while it runs.
class Desktop {
public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    static constexpr int kTaskbarHeight = 40;

    enum class Kind { Managed, Bare, Opaque, Resizable };

    // What runs the screen: an X server, or a Wayland compositor with XWayland.
    enum class Session { X11, Weston, Sway, Kwin, Mutter, GnomeShell };

    explicit Desktop(Kind kind = Kind::Managed);
    ~Desktop();
    bool start(std::string& error);
    // Wayland sessions instead, headless, each with XWayland, whose X display the tests then
    // talk to; no window manager of ours, no tray host. Every output is 1920x1080.
    // weston 10:
    bool startWeston(std::string& error);
    // sway 1.7 (wlroots) with `outputs` outputs side by side (HEADLESS-1, HEADLESS-2, ...
    // from the left). sway refuses to run as root, so a root test runs it as nobody and
    // lets its own X clients into that XWayland.
    bool startSway(std::string& error, int outputs = 1);
    // kwin_wayland 5.27 (KDE Plasma's compositor), with a session bus of its own.
    bool startKwin(std::string& error);
    // mutter 43 (GNOME's compositor) with a session bus, PipeWire and WirePlumber of its
    // own, for its remote desktop and screen cast interfaces.
    bool startMutter(std::string& error);
    // GNOME Shell 43 on mutter, as mutter above and with a system bus of its own as well.
    bool startGnomeShell(std::string& error);
    // Two monitors instead: an X.Org server (dummy driver) with the RandR outputs DUMMY0,
    // kWidth × kHeight at the origin and the primary one, and DUMMY1, kSecondWidth ×
    // kSecondHeight to its right; a window manager and a compositor, no taskbar.
    bool startTwoMonitors(std::string& error);
    static constexpr int kSecondWidth = 1600;
    static constexpr int kSecondHeight = 900;
    // Turns a RandR output on at `place` (DUMMY0 stays the primary one), or off for nothing,
    // as `xrandr --output` does.
    bool setOutput(const QString& output, std::optional<QRect> place);
    // A native Wayland client in that session, stopped with the desktop.
    bool startWaylandClient(const QString& program, const QStringList& arguments);
    void stop();

    Session session() const { return session_; }
    // The session's environment for a client (XDG_RUNTIME_DIR, WAYLAND_DISPLAY, DISPLAY,
    // XAUTHORITY, the session bus).
    QProcessEnvironment sessionEnvironment() const;
    // Runs `swaymsg` with these arguments in a sway session; its output into `out`.
    bool swaymsg(const QStringList& arguments, QByteArray* out = nullptr);
    // Presses and releases the left button of the compositor's own pointer at (x, y), in
    // the output layout's logical pixels: the click reaches whatever is there, a native
    // Wayland window included (sway, KWin, mutter, GNOME Shell).
    bool pointerClick(int x, int y);

    // Starts the tray host (already there on a managed desktop).
    void startTrayHost();
    // Starts a compositing manager (already there but on an opaque desktop).
    void startCompositor();
    // Changes the screen size of a resizable desktop, as `xrandr -s WxH` does.
    bool setScreenSize(int width, int height);

    QString display() const { return display_; }
    // The Wayland socket's path; empty for an X desktop.
    QString waylandDisplay() const { return waylandDisplay_; }
    _XDisplay* x() const { return x_; }

    struct Window {
        unsigned long id = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        bool viewable = false;
        int depth = 0; // 32: per-pixel alpha
    };
    // Client windows whose WM_CLASS class is `wmClass`, with absolute geometry.
    std::vector<Window> windows(const char* wmClass);
    std::vector<std::string> netWmState(unsigned long window);
    int inputShapeRectangles(unsigned long window);
    // The rectangles of a window's shape, relative to the window: itself when unshaped.
    std::vector<Window> boundingShape(unsigned long window);
    bool acceptsFocus(unsigned long window);
    bool overrideRedirect(unsigned long window);
    unsigned long activeWindow();
    // The windows the window manager manages (what taskbars and pagers list).
    std::vector<unsigned long> managedWindows();
    // Whether `upper` is stacked above `lower`, comparing the top-level windows (a
    // managed window's frame) that hold them.
    bool stackedAbove(unsigned long upper, unsigned long lower);

    void key(unsigned keycode, bool down);
    void tap(unsigned keycode);
    void click(int x, int y, unsigned button);
    // Presses `button` at one point, moves to another in steps and lets go, all while the
    // modifier key is held (Alt+drag moves windows under most window managers).
    void drag(int x0, int y0, int x1, int y1, unsigned button, unsigned modifierKeycode);
    void requestClose(unsigned long window); // what a title bar's close button sends
    // The screen as the user sees it: the X root, or the compositor's output in a Wayland
    // session.
    bool screenshot(const QString& path);

private:
    // Opens the tests' own connection to the X server just started.
    bool connectX(std::string& error);
    void startWindowManager();
    QProcessEnvironment waylandEnvironment() const;
    std::unique_ptr<QProcess> startServer(const QString& program, const QStringList& arguments,
                                          const QString& host, std::string& error);
    bool makeRuntime(uid_t owner, std::string& error);
    QProcess* run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& env);
    bool startBus(const QString& kind, std::string& error);
    bool startGnome(const QString& program, std::string& error);
    bool findXwayland(qint64 compositor, std::string& error);
    bool openX(std::string& error);

    Kind kind_;
    Session session_ = Session::X11;
    QString display_;
    QString xauthority_;
    QString waylandDisplay_;
    QString sessionBus_;
    QString systemBus_;
    int layoutWidth_ = kWidth;
    std::unique_ptr<QTemporaryDir> waylandRuntime_;
    std::unique_ptr<QTemporaryDir> serverFiles_; // the X.Org server's configuration and log
    _XDisplay* x_ = nullptr;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::unique_ptr<WaylandPointer> pointer_;
    std::unique_ptr<MutterRemote> remote_;
};

// A native Wayland window of one colour (tests/e2e/nativewindow.cpp, a Qt program on Qt's
// Wayland platform), maximised or fullscreen, that notes the mouse presses reaching it.
class NativeWindow {
public:
    enum class Mode { Maximised, Fullscreen };
    NativeWindow(const Desktop& desktop, Mode mode, const QString& colour);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Waits until it is drawn at least `minimum` large (logical pixels); its size then.
    std::optional<QSize> waitShown(QSize minimum, std::chrono::milliseconds timeout);
    // Waits for a press inside it; where, in window coordinates.
    std::optional<QPoint> waitForPress(std::chrono::milliseconds timeout);

private:
    std::optional<QString> readLine(std::chrono::milliseconds timeout);
    // The window's next report ("shown W H", "press X Y") before `deadline`, as its three
    // words (none for a line it does not know), its size noted; nothing when none came.
    std::optional<QStringList> nextReport(Clock::time_point deadline);

    QProcess process_;
    QSize shown_;
};

// A window of another program, on an X connection of its own: ordinary (managed, when
// there is a window manager) or override-redirect (as menus are). It notes the mouse
// presses that reach it.
class ClientWindow {
public:
    ClientWindow(const Desktop& desktop, int x, int y, unsigned width, unsigned height,
                 bool overrideRedirect = false);
    ~ClientWindow();
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    // Maps it and waits until it is on the screen.
    bool show();
    void raise();
    // Asks the window manager to make it fullscreen on its monitor, or to end that
    // (_NET_WM_STATE), as a player's fullscreen button does.
    void setFullscreen(bool on);
    // Asks the window manager to bring it to the front with the focus (_NET_ACTIVE_WINDOW),
    // as a taskbar does.
    void activate();
    unsigned long id() const { return id_; }
    // Its place on the screen (inside a frame, if it has one).
    Desktop::Window geometry();
    // Waits for a mouse button press inside it.
    bool waitForButtonPress(std::chrono::milliseconds timeout);

private:
    _XDisplay* x_ = nullptr;
    unsigned long id_ = 0;
};

// Another program's active grab of the keyboard (as a menu or a window switcher holds),
// from construction to destruction.
class KeyboardGrab {
public:
    explicit KeyboardGrab(const Desktop& desktop);
    ~KeyboardGrab();
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    bool active() const { return active_; }

private:
    _XDisplay* x_ = nullptr;
    bool active_ = false;
};

// An X server that lacks some extensions: a proxy on a display of its own in front of a
// desktop's server, which answers the clients' questions about the hidden extensions with
// "not present". It passes no file descriptors, so MIT-SHM and DRI3 (which send them) are
// always hidden as well.
class XProxy {
public:
    ~XProxy();
    bool start(const Desktop& desktop, const std::vector<std::string>& hidden, std::string& error);
    // For DISPLAY.
    QString display() const { return QStringLiteral(":%1").arg(number_); }

private:
    void serve();

    int number_ = -1;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::string upstream_;
    std::vector<std::string> hidden_;
    std::thread thread_;
};

// Rows of the screen as composited, the full width of the desktop: transparent pixels of the
// program's windows show what lies below them.
struct Shot {
    std::vector<unsigned long> px;
    int w = 0;
    int h = 0;
    unsigned long at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};
Shot screenRows(_XDisplay* x, int top, int height);

// A process's memory from /proc, in kB: resident now, the resident peak since the start or
// since resetPeak(), and the private (dirty, unshared) part of what is resident.
struct Memory {
    long rssKb = -1;
    long peakKb = -1;
    long privateKb = -1;
};
Memory processMemory(qint64 pid);
// Processor seconds (user + system) a process has used so far; -1 when it cannot be read.
double processorSeconds(qint64 pid);
bool resetPeak(qint64 pid);

// The program under test, started with the test-only control socket.
class Program {
public:
    Program(Desktop& desktop, const QString& runtimeDir, const QString& configDir);
    ~Program();

    // Extra environment for the program (before start).
    void setEnvironment(const QString& name, const QString& value) {
        extraEnv_.insert(name, value);
    }
    // Another executable (an installed copy) and its arguments (before start).
    void setCommand(const QString& executable, const QStringList& arguments) {
        executable_ = executable;
        arguments_ = arguments;
    }

    // Keeps what the program prints instead of passing it on (before start).
    void captureOutput() { captureOutput_ = true; }
    // Writes what the program prints to a file instead (before start).
    void outputTo(const QString& path) { outputFile_ = path; }
    // What the program printed so far, when captured.
    QByteArray output();

    bool start(std::string& error);
    QProcess& process() { return process_; }
    QString executable() const { return executable_; }

    // Sends a command as a view would; the reply value, or nothing on an error reply.
    std::optional<QJsonValue> invoke(const QString& name, const QJsonObject& args = {},
                                     QString* error = nullptr);
    // Broadcasts an event on the bus as a view would (a settings change, say).
    bool emit(const QString& name, const QJsonValue& payload);

    // Messages (events, menu texts) collected for `period`.
    std::vector<QJsonObject> collect(std::chrono::milliseconds period);
    // Waits for the first message that `match` accepts; earlier ones are dropped.
    std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject&)>& match,
                                       std::chrono::milliseconds timeout);
    // `key` event payloads received within `period`.
    std::vector<int> keys(std::chrono::milliseconds period);

    // Starts one more instance with the same environment; returns it, already started.
    std::unique_ptr<QProcess> launchAgain(const QStringList& arguments = {
                                              QStringLiteral("ignored-argument")});

private:
    std::optional<QJsonValue> request(const QJsonObject& message, QString* error = nullptr);
    std::optional<QJsonObject> readMessage(std::chrono::milliseconds timeout);
    QProcessEnvironment environment() const;

    Desktop& desktop_;
    QString runtimeDir_;
    QString configDir_;
    QString controlPath_;
    QProcess process_;
    QLocalSocket control_;
    std::vector<QJsonObject> pending_;
    QProcessEnvironment extraEnv_;
    QString executable_;
    QStringList arguments_;
    bool captureOutput_ = false;
    QString outputFile_;
    QByteArray output_;
};

// The desktop every test of one e2e executable shares, started once with a few tries
// (a display number can be taken by someone else in the meantime). Register it with
// ::testing::AddGlobalTestEnvironment(new e2e::DesktopEnvironment).
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    // Null until SetUp has succeeded.
    static Desktop* desktop() { return shared_; }

private:
    std::unique_ptr<Desktop> desktop_;
    static inline Desktop* shared_ = nullptr;
};

// A private PulseAudio server whose default sink is the null sink "test"; record its
// monitor, "test.monitor", with parec.
class SoundServer {
public:
    ~SoundServer();
    // With `suspendOnIdle`, module-suspend-on-idle as desktops load it: the sink suspends
    // 5 s after its last stream stops playing.
    bool start(std::string& error, bool suspendOnIdle = false);
    // For PULSE_SERVER.
    QString address() const { return address_; }
    qint64 pid() const { return process_.processId(); }
    // The null sink's state as pactl names it: "RUNNING", "IDLE" or "SUSPENDED".
    QString sinkState() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString address_;
};

// Records a sound server's null sink ("test.monitor") as mono 44.1 kHz floats, into a file
// (a pipe left unread for a moment would hold the recorder back and shift what it hears).
class SinkRecorder {
public:
    explicit SinkRecorder(QString pulseServer)
        : pulseServer_(std::move(pulseServer)) {}
    // Starts recording and lets the first, unreliable second pass.
    void start();
    // What was recorded since the last call.
    std::vector<float> take();
    std::vector<float> stop();

private:
    QString pulseServer_;
    QTemporaryDir dir_;
    QProcess parec_;
    qint64 read_ = 0; // bytes of the file taken so far
};

// Whether a program plays a stream into the sound server.
bool streamPlaying(const QString& pulseServer);
// The loudest sample.
float peak(const std::vector<float>& samples);

// A private D-Bus daemon: a session bus (Debian's session configuration, so services such
// as the accessibility bus start on demand, on `display` and with a runtime folder of the
// bus's own), or a system bus of the test's own on which any client may own any name.
class BusDaemon {
public:
    enum class Kind { Session, System };
    ~BusDaemon();
    bool start(Kind kind, const QString& display, std::string& error);
    // For DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString address_;
};

// Writes the settings record into the shared store of a config folder, as the settings
// window would have saved it.
bool writeStoredSettings(const QString& configDir, const QJsonObject& settings);

// X keycodes of a US keyboard under Xvfb (evdev + 8).
namespace keycode {
inline constexpr unsigned A = 38, B = 56, L = 46, Delete = 119, ShiftL = 50, ShiftR = 62,
                          CtrlL = 37, CtrlR = 105, AltL = 64, AltR = 108, Escape = 9, Down = 116,
                          Return = 36, Tab = 23;

// The letter keys: X keycode under Xvfb and the virtual-key code the program reports.
struct Letter {
    unsigned keycode;
    int vk;
};
inline constexpr Letter kLetters[] = {
    {38, 'A'}, {56, 'B'}, {54, 'C'}, {40, 'D'}, {26, 'E'}, {41, 'F'}, {42, 'G'},
    {43, 'H'}, {31, 'I'}, {44, 'J'}, {45, 'K'}, {46, 'L'}, {58, 'M'}, {57, 'N'},
    {32, 'O'}, {33, 'P'}, {24, 'Q'}, {27, 'R'}, {39, 'S'}, {28, 'T'}, {30, 'U'},
    {55, 'V'}, {25, 'W'}, {53, 'X'}, {29, 'Y'}, {52, 'Z'},
};
// The key of a letter, a..z or A..Z.
inline const Letter& letter(char c) {
    return kLetters[(c | 0x20) - 'a'];
}
} // namespace keycode

} // namespace e2e
