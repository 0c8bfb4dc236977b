#include "desktop.h"

#include "compositorclients.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cmath>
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

Desktop::Desktop(Kind kind)
    : kind_(kind) {}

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

bool Desktop::connectX(std::string& error) {
    XSetErrorHandler(ignoreXErrors);
    x_ = XOpenDisplay(display_.toLatin1().constData());
    if (x_ == nullptr) {
        error = "cannot connect to " + display_.toStdString();
        return false;
    }
    return true;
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

    if (!connectX(error)) {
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
    startWindowManager();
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

void Desktop::startWindowManager() {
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
}

bool Desktop::startTwoMonitors(std::string& error) {
    // Xvfb and Xephyr show a single monitor to their clients whatever they are told; the
    // X.Org server's dummy driver has RandR outputs of its own, DUMMY0 to DUMMY15.
    QString xorg = QStringLiteral("/usr/lib/xorg/Xorg"); // the server itself, not the wrapper
    if (!QFile::exists(xorg) ||
        !QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so"))) {
        error = "the X.Org server's dummy driver is not installed (scripts/deps.sh installs it)";
        return false;
    }
    serverFiles_ = std::make_unique<QTemporaryDir>();
    const QDir dir(serverFiles_->path());
    const QString config = dir.filePath(QStringLiteral("xorg.conf"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write("Section \"ServerFlags\"\n"
                       "  Option \"AutoAddDevices\" \"false\"\n"
                       "  Option \"AutoEnableDevices\" \"false\"\n"
                       "  Option \"DontVTSwitch\" \"true\"\n"
                       "EndSection\n"
                       "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n"
                       "  VideoRam 192000\nEndSection\n"
                       "Section \"Monitor\"\n  Identifier \"monitor\"\n"
                       "  HorizSync 5.0 - 1000.0\n  VertRefresh 5.0 - 200.0\nEndSection\n"
                       "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n"
                       "  Monitor \"monitor\"\n  DefaultDepth 24\n"
                       "  SubSection \"Display\"\n    Depth 24\n    Virtual 3840 2160\n"
                       "  EndSubSection\nEndSection\n") < 0) {
            error = "cannot write " + config.toStdString();
            return false;
        }
    }
    // An empty folder of snippets, so the machine's own configuration stays out.
    dir.mkpath(QStringLiteral("conf.d"));
    auto server = startServer(xorg,
                              {QStringLiteral("-config"), config, QStringLiteral("-configdir"),
                               dir.filePath(QStringLiteral("conf.d")), QStringLiteral("-logfile"),
                               dir.filePath(QStringLiteral("xorg.log")),
                               QStringLiteral("-novtswitch"), QStringLiteral("-quiet")},
                              {}, error);
    if (!server) {
        return false;
    }
    processes_.push_back(std::move(server));
    if (!connectX(error)) {
        return false;
    }
    if (!setOutput(QStringLiteral("DUMMY0"), QRect(0, 0, kWidth, kHeight)) ||
        !setOutput(QStringLiteral("DUMMY1"), QRect(kWidth, 0, kSecondWidth, kSecondHeight))) {
        error = "xrandr could not set up DUMMY0 and DUMMY1 on " + display_.toStdString();
        return false;
    }
    startWindowManager();
    startCompositor();
    return true;
}

bool Desktop::setOutput(const QString& output, std::optional<QRect> place) {
    const auto xrandr = [this](const QStringList& arguments) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("xrandr"), arguments);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    };
    if (!place) {
        return xrandr({QStringLiteral("--output"), output, QStringLiteral("--off")});
    }
    const QString mode = QStringLiteral("%1x%2").arg(place->width()).arg(place->height());
    // A dummy output offers no mode of its own until it is given one; a second time is
    // refused, harmlessly.
    xrandr({QStringLiteral("--addmode"), output, mode});
    QStringList arguments{
        QStringLiteral("--output"), output,
        QStringLiteral("--mode"),   mode,
        QStringLiteral("--pos"),    QStringLiteral("%1x%2").arg(place->x()).arg(place->y())};
    if (output == u"DUMMY0") {
        arguments << QStringLiteral("--primary");
    }
    return xrandr(arguments);
}

