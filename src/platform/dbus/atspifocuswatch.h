#pragma once

#include "platform/dbus/busthread.h"
#include "platform/dbus/focustracker.h"
#include "platform/passwordfocus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <memory>

namespace lumatap::platform::dbus {

// Follows the focus through the accessibility bus (AT-SPI2), spoken to directly over
// QtDBus: per focus change one signal in and one asynchronous GetRole call out, on a
// thread of its own. No other program's accessibility tree is read or cached.
class AtspiFocusWatch final : public PasswordFocusWatch {
public:
    ~AtspiFocusWatch() override;
    void start(Sink sink) override;

private:
    std::unique_ptr<BusThread> thread_;
};

// The part that runs on the watch's thread.
class AtspiFocusWorker : public QObject {
    Q_OBJECT
public:
    explicit AtspiFocusWorker(PasswordFocusWatch::Sink sink);
    ~AtspiFocusWorker() override;

    // Finds the accessibility bus, listens to focus changes and asks the registry to have
    // programs send them. Without a bus, does nothing.
    void begin();

private Q_SLOTS:
    void stateChanged(const QDBusMessage& message);
    void windowDeactivated(const QDBusMessage& message);
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    QString busAddress();
    void askRole(const FocusTracker::Object& object, std::uint64_t ticket);

    FocusTracker tracker_;
    std::unique_ptr<QDBusConnection> bus_;
};

} // namespace lumatap::platform::dbus
