#include "platform/dbus/atspifocuswatch.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace lumatap::platform::dbus {

namespace {

const QString kConnectionName = QStringLiteral("lumatap-a11y");
const QString kEventObject = QStringLiteral("org.a11y.atspi.Event.Object");
const QString kEventWindow = QStringLiteral("org.a11y.atspi.Event.Window");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
// Asking for the bus may start the accessibility services; later calls go to programs.
constexpr int kAddressTimeoutMs = 5000;
constexpr int kRoleTimeoutMs = 1000;

} // namespace

AtspiFocusWatch::~AtspiFocusWatch() = default;

void AtspiFocusWatch::start(Sink sink) {
    thread_ = startBusWorker<AtspiFocusWorker>(std::move(sink));
}

AtspiFocusWorker::AtspiFocusWorker(PasswordFocusWatch::Sink sink)
    : tracker_([sink = std::move(sink)](bool password) {
        if (sink) {
            sink(password);
        }
    }) {}

AtspiFocusWorker::~AtspiFocusWorker() {
    if (bus_) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(kConnectionName);
    }
}

QString AtspiFocusWorker::busAddress() {
    // As every accessibility client looks for it: the variable first, then the session bus.
    if (const QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS"); !address.isEmpty()) {
        return address;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        return {};
    }
    const QDBusMessage reply =
        session.call(QDBusMessage::createMethodCall(
                         QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                         QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                     QDBus::Block, kAddressTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().toString();
}

void AtspiFocusWorker::begin() {
    const QString address = busAddress();
    if (address.isEmpty()) {
        return;
    }
    bus_ =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kConnectionName));
    if (!bus_->isConnected()) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(kConnectionName);
        return;
    }
    // The bus filters on the detail, so other state changes (which a screen reader asks
    // for) never reach this thread.
    bus_->connect(QString(), QString(), kEventObject, QStringLiteral("StateChanged"),
                  {QStringLiteral("focused")}, QString(), this, SLOT(stateChanged(QDBusMessage)));
    bus_->connect(QString(), QString(), kEventWindow, QStringLiteral("Deactivate"), this,
                  SLOT(windowDeactivated(QDBusMessage)));
    bus_->connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString, QString, QString)));
    // Programs send only the events some listener has registered for.
    for (const char* event : {"object:state-changed:focused", "window:deactivate"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        call << QString::fromLatin1(event) << QStringList() << QString();
        bus_->asyncCall(call);
    }
}

void AtspiFocusWorker::stateChanged(const QDBusMessage& message) {
    // Arguments: the state's name, 1 when it is set and 0 when cleared, then details.
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || args.at(0).toString() != u"focused") {
        return;
    }
    const FocusTracker::Object object{message.service(), message.path()};
    if (args.at(1).toInt() != 0) {
        askRole(object, tracker_.focused(object));
    } else {
        tracker_.unfocused(object);
    }
}

void AtspiFocusWorker::windowDeactivated(const QDBusMessage& message) {
    tracker_.windowDeactivated(message.service());
}

void AtspiFocusWorker::nameOwnerChanged(const QString& name, const QString& oldOwner,
                                        const QString& newOwner) {
    if (!oldOwner.isEmpty() && newOwner.isEmpty()) {
        tracker_.appGone(name);
    }
}

void AtspiFocusWorker::askRole(const FocusTracker::Object& object, std::uint64_t ticket) {
    const QDBusMessage call = QDBusMessage::createMethodCall(object.app, object.path, kAccessible,
                                                             QStringLiteral("GetRole"));
    auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(call, kRoleTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, ticket](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<std::uint32_t> reply = *done;
                tracker_.roleAnswered(ticket, reply.isValid() ? std::optional(reply.value())
                                                              : std::nullopt);
                done->deleteLater();
            });
}

} // namespace lumatap::platform::dbus