bool Desktop::startWeston(std::string& error) {
    for (const char* tool : {"weston", "Xwayland", "weston-screenshooter", "weston-terminal"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            error = std::string(tool) + " is not installed (scripts/deps.sh installs it)";
            return false;
        }
    }
    if (!makeRuntime(::geteuid(), error)) {
        return false;
    }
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
    session_ = Session::Weston;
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
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay_);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!sessionBus_.isEmpty()) {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus_);
    }
    return env;
}

QProcessEnvironment Desktop::sessionEnvironment() const {
    QProcessEnvironment env =
        waylandRuntime_ ? waylandEnvironment() : QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    if (!xauthority_.isEmpty()) {
        env.insert(QStringLiteral("XAUTHORITY"), xauthority_);
    }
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

bool Desktop::makeRuntime(uid_t owner, std::string& error) {
    waylandRuntime_ = std::make_unique<QTemporaryDir>();
    const QByteArray path = waylandRuntime_->path().toLocal8Bit();
    // A compositor insists on a runtime folder that only its user may enter.
    if (!waylandRuntime_->isValid() || ::chmod(path.constData(), 0700) != 0 ||
        (owner != ::geteuid() && ::chown(path.constData(), owner, owner) != 0)) {
        error = "cannot make a runtime folder";
        return false;
    }
    return true;
}

QProcess* Desktop::run(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& env) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(
        QDir(waylandRuntime_->path()).filePath(QFileInfo(program).fileName() + u".log"));
    process->start(program, arguments);
    if (!process->waitForStarted(5000)) {
        return nullptr;
    }
    processes_.push_back(std::move(process));
    return processes_.back().get();
}

namespace {

constexpr unsigned kEscapeKeysym = 0xff1b;

// A compositor and its services keep their settings and data in the session's folder,
// never in the user's own.
QProcessEnvironment privateHome(QProcessEnvironment env, const QString& runtime) {
    env.insert(QStringLiteral("HOME"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(runtime).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(runtime).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(runtime).filePath(QStringLiteral("cache")));
    return env;
}

bool missingTool(const std::vector<const char*>& tools, std::string& error) {
    for (const char* tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            error = std::string(tool) + " is not installed (scripts/deps.sh installs it)";
            return true;
        }
    }
    return false;
}

// A script the compositor starts as its first client, with the session's environment:
// it notes the X display (and its authority file) and lets the tests' user into it.
QString writeSessionScript(const QString& runtime, std::string& error) {
    const passwd* me = ::getpwuid(::geteuid());
    const QString path = QDir(runtime).filePath(QStringLiteral("session.sh"));
    QFile script(path);
    const QByteArray text =
        "#!/bin/sh\n"
        "xhost +si:localuser:" +
        QByteArray(me != nullptr ? me->pw_name : "root") +
        " >/dev/null 2>&1\n"
        "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$0.tmp\" && mv \"$0.tmp\" "
        "\"$0.env\"\n"
        // Stays until the compositor goes: some end the session when their first client ends.
        "exec tail -f /dev/null --pid=$PPID\n";
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size()) {
        error = "cannot write " + path.toStdString();
        return {};
    }
    script.close();
    ::chmod(path.toLocal8Bit().constData(), 0755);
    return path;
}

} // namespace

