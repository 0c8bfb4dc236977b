#include "desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <set>

namespace e2e {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done()) {
            return true;
        }
        QThread::msleep(50);
    }
    return done();
}

namespace {

std::unique_ptr<QProcess> spawn(const QString& program, const QStringList& args,
                                const QString& display) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(program, args);
    p->waitForStarted(5000);
    return p;
}

} // namespace

Desktop::~Desktop() {
    stop();
}

namespace {
// Windows come and go while the tests look at them; a failed request is not fatal here.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

std::unique_ptr<QProcess> Desktop::startServer(const QString& program, const QStringList& arguments,
                                               const QString& host, std::string& error) {
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        error = program.toStdString() + " is not installed (scripts/deps.sh installs it)";
        return nullptr;
    }
    // The server picks a free display itself and writes its number to the pipe.
    int fds[2];
    if (::pipe(fds) != 0) {
        error = "pipe";
        return nullptr;
    }
    auto server = std::make_unique<QProcess>();
    if (!host.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), host);
        server->setProcessEnvironment(env);
    }
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->setStandardOutputFile(QProcess::nullDevice());
    server->start(program, QStringList{QStringLiteral("-displayfd"), QString::number(fds[1])} +
                               arguments +
                               QStringList{QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                           QStringLiteral("-noreset")});
    ::close(fds[1]);
    char buf[32] = {};
    ssize_t n = 0;
    for (int i = 0; i < 100 && n <= 0; ++i) {
        n = ::read(fds[0], buf, sizeof(buf) - 1);
    }
    ::close(fds[0]);
    if (n <= 0) {
        error = program.toStdString() + " did not start";
        return nullptr;
    }
    display_ = u':' + QString::fromLatin1(buf).trimmed();
    return server;
}

bool Desktop::start(std::string& error) {
    if (kind_ == Kind::Resizable) {
        // Xephyr offers RandR screen sizes up to 1600x1200 and starts at the usual size.
        auto host = startServer(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1200x24")}, {},
            error);
        if (!host) {
            return false;
        }
        const QString hostDisplay = display_;
        processes_.push_back(std::move(host));
        auto nested = startServer(QStringLiteral("Xephyr"),
                                  {QStringLiteral("-screen"),
                                   QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight),
                                   QStringLiteral("-resizeable")},
                                  hostDisplay, error);
        if (!nested) {
            return false;
        }
        processes_.push_back(std::move(nested));
    } else {
        auto xvfb = startServer(QStringLiteral("Xvfb"),
                                {QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight)},
                                {}, error);
        if (!xvfb) {
            return false;
        }
        processes_.push_back(std::move(xvfb));
    }

    XSetErrorHandler(ignoreXErrors);
    x_ = XOpenDisplay(display_.toLatin1().constData());
    if (x_ == nullptr) {
        error = "cannot connect to " + display_.toStdString();
        return false;
    }
    if (kind_ == Kind::Resizable) {
        return true;
    }
    if (kind_ == Kind::Opaque) {
        return true;
    }
    if (kind_ == Kind::Bare) {
        startCompositor();
        return true;
    }
    processes_.push_back(spawn(QStringLiteral("openbox"), {}, display_));
    // The window manager is up once it announces itself on the root window.
    waitUntil(
        [this] {
            Atom type = None;
            int format;
            unsigned long items = 0, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(x_, DefaultRootWindow(x_),
                               XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                               XA_WINDOW, &type, &format, &items, &after, &data);
            if (data != nullptr) {
                XFree(data);
            }
            return items == 1;
        },
        10s);
    startCompositor();
    // The work area's height, once the window manager has published one.
    const auto workAreaHeight = [this]() -> long {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        long height = -1;
        if (XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_WORKAREA", False),
                               0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            items == 4) {
            height = reinterpret_cast<const long*>(data)[3];
        }
        if (data != nullptr) {
            XFree(data);
        }
        return height;
    };
    // The tray host doubles as the taskbar. Ready once the window manager has taken its strut
    // into the work area; a tray host that docked before the manager looked gets a second go.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            processes_.back()->kill();
            processes_.back()->waitForFinished(2000);
            processes_.pop_back();
        }
        startTrayHost();
        if (waitUntil([&] { return workAreaHeight() == kHeight - kTaskbarHeight; }, 8s)) {
            return true;
        }
    }
    error = "the window manager did not reserve the taskbar's strut on " + display_.toStdString() +
            " (work area height " + std::to_string(workAreaHeight()) + ")";
    return false;
}

