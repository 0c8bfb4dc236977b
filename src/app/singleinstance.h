#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

namespace lumatap::app {

// One running instance per user and application identifier.
//
// The first instance holds a lock file and listens on a local socket, both in the
// user's runtime directory (owner-only; on Windows %LOCALAPPDATA%\Lumatap and a named
// pipe only the user may open). A later launch fails to take the lock, asks
// the running instance over the socket to come forward, and exits. A lock left by a
// crashed process is recognised as stale (its owner is gone) and taken over, and a
// leftover socket is removed before listening.
//
// A lock file that names no process to check (empty, unreadable, written on another host)
// is judged by the instance itself: when nobody answers on the socket and no process holds
// the file, the launch takes the lock over. A file that is still being written (empty or
// partial and younger than a second) may belong to an instance that is just starting and
// is given that second first.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `directory` holds the lock and socket; empty means the user's runtime directory.
    explicit SingleInstance(const QString& identifier, const QString& directory = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, Secondary };

    // Decides the role. As primary, starts listening; as secondary, does nothing else.
    // Returns at once, except for a lock that is still being written (at most a second).
    Role claim();

    // Secondary only: asks the running instance to show itself (on Windows letting it take
    // the foreground, which only this launch may give), waiting at most `timeout` in all.
    // Returns whether the running instance confirmed.
    bool handOver(std::chrono::milliseconds timeout);

    QString socketPath() const { return socketPath_; }

Q_SIGNALS:
    // Primary: another launch asked this instance to come forward.
    void activationRequested();

private:
    void onNewConnection();
    bool someoneAnswers() const;
    bool mayStillBeWritten() const;

    QString socketPath_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace lumatap::app