bool Desktop::openX(std::string& error) {
    const QDir runtime(waylandRuntime_->path());
    const QString noted = runtime.filePath(QStringLiteral("session.sh.env"));
    // mutter and GNOME Shell start no client of ours, but name the display in their log
    // and keep its authority file in the runtime folder.
    const QString log =
        runtime.filePath(session_ == Session::GnomeShell ? QStringLiteral("gnome-shell.log")
                                                         : QStringLiteral("mutter.log"));
    const auto found = [&] {
        if (QFile file(noted); file.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
            display_ = lines.value(0);
            xauthority_ = lines.value(1);
            return true;
        }
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QString text = QString::fromLocal8Bit(file.readAll());
        const QString marker = QStringLiteral("Using public X11 display ");
        const qsizetype at = text.indexOf(marker);
        const QStringList auth = runtime.entryList({QStringLiteral(".mutter-Xwaylandauth.*")},
                                                   QDir::Files | QDir::Hidden);
        if (at < 0 || auth.isEmpty()) {
            return false;
        }
        display_ = text.mid(at + marker.size()).section(u',', 0, 0).trimmed();
        xauthority_ = runtime.filePath(auth.front());
        return true;
    };
    if (!waitUntil(found, 20s)) {
        error = "the compositor started no X display";
        return false;
    }
    XSetErrorHandler(ignoreXErrors);
    // XOpenDisplay finds the authority file only through the environment.
    if (!xauthority_.isEmpty()) {
        qputenv("XAUTHORITY", xauthority_.toLocal8Bit());
    }
    x_ = XOpenDisplay(display_.toLatin1().constData());
    if (x_ == nullptr) {
        error = "cannot connect to XWayland on " + display_.toStdString();
        return false;
    }
    return true;
}