bool Desktop::startWeston(std::string& error) {
    for (const char* tool : {"weston", "Xwayland", "weston-screenshooter", "weston-terminal"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            error = std::string(tool) + " is not installed (scripts/deps.sh installs it)";
            return false;
        }
    }
    waylandRuntime_ = std::make_unique<QTemporaryDir>();
    const QString runtime = waylandRuntime_->path();
    const QString log = QDir(runtime).filePath(QStringLiteral("weston.log"));
    // No panel: its clock would change the screen between two screenshots.
    const QString config = QDir(runtime).filePath(QStringLiteral("weston.ini"));
    {
        QFile ini(config);
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[shell]\npanel-position=none\n") < 0) {
            error = "cannot write " + config.toStdString();
            return false;
        }
    }
    auto weston = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    weston->setProcessEnvironment(env);
    weston->setProcessChannelMode(QProcess::MergedChannels);
    weston->setStandardOutputFile(QProcess::nullDevice());
    // Pixman draws the output for real, so the screenshooter (allowed by --debug) has
    // pixels to read.
    weston->start(QStringLiteral("weston"),
                  {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                   QStringLiteral("--xwayland"), u"--config=" + config, QStringLiteral("--debug"),
                   QStringLiteral("--idle-time=0"), QStringLiteral("--width=%1").arg(kWidth),
                   QStringLiteral("--height=%1").arg(kHeight),
                   QStringLiteral("--socket=wayland-e2e"), u"--log=" + log});
    if (!weston->waitForStarted(5000)) {
        error = "weston did not start";
        return false;
    }
    processes_.push_back(std::move(weston));
    // weston picks a free X display for XWayland and names it in its log.
    const auto xDisplay = [&]() -> QString {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QString text = QString::fromUtf8(file.readAll());
        const QString marker = QStringLiteral("xserver listening on display ");
        const qsizetype at = text.indexOf(marker);
        return at < 0 ? QString() : text.mid(at + marker.size()).section(u'\n', 0, 0).trimmed();
    };
    if (!waitUntil([&] { return !xDisplay().isEmpty(); }, 15s)) {
        error = "weston started no XWayland";
        return false;
    }
    display_ = xDisplay();
    waylandDisplay_ = QDir(runtime).filePath(QStringLiteral("wayland-e2e"));
    XSetErrorHandler(ignoreXErrors);
    // The first client makes weston start XWayland.
    x_ = XOpenDisplay(display_.toLatin1().constData());
    if (x_ == nullptr) {
        error = "cannot connect to XWayland on " + display_.toStdString();
        return false;
    }
    return true;
}

QProcessEnvironment Desktop::waylandEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), waylandRuntime_->path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-e2e"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool Desktop::startWaylandClient(const QString& program, const QStringList& arguments) {
    auto client = std::make_unique<QProcess>();
    client->setProcessEnvironment(waylandEnvironment());
    client->setProcessChannelMode(QProcess::MergedChannels);
    client->setStandardOutputFile(QProcess::nullDevice());
    client->start(program, arguments);
    if (!client->waitForStarted(5000)) {
        return false;
    }
    processes_.push_back(std::move(client));
    return true;
}

