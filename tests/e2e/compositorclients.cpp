#include "compositorclients.h"

#include "fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <wayland-client.h>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace e2e {

namespace {

std::uint32_t nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<std::uint32_t>(clock.elapsed());
}

} // namespace

WaylandPointer::~WaylandPointer() {
    if (pointer_ != nullptr) {
        zwlr_virtual_pointer_v1_destroy(pointer_);
    }
    if (manager_ != nullptr) {
        zwlr_virtual_pointer_manager_v1_destroy(manager_);
    }
    if (fake_ != nullptr) {
        org_kde_kwin_fake_input_destroy(fake_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    if (display_ != nullptr) {
        wl_display_disconnect(display_);
    }
}

void WaylandPointer::global(void* data, wl_registry* registry, std::uint32_t name,
                            const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandPointer*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
        self->seat_ =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        self->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
               version >= 3) {
        self->fake_ = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
    }
}

bool WaylandPointer::connect(const QString& socket, int width, int height, std::string& error) {
    width_ = width;
    height_ = height;
    display_ = wl_display_connect(socket.toLocal8Bit().constData());
    if (display_ == nullptr) {
        error = "cannot connect to " + socket.toStdString();
        return false;
    }
    static const wl_registry_listener listener = {
        .global = &WaylandPointer::global,
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    wl_display_roundtrip(display_);
    if (manager_ != nullptr && seat_ != nullptr) {
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, seat_);
    } else if (fake_ != nullptr) {
        org_kde_kwin_fake_input_authenticate(fake_, "lumatap-e2e", "end-to-end tests");
    } else {
        error = "the compositor offers no virtual pointer";
        return false;
    }
    // The seat gains its pointer now; clients see it appear before the first click.
    wl_display_roundtrip(display_);
    QThread::msleep(200);
    return true;
}

bool WaylandPointer::click(int x, int y) {
    const auto sync = [this] { return wl_display_roundtrip(display_) >= 0; };
    if (pointer_ != nullptr) {
        zwlr_virtual_pointer_v1_motion_absolute(
            pointer_, nowMs(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
            static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
        zwlr_virtual_pointer_v1_frame(pointer_);
    } else {
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(x),
                                                        wl_fixed_from_int(y));
    }
    if (!sync()) {
        return false;
    }
    QThread::msleep(50);
    for (const auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
        if (pointer_ != nullptr) {
            zwlr_virtual_pointer_v1_button(pointer_, nowMs(), BTN_LEFT, state);
            zwlr_virtual_pointer_v1_frame(pointer_);
        } else {
            org_kde_kwin_fake_input_button(fake_, BTN_LEFT, state);
        }
        if (!sync()) {
            return false;
        }
        QThread::msleep(30);
    }
    return true;
}

QImage kwinScreenshot(const QDBusConnection& bus, int width, int height) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    // KWin writes the pixels after it replies; read them meanwhile so the pipe never fills.
    QByteArray data;
    std::thread reader([&data, fd = fds[0]] {
        char buf[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof(buf))) > 0) {
            data.append(buf, static_cast<qsizetype>(n));
        }
        ::close(fd);
    });
    QDBusInterface shot(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                        QStringLiteral("org.kde.KWin.ScreenShot2"), bus);
    const QDBusReply<QVariantMap> reply = shot.call(
        QStringLiteral("CaptureArea"), 0, 0, static_cast<uint>(width), static_cast<uint>(height),
        QVariantMap{}, QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
    ::close(fds[1]);
    reader.join();
    if (!reply.isValid()) {
        return {};
    }
    const QVariantMap r = reply.value();
    const int w = r.value(QStringLiteral("width")).toInt();
    const int h = r.value(QStringLiteral("height")).toInt();
    const int stride = r.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(r.value(QStringLiteral("format")).toInt());
    if (w <= 0 || h <= 0 || data.size() < static_cast<qsizetype>(stride) * h) {
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(data.constData()), w, h, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

namespace {

// Catches the screen cast's PipeWire node, announced by a signal once the session starts.
class StreamAdded : public QObject {
    Q_OBJECT
public:
    unsigned node = 0;
public Q_SLOTS:
    void added(uint id) { node = id; }
};

const QString kMutter = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kCast = QStringLiteral("org.gnome.Mutter.ScreenCast");

} // namespace

MutterRemote::~MutterRemote() {
    if (!remoteSession_.isEmpty()) {
        QDBusInterface(kMutter, remoteSession_, kMutter + u".Session", bus_)
            .call(QStringLiteral("Stop"));
    }
}

bool MutterRemote::start(const QDBusConnection& bus, const QString& connector,
                         const QProcessEnvironment& environment, std::string& error) {
    bus_ = bus;
    environment_ = environment;
    const QDBusReply<QDBusObjectPath> remote =
        QDBusInterface(kMutter, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kMutter, bus_)
            .call(QStringLiteral("CreateSession"));
    if (!remote.isValid()) {
        error = "RemoteDesktop.CreateSession: " + remote.error().message().toStdString();
        return false;
    }
    remoteSession_ = remote.value().path();
    QDBusInterface session(kMutter, remoteSession_, kMutter + u".Session", bus_);
    const QString id = session.property("SessionId").toString();
    const QDBusReply<QDBusObjectPath> cast =
        QDBusInterface(kCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kCast, bus_)
            .call(QStringLiteral("CreateSession"),
                  QVariantMap{{QStringLiteral("remote-desktop-session-id"), id}});
    if (!cast.isValid()) {
        error = "ScreenCast.CreateSession: " + cast.error().message().toStdString();
        return false;
    }
    castSession_ = cast.value().path();
    const QDBusReply<QDBusObjectPath> stream =
        QDBusInterface(kCast, castSession_, kCast + u".Session", bus_)
            .call(QStringLiteral("RecordMonitor"), connector, QVariantMap{});
    if (!stream.isValid()) {
        error = "ScreenCast.RecordMonitor: " + stream.error().message().toStdString();
        return false;
    }
    stream_ = stream.value().path();
    StreamAdded added;
    bus_.connect(kCast, stream_, kCast + u".Stream", QStringLiteral("PipeWireStreamAdded"), &added,
                 SLOT(added(uint)));
    const QDBusMessage started = session.call(QStringLiteral("Start"));
    if (started.type() == QDBusMessage::ErrorMessage) {
        error = "RemoteDesktop.Session.Start: " + started.errorMessage().toStdString();
        return false;
    }
    QElapsedTimer wait;
    wait.start();
    while (added.node == 0 && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    node_ = added.node;
    if (node_ == 0) {
        error = "the screen cast announced no PipeWire stream";
        return false;
    }
    return true;
}

bool MutterRemote::click(int x, int y) {
    QDBusInterface session(kMutter, remoteSession_, kMutter + u".Session", bus_);
    const auto ok = [](const QDBusMessage& m) { return m.type() != QDBusMessage::ErrorMessage; };
    if (!ok(session.call(QStringLiteral("NotifyPointerMotionAbsolute"), stream_,
                         static_cast<double>(x), static_cast<double>(y)))) {
        return false;
    }
    QThread::msleep(50);
    for (const bool pressed : {true, false}) {
        if (!ok(session.call(QStringLiteral("NotifyPointerButton"), BTN_LEFT, pressed))) {
            return false;
        }
        QThread::msleep(30);
    }
    return true;
}

bool MutterRemote::key(unsigned keysym) {
    QDBusInterface session(kMutter, remoteSession_, kMutter + u".Session", bus_);
    for (const bool pressed : {true, false}) {
        if (session.call(QStringLiteral("NotifyKeyboardKeysym"), keysym, pressed).type() ==
            QDBusMessage::ErrorMessage) {
            return false;
        }
        QThread::msleep(30);
    }
    return true;
}

QImage MutterRemote::screenshot() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    QProcess gst;
    gst.setProcessEnvironment(environment_);
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gst.setStandardOutputFile(QProcess::nullDevice());
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("pipewiresrc"),
               QStringLiteral("path=%1").arg(node_), QStringLiteral("num-buffers=1"),
               QStringLiteral("!"), QStringLiteral("videoconvert"), QStringLiteral("!"),
               QStringLiteral("pngenc"), QStringLiteral("!"), QStringLiteral("filesink"),
               u"location=" + path});
    if (!gst.waitForFinished(20000)) {
        gst.kill();
        gst.waitForFinished(2000);
        return {};
    }
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

} // namespace e2e

#include "compositorclients.moc"