namespace {

// Starts `process` as a dbus-daemon listening in `folder`: a session bus (Debian's session
// configuration, so services start on demand, with the process's environment) or a system
// bus that lets everyone own and call everything. Its log goes to the folder too. The bus
// address, or nothing.
QString startBusDaemon(QProcess& process, bool session, const QString& folder, std::string& error) {
    const QString kind = session ? QStringLiteral("session") : QStringLiteral("system");
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (session) {
        arguments << QStringLiteral("--session")
                  << u"--address=unix:path=" + QDir(folder).filePath(QStringLiteral("bus"));
    } else {
        const QString config = QDir(folder).filePath(QStringLiteral("system.conf"));
        QFile file(config);
        const QByteArray text =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" +
            QDir(folder).filePath(QStringLiteral("system_bus")).toLocal8Bit() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
            "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/></policy></busconfig>\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            error = "cannot write " + config.toStdString();
            return {};
        }
        arguments << u"--config-file=" + config;
    }
    process.setStandardErrorFile(QDir(folder).filePath(u"dbus-" + kind + u".log"));
    process.start(QStringLiteral("dbus-daemon"), arguments);
    if (!process.waitForStarted(5000) || !process.waitForReadyRead(5000)) {
        error = "dbus-daemon did not start";
        return {};
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

} // namespace

bool Desktop::startBus(const QString& kind, std::string& error) {
    auto bus = std::make_unique<QProcess>();
    // Services it starts (dconf, say) keep their files in the session's folders.
    bus->setProcessEnvironment(
        privateHome(QProcessEnvironment::systemEnvironment(), waylandRuntime_->path()));
    const QString address =
        startBusDaemon(*bus, kind == u"session", waylandRuntime_->path(), error);
    if (address.isEmpty()) {
        return false;
    }
    processes_.push_back(std::move(bus));
    if (kind == u"session") {
        sessionBus_ = address;
        // The connection's name is its address: one per desktop.
        if (!QDBusConnection::connectToBus(address, address).isConnected()) {
            error = "cannot connect to the session bus";
            return false;
        }
    } else {
        systemBus_ = address;
    }
    return true;
}

bool Desktop::startSway(std::string& error, int outputs) {
    if (missingTool({"sway", "swaymsg", "grim", "Xwayland", "xhost"}, error)) {
        return false;
    }
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (!makeRuntime(root ? kNobody : ::geteuid(), error)) {
        return false;
    }
    const QString runtime = waylandRuntime_->path();
    const QString script = writeSessionScript(runtime, error);
    if (script.isEmpty()) {
        return false;
    }
    // No borders or title bars: a window's content fills its tile.
    QByteArray text = "default_border none\ndefault_floating_border none\nxwayland enable\n";
    for (int i = 1; i <= outputs; ++i) {
        text += QStringLiteral("output HEADLESS-%1 resolution %2x%3 position %4 0\n")
                    .arg(i)
                    .arg(kWidth)
                    .arg(kHeight)
                    .arg((i - 1) * kWidth)
                    .toLatin1();
    }
    text += "exec " + script.toLocal8Bit() + "\n";
    const QString config = QDir(runtime).filePath(QStringLiteral("sway.config"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            error = "cannot write " + config.toStdString();
            return false;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SWAYSOCK"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), runtime);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    const QStringList sway{QStringLiteral("sway"), QStringLiteral("-c"), config};
    const bool started =
        root ? run(QStringLiteral("setpriv"),
                   QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")} +
                       sway,
                   env) != nullptr
             : run(sway.front(), sway.mid(1), env) != nullptr;
    if (!started) {
        error = "sway did not start";
        return false;
    }
    session_ = Session::Sway;
    // sway names its socket itself, the first free wayland-N.
    const auto socketNamed = [&] {
        const QStringList found =
            QDir(runtime).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString& name : found) {
            if (!name.endsWith(u".lock")) {
                waylandDisplay_ = QDir(runtime).filePath(name);
                return true;
            }
        }
        return false;
    };
    if (!waitUntil(socketNamed, 15s)) {
        error = "sway made no Wayland socket";
        return false;
    }
    for (int i = 2; i <= outputs; ++i) {
        if (!swaymsg({QStringLiteral("create_output")})) {
            error = "swaymsg create_output failed";
            return false;
        }
    }
    layoutWidth_ = kWidth * outputs;
    if (!openX(error)) {
        return false;
    }
    pointer_ = std::make_unique<WaylandPointer>();
    return pointer_->connect(waylandDisplay_, layoutWidth_, kHeight, error);
}

bool Desktop::swaymsg(const QStringList& arguments, QByteArray* out) {
    if (session_ != Session::Sway) {
        return false;
    }
    const QStringList sockets =
        QDir(waylandRuntime_->path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (sockets.isEmpty()) {
        return false;
    }
    QProcess msg;
    QProcessEnvironment env = waylandEnvironment();
    env.insert(QStringLiteral("SWAYSOCK"), QDir(waylandRuntime_->path()).filePath(sockets.front()));
    msg.setProcessEnvironment(env);
    msg.start(QStringLiteral("swaymsg"), arguments);
    if (!msg.waitForFinished(10000) || msg.exitCode() != 0) {
        return false;
    }
    if (out != nullptr) {
        *out = msg.readAllStandardOutput();
    }
    return true;
}

bool Desktop::startKwin(std::string& error) {
    if (missingTool({"kwin_wayland", "Xwayland", "xhost", "dbus-daemon"}, error) ||
        !makeRuntime(::geteuid(), error) || !startBus(QStringLiteral("session"), error)) {
        return false;
    }
    const QString runtime = waylandRuntime_->path();
    const QString script = writeSessionScript(runtime, error);
    if (script.isEmpty()) {
        return false;
    }
    // Debian's kwin_wayland carries a file capability, which a sandbox without it refuses
    // to run; a copy carries none.
    const QString kwin = QDir(runtime).filePath(QStringLiteral("kwin_wayland"));
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), kwin)) {
        error = "cannot copy kwin_wayland";
        return false;
    }
    QProcessEnvironment env = privateHome(waylandEnvironment(), runtime);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Lets the tests' own clients click (fake input) and take pictures (ScreenShot2).
    env.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    env.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    if (run(kwin,
            {QStringLiteral("--virtual"), QStringLiteral("--xwayland"),
             QStringLiteral("--width=%1").arg(kWidth), QStringLiteral("--height=%1").arg(kHeight),
             QStringLiteral("--socket=wayland-e2e"), QStringLiteral("--no-lockscreen"),
             QStringLiteral("--no-global-shortcuts"), script},
            env) == nullptr) {
        error = "kwin_wayland did not start";
        return false;
    }
    session_ = Session::Kwin;
    waylandDisplay_ = QDir(runtime).filePath(QStringLiteral("wayland-e2e"));
    if (!openX(error)) {
        return false;
    }
    pointer_ = std::make_unique<WaylandPointer>();
    return pointer_->connect(waylandDisplay_, kWidth, kHeight, error);
}