void Desktop::startTrayHost() {
    processes_.push_back(
        spawn(QStringLiteral("trayer"),
              {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
               QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
               QStringLiteral("--height"), QString::number(kTaskbarHeight),
               QStringLiteral("--SetDockType"), QStringLiteral("true"),
               QStringLiteral("--SetPartialStrut"), QStringLiteral("true"),
               QStringLiteral("--transparent"), QStringLiteral("false")},
              display_));
}

void Desktop::startCompositor() {
    processes_.push_back(spawn(QStringLiteral("xcompmgr"), {}, display_));
}

bool Desktop::setScreenSize(int width, int height) {
    QProcess xrandr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    xrandr.setProcessEnvironment(env);
    xrandr.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xrandr.setStandardOutputFile(QProcess::nullDevice());
    xrandr.start(QStringLiteral("xrandr"),
                 {QStringLiteral("-s"), QStringLiteral("%1x%2").arg(width).arg(height)});
    return xrandr.waitForFinished(20000) && xrandr.exitCode() == 0;
}

void Desktop::stop() {
    if (x_ != nullptr) {
        XCloseDisplay(x_);
        x_ = nullptr;
    }
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(3000)) {
            (*it)->kill();
            (*it)->waitForFinished(1000);
        }
    }
    processes_.clear();
    waylandRuntime_.reset();
    waylandDisplay_.clear();
}

namespace {

void collectWindows(Display* x, ::Window w, const char* wmClass, std::vector<::Window>& out) {
    XClassHint hint{};
    if (XGetClassHint(x, w, &hint) != 0) {
        if (hint.res_class != nullptr && std::string(hint.res_class) == wmClass) {
            out.push_back(w);
        }
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    ::Window root, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            collectWindows(x, children[i], wmClass, out);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
}

} // namespace

std::vector<Desktop::Window> Desktop::windows(const char* wmClass) {
    XSync(x_, False);
    std::vector<::Window> ids;
    collectWindows(x_, DefaultRootWindow(x_), wmClass, ids);
    std::vector<Window> result;
    for (::Window id : ids) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(x_, id, &attrs) == 0) {
            continue;
        }
        int ax = 0, ay = 0;
        ::Window child;
        XTranslateCoordinates(x_, id, DefaultRootWindow(x_), 0, 0, &ax, &ay, &child);
        result.push_back({id, ax, ay, static_cast<unsigned>(attrs.width),
                          static_cast<unsigned>(attrs.height), attrs.map_state == IsViewable,
                          attrs.depth});
    }
    return result;
}

std::vector<std::string> Desktop::netWmState(unsigned long window) {
    std::vector<std::string> names;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_, window, XInternAtom(x_, "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            char* name = XGetAtomName(x_, atoms[i]);
            names.emplace_back(name);
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

int Desktop::inputShapeRectangles(unsigned long window) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x_, window, ShapeInput, &count, &ordering);
    if (rects != nullptr) {
        XFree(rects);
    }
    return count;
}

std::vector<Desktop::Window> Desktop::boundingShape(unsigned long window) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x_, window, ShapeBounding, &count, &ordering);
    std::vector<Window> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(Window{
            .x = rects[i].x, .y = rects[i].y, .width = rects[i].width, .height = rects[i].height});
    }
    if (rects != nullptr) {
        XFree(rects);
    }
    return out;
}

bool Desktop::acceptsFocus(unsigned long window) {
    XWMHints* hints = XGetWMHints(x_, window);
    bool input = true;
    if (hints != nullptr) {
        if ((hints->flags & InputHint) != 0) {
            input = hints->input != 0;
        }
        XFree(hints);
    }
    return input;
}

bool Desktop::overrideRedirect(unsigned long window) {
    XWindowAttributes attrs;
    return XGetWindowAttributes(x_, window, &attrs) != 0 && attrs.override_redirect != 0;
}

std::vector<unsigned long> Desktop::managedWindows() {
    std::vector<unsigned long> ids;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        const auto* windows = reinterpret_cast<const ::Window*>(data);
        ids.assign(windows, windows + items);
        XFree(data);
    }
    return ids;
}

