#include "platform/dbus/sessionlockwatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace lumatap::platform::dbus {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLockedHint = QStringLiteral("LockedHint");
const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
constexpr int kCallTimeoutMs = 5000;

// Sends `call` and hands its reply (or error) to `done` on the calling thread.
template <typename Done>
void callThen(QDBusConnection bus, const QDBusMessage& call, QObject* context, Done done) {
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, context,
                     [done](QDBusPendingCallWatcher* finished) {
                         done(finished->reply());
                         finished->deleteLater();
                     });
}

} // namespace

DbusSessionLockWatch::~DbusSessionLockWatch() = default;

void DbusSessionLockWatch::start(Sink sink) {
    thread_ = startBusWorker<SessionLockWorker>(std::move(sink));
}

SessionLockWorker::SessionLockWorker(SessionLockWatch::Sink sink)
    : sink_(std::move(sink)) {}

void SessionLockWorker::begin() {
    if (QDBusConnection::systemBus().isConnected()) {
        findSession(true);
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        return;
    }
    // Any path: KDE sends from /ScreenSaver as well as /org/freedesktop/ScreenSaver.
    session.connect(kFreedesktopSaver, QString(), kFreedesktopSaver,
                    QStringLiteral("ActiveChanged"), this, SLOT(freedesktopActive(bool)));
    session.connect(kGnomeSaver, QString(), kGnomeSaver, QStringLiteral("ActiveChanged"), this,
                    SLOT(gnomeActive(bool)));
    askActive(kFreedesktopSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), Freedesktop);
    askActive(kGnomeSaver, QStringLiteral("/org/gnome/ScreenSaver"), Gnome);
}

void SessionLockWorker::findSession(bool byPid) {
    // This process's session; a program started outside one (by a user service, say) takes
    // the session logind picks for the user's display.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogin, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"),
        byPid ? QStringLiteral("GetSessionByPID") : QStringLiteral("GetSession"));
    if (byPid) {
        call << static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    } else {
        call << QStringLiteral("auto");
    }
    callThen(QDBusConnection::systemBus(), call, this, [this, byPid](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            watchSession(qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()));
        } else if (byPid) {
            findSession(false);
        }
    });
}

void SessionLockWorker::watchSession(const QDBusObjectPath& session) {
    if (session.path().isEmpty()) {
        return;
    }
    sessionPath_ = session.path();
    QDBusConnection bus = QDBusConnection::systemBus();
    // Listening first, then asking: no change falls between the two.
    bus.connect(kLogin, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(sessionPropertiesChanged(QDBusMessage)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin, sessionPath_, kProperties, QStringLiteral("Get"));
    call << kLoginSession << kLockedHint;
    callThen(bus, call, this, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariant value =
                qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
            if (value.typeId() == QMetaType::Bool) {
                report(Logind, value.toBool());
            }
        }
    });
}

void SessionLockWorker::sessionPropertiesChanged(const QDBusMessage& message) {
    // (interface, changed members, members that changed without their value)
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || args.at(0).toString() != kLoginSession) {
        return;
    }
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    if (const auto it = changed.constFind(kLockedHint);
        it != changed.constEnd() && it->typeId() == QMetaType::Bool) {
        report(Logind, it->toBool());
    }
}

void SessionLockWorker::freedesktopActive(bool active) {
    report(Freedesktop, active);
}

void SessionLockWorker::gnomeActive(bool active) {
    report(Gnome, active);
}

void SessionLockWorker::askActive(const QString& service, const QString& path, Source source) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
    call.setAutoStartService(false); // asked, never started: a desktop has one or it has none
    callThen(QDBusConnection::sessionBus(), call, this, [this, source](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
            reply.arguments().constFirst().typeId() == QMetaType::Bool) {
            report(source, reply.arguments().constFirst().toBool());
        }
    });
}

void SessionLockWorker::report(Source source, bool locked) {
    said_[source] = locked;
    const bool now = said_[Logind] || said_[Freedesktop] || said_[Gnome];
    if (locked_ != now) {
        locked_ = now;
        if (sink_) {
            sink_(now);
        }
    }
}

} // namespace lumatap::platform::dbus