bool Desktop::startMutter(std::string& error) {
    return startGnome(QStringLiteral("mutter"), error);
}

bool Desktop::startGnomeShell(std::string& error) {
    return startGnome(QStringLiteral("gnome-shell"), error);
}

bool Desktop::startGnome(const QString& program, std::string& error) {
    const bool shell = program == u"gnome-shell";
    if (missingTool({shell ? "gnome-shell" : "mutter", "Xwayland", "xhost", "dbus-daemon",
                     "pipewire", "wireplumber", "gst-launch-1.0"},
                    error) ||
        !makeRuntime(::geteuid(), error) || !startBus(QStringLiteral("session"), error) ||
        (shell && !startBus(QStringLiteral("system"), error))) {
        return false;
    }
    const QString runtime = waylandRuntime_->path();
    QProcessEnvironment env = privateHome(waylandEnvironment(), runtime);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (shell) {
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus_);
        // No notification banners across the top of the screen (the one for a session as
        // root stays for seconds).
        QProcess settings;
        settings.setProcessEnvironment(env);
        settings.start(QStringLiteral("gsettings"),
                       {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.notifications"),
                        QStringLiteral("show-banners"), QStringLiteral("false")});
        settings.waitForFinished(10000);
    }
    // The screen cast goes through PipeWire, which finds its session manager on the bus.
    if (run(QStringLiteral("pipewire"), {}, env) == nullptr ||
        !waitUntil(
            [&] { return QFile::exists(QDir(runtime).filePath(QStringLiteral("pipewire-0"))); },
            10s) ||
        run(QStringLiteral("wireplumber"), {}, env) == nullptr) {
        error = "pipewire did not start";
        return false;
    }
    if (run(program,
            {QStringLiteral("--headless"), QStringLiteral("--wayland"),
             QStringLiteral("--virtual-monitor"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight),
             QStringLiteral("--wayland-display"), QStringLiteral("wayland-e2e")},
            env) == nullptr) {
        error = program.toStdString() + " did not start";
        return false;
    }
    session_ = shell ? Session::GnomeShell : Session::Mutter;
    waylandDisplay_ = QDir(runtime).filePath(QStringLiteral("wayland-e2e"));
    if (!openX(error)) {
        return false;
    }
    remote_ = std::make_unique<MutterRemote>();
    if (!remote_->start(QDBusConnection(sessionBus_), QStringLiteral("Meta-0"),
                        waylandEnvironment(), error)) {
        return false;
    }
    if (shell) {
        // GNOME Shell starts in its overview, as after a login; Escape leaves it for the
        // desktop.
        QDBusInterface shellBus(QStringLiteral("org.gnome.Shell"),
                                QStringLiteral("/org/gnome/Shell"),
                                QStringLiteral("org.gnome.Shell"), QDBusConnection(sessionBus_));
        const auto overview = [&] { return shellBus.property("OverviewActive").toBool(); };
        waitUntil(overview, 5s);
        if (!remote_->key(kEscapeKeysym) || !waitUntil([&] { return !overview(); }, 5s)) {
            error = "GNOME Shell stays in its overview";
            return false;
        }
    }
    return true;
}