namespace {

// The child of the root window that holds `w` (a managed window's frame).
::Window topLevel(Display* x, ::Window w) {
    while (true) {
        ::Window root, parent;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x, w, &root, &parent, &children, &count) == 0) {
            return 0;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root) {
            return w;
        }
        w = parent;
    }
}

} // namespace

bool Desktop::stackedAbove(unsigned long upper, unsigned long lower) {
    XSync(x_, False);
    const ::Window a = topLevel(x_, upper);
    const ::Window b = topLevel(x_, lower);
    ::Window root, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (a == 0 || b == 0 ||
        XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) == 0) {
        return false;
    }
    int ia = -1, ib = -1; // children come bottom to top
    for (unsigned i = 0; i < count; ++i) {
        ia = children[i] == a ? static_cast<int>(i) : ia;
        ib = children[i] == b ? static_cast<int>(i) : ib;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return ia >= 0 && ib >= 0 && ia > ib;
}

unsigned long Desktop::activeWindow() {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    if (XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_ACTIVE_WINDOW", False),
                           0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        if (items == 1) {
            active = *reinterpret_cast<const ::Window*>(data);
        }
        XFree(data);
    }
    return active;
}

void Desktop::key(unsigned keycode, bool down) {
    XTestFakeKeyEvent(x_, keycode, down ? True : False, CurrentTime);
    XSync(x_, False);
}

void Desktop::tap(unsigned keycode) {
    key(keycode, true);
    QThread::msleep(15);
    key(keycode, false);
    QThread::msleep(15);
}

void Desktop::click(int px, int py, unsigned button) {
    XTestFakeMotionEvent(x_, -1, px, py, CurrentTime);
    XSync(x_, False);
    QThread::msleep(50);
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    XSync(x_, False);
    QThread::msleep(30);
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    XSync(x_, False);
}

void Desktop::drag(int x0, int y0, int x1, int y1, unsigned button, unsigned modifierKeycode) {
    const auto step = [this] {
        XSync(x_, False);
        QThread::msleep(30);
    };
    XTestFakeMotionEvent(x_, -1, x0, y0, CurrentTime);
    step();
    XTestFakeKeyEvent(x_, modifierKeycode, True, CurrentTime);
    step();
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    step();
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
        XTestFakeMotionEvent(x_, -1, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps,
                             CurrentTime);
        step();
    }
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    step();
    XTestFakeKeyEvent(x_, modifierKeycode, False, CurrentTime);
    step();
}

void Desktop::requestClose(unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window, False, NoEventMask, &ev);
    XSync(x_, False);
}

bool Desktop::screenshot(const QString& path) {
    if (!waylandDisplay_.isEmpty()) {
        // The screenshooter names its file itself, in its working folder.
        QTemporaryDir out;
        QProcess shooter;
        shooter.setProcessEnvironment(waylandEnvironment());
        shooter.setWorkingDirectory(out.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(20000)) {
            shooter.kill();
            shooter.waitForFinished(2000);
            return false;
        }
        const QStringList shots = QDir(out.path()).entryList({QStringLiteral("*.png")});
        QFile::remove(path);
        return shots.size() == 1 && QFile::copy(QDir(out.path()).filePath(shots.front()), path);
    }
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), path});
    return import.waitForFinished(20000) && import.exitCode() == 0;
}

