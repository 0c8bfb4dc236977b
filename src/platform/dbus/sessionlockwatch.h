#pragma once

#include "platform/dbus/busthread.h"
#include "platform/sessionlock.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

#include <memory>
#include <optional>

namespace lumatap::platform::dbus {

// The session's lock state from two sources, either of which may be missing: logind's
// LockedHint on the system bus (the session of this process, set by the desktop's
// locker), and the screen saver's ActiveChanged on the session bus where the desktop
// offers one (org.freedesktop.ScreenSaver, or GNOME's own). Locked while either says so.
// Signals count only from the owners of those names.
class DbusSessionLockWatch final : public SessionLockWatch {
public:
    ~DbusSessionLockWatch() override;
    void start(Sink sink) override;

private:
    std::unique_ptr<BusThread> thread_;
};

// The part that runs on the watch's thread.
class SessionLockWorker : public QObject {
    Q_OBJECT
public:
    explicit SessionLockWorker(SessionLockWatch::Sink sink);

    void begin();

private Q_SLOTS:
    void sessionPropertiesChanged(const QDBusMessage& message);
    void freedesktopActive(bool active);
    void gnomeActive(bool active);

private:
    enum Source { Logind, Freedesktop, Gnome, kSources };

    void findSession(bool byPid);
    void watchSession(const QDBusObjectPath& session);
    void askActive(const QString& service, const QString& path, Source source);
    void report(Source source, bool locked);

    SessionLockWatch::Sink sink_;
    bool said_[kSources] = {};
    std::optional<bool> locked_;
    QString sessionPath_;
};

} // namespace lumatap::platform::dbus