bool Desktop::pointerClick(int x, int y) {
    if (pointer_) {
        return pointer_->click(x, y);
    }
    return remote_ && remote_->click(x, y);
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
    pointer_.reset();
    remote_.reset();
    if (!sessionBus_.isEmpty()) {
        QDBusConnection::disconnectFromBus(sessionBus_);
    }
    sessionBus_.clear();
    systemBus_.clear();
    waylandRuntime_.reset();
    waylandDisplay_.clear();
    xauthority_.clear();
    session_ = Session::X11;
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
    switch (session_) {
    case Session::X11:
    case Session::Weston:
        break;
    case Session::Sway: {
        QProcess grim;
        grim.setProcessEnvironment(waylandEnvironment());
        grim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        grim.start(QStringLiteral("grim"), {path});
        return grim.waitForFinished(20000) && grim.exitCode() == 0;
    }
    case Session::Kwin: {
        const QImage shot = kwinScreenshot(QDBusConnection(sessionBus_), layoutWidth_, kHeight);
        return !shot.isNull() && shot.save(path);
    }
    case Session::Mutter:
    case Session::GnomeShell: {
        const QImage shot = remote_ ? remote_->screenshot() : QImage();
        return !shot.isNull() && shot.save(path);
    }
    }
    if (session_ == Session::Weston) {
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

NativeWindow::NativeWindow(const Desktop& desktop, Mode mode, const QString& colour) {
    QProcessEnvironment env = desktop.sessionEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Content only: a title bar of Qt's own would take the clicks at the top.
    env.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(
        QStringLiteral(LUMATAP_E2E_WINDOW),
        {mode == Mode::Fullscreen ? QStringLiteral("--fullscreen") : QStringLiteral("--maximized"),
         QStringLiteral("--colour"), colour});
    process_.waitForStarted(5000);
}

NativeWindow::~NativeWindow() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

std::optional<QString> NativeWindow::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!process_.canReadLine()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || process_.state() != QProcess::Running ||
            !process_.waitForReadyRead(static_cast<int>(left.count()))) {
            return std::nullopt;
        }
    }
    return QString::fromLocal8Bit(process_.readLine()).trimmed();
}

std::optional<QStringList> NativeWindow::nextReport(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const std::optional<QString> line = readLine(left);
    if (!line) {
        return std::nullopt;
    }
    QStringList words = line->split(u' ');
    if (words.size() != 3) {
        return QStringList{};
    }
    if (words[0] == u"shown") {
        shown_ = QSize(words[1].toInt(), words[2].toInt());
    }
    return words;
}

std::optional<QSize> NativeWindow::waitShown(QSize minimum, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (shown_.width() < minimum.width() || shown_.height() < minimum.height()) {
        if (!nextReport(deadline)) {
            return std::nullopt;
        }
    }
    return shown_;
}

std::optional<QPoint> NativeWindow::waitForPress(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (const std::optional<QStringList> words = nextReport(deadline)) {
        if (!words->isEmpty() && words->front() == u"press") {
            return QPoint(words->at(1).toInt(), words->at(2).toInt());
        }
    }
    return std::nullopt;
}

double processorSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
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

namespace {
void sendToWindowManager(Display* x, unsigned long window, const char* message,
                         std::array<long, 5> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(x, message, False);
    ev.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) {
        ev.xclient.data.l[i] = data[i];
    }
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
    XSync(x, False);
}
} // namespace

void ClientWindow::setFullscreen(bool on) {
    // Source 1: an application's own request.
    sendToWindowManager(x_, id_, "_NET_WM_STATE",
                        {on ? 1 : 0,
                         static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False)), 0,
                         1, 0});
}