namespace {

std::string socketPath(int display) {
    return "/tmp/.X11-unix/X" + std::to_string(display);
}
std::string lockPath(int display) {
    return "/tmp/.X" + std::to_string(display) + "-lock";
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t le32(const std::string& b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}
std::size_t pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// One client's connection: requests are counted to know the sequence number of each
// QueryExtension of a hidden extension, and its reply is turned into "not present".
// Little-endian clients only (the others pass through untouched).
void relay(int client, int server, const std::vector<std::string>& hidden) {
    std::string up;   // client to server, not yet complete
    std::string down; // server to client
    bool clientSetUp = false;
    bool serverSetUp = false;
    bool littleEndian = true;
    std::uint16_t sequence = 0;
    std::set<std::uint16_t> patch;
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[65536];
    while (::poll(fds, 2, -1) >= 0) {
        for (int side = 0; side < 2; ++side) {
            if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[side].fd, buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            std::string& pending = side == 0 ? up : down;
            pending.append(buf, static_cast<std::size_t>(n));
            while (true) {
                std::size_t size = 0;
                if (side == 0) {
                    if (!clientSetUp) {
                        if (pending.size() < 12) {
                            break;
                        }
                        littleEndian = pending[0] == 'l';
                        size = 12 + pad4(le16(pending, 6)) + pad4(le16(pending, 8));
                    } else if (!littleEndian) {
                        size = pending.size();
                    } else {
                        if (pending.size() < 4) {
                            break;
                        }
                        size = 4 * std::size_t{le16(pending, 2)};
                        if (size == 0) { // BIG-REQUESTS: the length follows
                            if (pending.size() < 8) {
                                break;
                            }
                            size = 4 * std::size_t{le32(pending, 4)};
                        }
                    }
                    if (size == 0 || pending.size() < size) {
                        break;
                    }
                    if (clientSetUp && littleEndian) {
                        ++sequence;
                        constexpr unsigned char kQueryExtension = 98;
                        if (static_cast<unsigned char>(pending[0]) == kQueryExtension) {
                            const std::string name = pending.substr(8, le16(pending, 4));
                            if (std::find(hidden.begin(), hidden.end(), name) != hidden.end()) {
                                patch.insert(sequence);
                            }
                        }
                    }
                    clientSetUp = true;
                } else {
                    if (!serverSetUp) {
                        if (pending.size() < 8) {
                            break;
                        }
                        size = 8 + 4 * std::size_t{le16(pending, 6)};
                    } else if (!littleEndian) {
                        size = pending.size();
                    } else {
                        if (pending.size() < 32) {
                            break;
                        }
                        const int type = pending[0] & 0x7f;
                        constexpr int kReply = 1;
                        constexpr int kGenericEvent = 35;
                        size = 32 + (type == kReply || type == kGenericEvent
                                         ? 4 * std::size_t{le32(pending, 4)}
                                         : 0);
                        if (type == kReply && pending.size() >= size &&
                            patch.erase(static_cast<std::uint16_t>(le16(pending, 2))) > 0) {
                            std::memset(pending.data() + 8, 0, 4); // present, opcode, events
                        }
                    }
                    if (pending.size() < size) {
                        break;
                    }
                    serverSetUp = true;
                }
                if (!writeAll(side == 0 ? server : client, pending.data(), size)) {
                    return;
                }
                pending.erase(0, size);
            }
        }
    }
}

} // namespace

XProxy::~XProxy() {
    if (thread_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (number_ >= 0) {
        ::unlink(socketPath(number_).c_str());
        ::unlink(lockPath(number_).c_str());
    }
}

bool XProxy::start(const Desktop& desktop, const std::vector<std::string>& hidden,
                   std::string& error) {
    hidden_ = hidden;
    hidden_.insert(hidden_.end(), {"MIT-SHM", "DRI3"});
    upstream_ = socketPath(desktop.display().mid(1).toInt());
    // A free display number, claimed with a lock file as X servers do.
    for (int n = 150; n < 400 && number_ < 0; ++n) {
        const int lock = ::open(lockPath(n).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (lock < 0) {
            continue;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        writeAll(lock, pid.data(), pid.size());
        ::close(lock);
        if (::access(socketPath(n).c_str(), F_OK) == 0) {
            ::unlink(lockPath(n).c_str());
            continue;
        }
        number_ = n;
    }
    if (number_ < 0) {
        error = "no free display number for the proxy";
        return false;
    }
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath(number_).c_str(), sizeof address.sun_path - 1);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        error = "cannot listen on " + socketPath(number_);
        return false;
    }
    thread_ = std::thread([this] { serve(); });
    return true;
}

void XProxy::serve() {
    std::vector<std::thread> connections;
    std::vector<int> fds;
    pollfd watch[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(watch, 2, -1) >= 0 && (watch[1].revents & POLLIN) == 0) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, upstream_.c_str(), sizeof address.sun_path - 1);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0) {
                ::close(server);
            }
            continue;
        }
        fds.insert(fds.end(), {client, server});
        connections.emplace_back([client, server, this] { relay(client, server, hidden_); });
    }
    // Ends every relay: their reads fail once both ends are shut.
    for (int fd : fds) {
        ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connections) {
        t.join();
    }
    for (int fd : fds) {
        ::close(fd);
    }
}