void ClientWindow::activate() {
    // Source 2: a pager or taskbar, which window managers obey without focus stealing rules.
    sendToWindowManager(x_, id_, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0, 0});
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
        const QString xauthority =
            desktop_.sessionEnvironment().value(QStringLiteral("XAUTHORITY"));
        if (!xauthority.isEmpty()) {
            env.insert(QStringLiteral("XAUTHORITY"), xauthority);
        }
    }
    // Never the buses of the session the tests run in: its lock screen or its focus would
    // pause the program or hide its keys. A test hands it buses of its own.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/lumatap-e2e/system_bus_socket"));
    env.insert(extraEnv_);
    return env;
}

bool Program::start(std::string& error) {
    process_.setProcessEnvironment(environment());
    process_.setProcessChannelMode(captureOutput_ || !outputFile_.isEmpty()
                                       ? QProcess::MergedChannels
                                       : QProcess::ForwardedChannels);
    if (!outputFile_.isEmpty()) {
        process_.setStandardOutputFile(outputFile_);
    }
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

bool SoundServer::start(std::string& error, bool suspendOnIdle) {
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
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--daemonize=no"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--disallow-exit"),
                          QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--log-level=error"),
                          QStringLiteral("--load=module-native-protocol-unix"),
                          QStringLiteral("--load=module-null-sink sink_name=test")};
    if (suspendOnIdle) {
        arguments << QStringLiteral("--load=module-suspend-on-idle");
    }
    process_.start(QStringLiteral("pulseaudio"), arguments);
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

namespace {
// Starts a client (pactl, parec) of the sound server at `address`.
void startSoundClient(QProcess& process, const QString& address, const QString& program,
                      const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
}

// What pactl prints; empty when it fails.
QByteArray pactl(const QString& address, const QStringList& arguments) {
    QProcess pactl;
    startSoundClient(pactl, address, QStringLiteral("pactl"), arguments);
    return pactl.waitForFinished(5000) ? pactl.readAllStandardOutput() : QByteArray();
}
} // namespace

void SinkRecorder::start() {
    parec_.setStandardOutputFile(dir_.filePath(QStringLiteral("sink.raw")));
    startSoundClient(parec_, pulseServer_, QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("test.monitor"),
                      QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"),
                      QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=10")});
    parec_.waitForStarted(5000);
    // The first moments of a recording are not reliable; give it a second.
    QThread::msleep(1000);
    take();
}

std::vector<float> SinkRecorder::take() {
    QFile file(dir_.filePath(QStringLiteral("sink.raw")));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(read_)) {
        return {};
    }
    const qint64 whole = (file.size() - read_) / qint64{sizeof(float)} * qint64{sizeof(float)};
    const QByteArray raw = file.read(whole);
    read_ += raw.size();
    std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
    if (!samples.empty()) {
        std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    }
    return samples;
}

std::vector<float> SinkRecorder::stop() {
    QThread::msleep(200); // what is on its way
    parec_.terminate();
    parec_.waitForFinished(3000);
    return take();
}

bool streamPlaying(const QString& pulseServer) {
    return !pactl(pulseServer,
                  {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                .trimmed()
                .isEmpty();
}

float peak(const std::vector<float>& samples) {
    float p = 0;
    for (float s : samples) {
        p = std::max(p, std::fabs(s));
    }
    return p;
}

BusDaemon::~BusDaemon() {
    process_.terminate();
    process_.waitForFinished(3000);
}

bool BusDaemon::start(Kind kind, const QString& display, std::string& error) {
    if (!dir_.isValid()) {
        error = "no temporary folder";
        return false;
    }
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // What services started on demand see.
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    process_.setProcessEnvironment(env);
    address_ = startBusDaemon(process_, kind == Kind::Session, dir_.path(), error);
    return !address_.isEmpty();
}

QString SoundServer::sinkState() const {
    // index, name, driver, format, state
    const QByteArray sinks =
        pactl(address_, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    for (const QByteArray& line : sinks.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 5 && fields[1] == "test") {
            return QString::fromLatin1(fields[4].trimmed());
        }
    }
    return {};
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