Shot screenRows(Display* x, int top, int height) {
    Shot s;
    XWindowAttributes root;
    XGetWindowAttributes(x, DefaultRootWindow(x), &root);
    XImage* img = XGetImage(x, DefaultRootWindow(x), 0, top, static_cast<unsigned>(root.width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (img == nullptr) {
        return s;
    }
    s.w = root.width;
    s.h = height;
    s.px.resize(static_cast<std::size_t>(s.w * s.h));
    for (int y = 0; y < s.h; ++y) {
        for (int xx = 0; xx < s.w; ++xx) {
            s.px[static_cast<std::size_t>(y * s.w + xx)] = XGetPixel(img, xx, y);
        }
    }
    XDestroyImage(img);
    return s;
}

Memory processMemory(qint64 pid) {
    Memory m;
    const auto field = [](const QByteArray& text, const QByteArray& name) -> long {
        const qsizetype at = text.indexOf(QByteArray('\n' + name + ':'));
        if (at < 0) {
            return -1;
        }
        const qsizetype from = at + name.size() + 2;
        return text.mid(from, text.indexOf('\n', from) - from)
            .trimmed()
            .split(' ')
            .value(0)
            .toLong();
    };
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = QByteArray('\n' + status.readAll());
        m.rssKb = field(text, "VmRSS");
        m.peakKb = field(text, "VmHWM");
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        const QByteArray text = QByteArray('\n' + rollup.readAll());
        m.privateKb = field(text, "Private_Dirty");
    }
    return m;
}

bool resetPeak(qint64 pid) {
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// ---------------------------------------------------------------------------

ClientWindow::ClientWindow(const Desktop& desktop, int x, int y, unsigned width, unsigned height,
                           bool overrideRedirect)
    : x_(XOpenDisplay(desktop.display().toLatin1().constData())) {
    if (x_ == nullptr) {
        return;
    }
    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(x_, DefaultScreen(x_));
    attrs.override_redirect = overrideRedirect ? True : False;
    attrs.event_mask = ButtonPressMask;
    id_ = XCreateWindow(x_, DefaultRootWindow(x_), x, y, width, height, 0, CopyFromParent,
                        InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                        &attrs);
    // Asks the window manager for exactly this place, as a user's saved geometry would.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(x_, id_, &hints);
    XStoreName(x_, id_, "e2e client");
    XSync(x_, False);
}

ClientWindow::~ClientWindow() {
    if (x_ != nullptr) {
        XCloseDisplay(x_);
    }
}

bool ClientWindow::show() {
    if (x_ == nullptr) {
        return false;
    }
    XMapRaised(x_, id_);
    XSync(x_, False);
    return waitUntil(
        [this] {
            XWindowAttributes attrs;
            return XGetWindowAttributes(x_, id_, &attrs) != 0 && attrs.map_state == IsViewable;
        },
        5s);
}

void ClientWindow::raise() {
    XRaiseWindow(x_, id_);
    XSync(x_, False);
}

Desktop::Window ClientWindow::geometry() {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(x_, id_, &attrs) == 0) {
        return {};
    }
    int ax = 0, ay = 0;
    ::Window child;
    XTranslateCoordinates(x_, id_, DefaultRootWindow(x_), 0, 0, &ax, &ay, &child);
    return {id_,
            ax,
            ay,
            static_cast<unsigned>(attrs.width),
            static_cast<unsigned>(attrs.height),
            attrs.map_state == IsViewable};
}

bool ClientWindow::waitForButtonPress(std::chrono::milliseconds timeout) {
    return waitUntil(
        [this] {
            XEvent ev;
            return XCheckWindowEvent(x_, id_, ButtonPressMask, &ev) != 0;
        },
        timeout);
}

KeyboardGrab::KeyboardGrab(const Desktop& desktop)
    : x_(XOpenDisplay(desktop.display().toLatin1().constData())) {
    if (x_ == nullptr) {
        return;
    }
    active_ = XGrabKeyboard(x_, DefaultRootWindow(x_), False, GrabModeAsync, GrabModeAsync,
                            CurrentTime) == GrabSuccess;
    XSync(x_, False);
}

KeyboardGrab::~KeyboardGrab() {
    if (x_ != nullptr) {
        XUngrabKeyboard(x_, CurrentTime);
        XCloseDisplay(x_);
    }
}

// ---------------------------------------------------------------------------

Program::Program(Desktop& desktop, const QString& runtimeDir, const QString& configDir)
    : desktop_(desktop)
    , runtimeDir_(runtimeDir)
    , configDir_(configDir)
    , controlPath_(QDir(runtimeDir).filePath(QStringLiteral("control")))
    , executable_(QStringLiteral(LUMATAP_BIN)) {}

Program::~Program() {
    // Quit as a user would; signal only a program that does not listen any more.
    if (process_.state() == QProcess::Running && control_.state() == QLocalSocket::ConnectedState) {
        invoke(QStringLiteral("quit_app"));
        process_.waitForFinished(5000);
    }
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

QProcessEnvironment Program::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop_.display());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir_);
    env.insert(QStringLiteral("LUMATAP_TEST_CONTROL"), controlPath_);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The session kind picks the key capture: the desktop's own, never the one the tests
    // were started from.
    if (desktop_.waylandDisplay().isEmpty()) {
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    } else {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), desktop_.waylandDisplay());
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    }
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(extraEnv_);
    return env;
}

bool Program::start(std::string& error) {
    process_.setProcessEnvironment(environment());
    process_.setProcessChannelMode(captureOutput_ ? QProcess::MergedChannels
                                                  : QProcess::ForwardedChannels);
    process_.start(executable_, arguments_);
    if (!process_.waitForStarted(5000)) {
        error = "cannot start " + executable_.toStdString();
        return false;
    }
    const bool connected = waitUntil(
        [this] {
            control_.connectToServer(controlPath_);
            return control_.waitForConnected(200);
        },
        15s);
    if (!connected) {
        error = "the program's test control socket did not appear";
        return false;
    }
    return true;
}

QByteArray Program::output() {
    // QProcess reads the pipe only when asked (there is no event loop here).
    if (process_.state() == QProcess::Running) {
        process_.waitForReadyRead(100);
    }
    output_ += process_.readAll();
    return output_;
}

std::unique_ptr<QProcess> Program::launchAgain(const QStringList& arguments) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("LUMATAP_TEST_CONTROL"), controlPath_ + u"-second");
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(executable_, arguments);
    p->waitForStarted(5000);
    return p;
}

std::optional<QJsonObject> Program::readMessage(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!control_.canReadLine()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !control_.waitForReadyRead(static_cast<int>(left.count()))) {
            return std::nullopt;
        }
    }
    return QJsonDocument::fromJson(control_.readLine()).object();
}

std::optional<QJsonValue> Program::invoke(const QString& name, const QJsonObject& args,
                                          QString* error) {
    return request({{QStringLiteral("invoke"), name}, {QStringLiteral("args"), args}}, error);
}

bool Program::emit(const QString& name, const QJsonValue& payload) {
    return request({{QStringLiteral("emit"), name}, {QStringLiteral("payload"), payload}})
        .has_value();
}

std::optional<QJsonValue> Program::request(const QJsonObject& message, QString* error) {
    control_.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    control_.flush();
    while (auto msg = readMessage(5s)) {
        if (msg->contains(QStringLiteral("reply"))) {
            return msg->value(QStringLiteral("reply"));
        }
        if (msg->contains(QStringLiteral("error"))) {
            if (error != nullptr) {
                *error = msg->value(QStringLiteral("error")).toString();
            }
            return std::nullopt;
        }
        pending_.push_back(*msg); // an event that arrived first
    }
    return std::nullopt;
}

std::vector<QJsonObject> Program::collect(std::chrono::milliseconds period) {
    std::vector<QJsonObject> out = std::move(pending_);
    pending_.clear();
    const auto deadline = Clock::now() + period;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (auto msg = readMessage(left)) {
            out.push_back(*msg);
        }
    }
    return out;
}

std::optional<QJsonObject> Program::waitFor(const std::function<bool(const QJsonObject&)>& match,
                                            std::chrono::milliseconds timeout) {
    auto queued = std::move(pending_);
    pending_.clear();
    for (std::size_t i = 0; i < queued.size(); ++i) {
        if (match(queued[i])) {
            pending_.assign(queued.begin() + static_cast<std::ptrdiff_t>(i) + 1, queued.end());
            return queued[i];
        }
    }
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        if (auto msg = readMessage(left); msg && match(*msg)) {
            return msg;
        }
    }
}

std::vector<int> Program::keys(std::chrono::milliseconds period) {
    std::vector<int> codes;
    for (const auto& msg : collect(period)) {
        if (msg.value(QStringLiteral("event")) == QStringLiteral("key")) {
            codes.push_back(msg.value(QStringLiteral("payload")).toInt());
        }
    }
    return codes;
}

void DesktopEnvironment::SetUp() {
    std::string error;
    for (int attempt = 0; attempt < 3 && shared_ == nullptr; ++attempt) {
        desktop_ = std::make_unique<Desktop>();
        if (desktop_->start(error)) {
            shared_ = desktop_.get();
        } else {
            std::fprintf(stderr, "desktop attempt %d: %s\n", attempt + 1, error.c_str());
            desktop_.reset();
        }
    }
    ASSERT_NE(shared_, nullptr) << "desktop: " << error;
}

void DesktopEnvironment::TearDown() {
    shared_ = nullptr;
    desktop_.reset();
}

SoundServer::~SoundServer() {
    process_.terminate();
    process_.waitForFinished(3000);
}

bool SoundServer::start(std::string& error) {
    if (!dir_.isValid()) {
        error = "no temporary folder";
        return false;
    }
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
                    QStringLiteral("--load=module-native-protocol-unix"),
                    QStringLiteral("--load=module-null-sink sink_name=test")});
    if (!process_.waitForStarted(5000)) {
        error = "pulseaudio did not start";
        return false;
    }
    const QString socket = QDir(dir_.path()).filePath(QStringLiteral("pulse/native"));
    if (!waitUntil([&] { return QFile::exists(socket); }, 10s)) {
        error = "no sound server socket";
        return false;
    }
    address_ = u"unix:" + socket;
    return true;
}

bool writeStoredSettings(const QString& configDir, const QJsonObject& settings) {
    QDir dir(configDir);
    if (!dir.mkpath(QStringLiteral("lumatap"))) {
        return false;
    }
    const QString text = QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact));
    QFile file(dir.filePath(QStringLiteral("lumatap/store.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("strobix.settings"), text}})
                   .toJson(QJsonDocument::Compact));
    return true;
}

} // namespace e2e
