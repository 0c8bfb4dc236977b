#include "app/singleinstance.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumatap::app {

namespace {

constexpr QByteArrayView kShowRequest = "show\n";
constexpr QByteArrayView kAck = "ok\n";

// An instance creates its lock file first and writes its pid, name and host into it a
// moment later; a file without them is given this long before it counts as abandoned.
constexpr std::chrono::milliseconds kLockWriteGrace{1000};
constexpr std::chrono::milliseconds kClaimPoll{50};

QString runtimeDirectory(const QString& requested) {
    if (!requested.isEmpty()) {
        return requested;
    }
#ifdef Q_OS_WIN
    // Windows has no runtime folder; the program's own folder in the user's local
    // application data (%LOCALAPPDATA%\Lumatap) is private to the user and is not swept
    // like the temporary folder.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dir.isEmpty()) {
        dir += QStringLiteral("/Lumatap");
        QDir().mkpath(dir);
    }
#else
    // XDG_RUNTIME_DIR, or a private 0700 fallback Qt creates.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    return dir;
}

// Windows lets only the program the user is busy with bring a window to the front, so the
// settings window of the running instance would merely flash in the taskbar. This launch
// is that program, and lends the right to the instance at the other end of the socket.
void lendForeground(const QLocalSocket& socket) {
#ifdef Q_OS_WIN
    ULONG server = 0;
    if (GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(socket.socketDescriptor()), &server)) {
        AllowSetForegroundWindow(server);
    }
#else
    (void)socket;
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString& identifier, const QString& directory, QObject* parent)
    : QObject(parent)
    , socketPath_(QDir(runtimeDirectory(directory)).filePath(identifier + u".sock"))
    , lock_(QDir(runtimeDirectory(directory)).filePath(identifier + u".lock")) {
    // Only a dead owner makes the lock stale, never its age.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

SingleInstance::Role SingleInstance::claim() {
    // Bounds the wait for a lock file whose clock runs a little ahead of ours.
    const QDeadlineTimer patience(2 * kLockWriteGrace);
    while (!lock_.tryLock(0)) {
        // QLockFile has already taken over a lock whose process is gone. What is left either
        // belongs to a running instance or names nobody it could check.
        if (lock_.error() != QLockFile::LockFailedError || someoneAnswers()) {
            return Role::Secondary;
        }
        if (mayStillBeWritten()) {
            if (patience.hasExpired()) {
                return Role::Secondary;
            }
            QThread::msleep(static_cast<unsigned long>(kClaimPoll.count()));
            continue;
        }
        // Succeeds only when no process holds the file: a running instance that is not
        // listening yet keeps it, and this launch hands over to it.
        if (!lock_.removeStaleLockFile()) {
            return Role::Secondary;
        }
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath_); // a leftover from a crashed instance
    server_->listen(socketPath_);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Role::Primary;
}

bool SingleInstance::someoneAnswers() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    // A listening instance accepts at once, even while its event loop is busy.
    return socket.waitForConnected(200);
}

bool SingleInstance::mayStillBeWritten() const {
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock_.getLockInfo(&pid, &host, &app)) {
        return false;
    }
    const qint64 age =
        QFileInfo(lock_.fileName()).lastModified().msecsTo(QDateTime::currentDateTime());
    return age >= -kLockWriteGrace.count() && age < kLockWriteGrace.count();
}

bool SingleInstance::handOver(std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    // The primary may have taken the lock a moment ago and not be listening yet.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(
                static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            lendForeground(socket);
            socket.write(kShowRequest.data(), kShowRequest.size());
            if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
                return false;
            }
            while (socket.bytesAvailable() < kAck.size() &&
                   socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            }
            return socket.readAll().startsWith(kAck.toByteArray());
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the request itself matters; the caller's arguments are ignored.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 256) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kShowRequest.toByteArray()) {
                Q_EMIT activationRequested();
                socket->write(kAck.data(), kAck.size());
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace lumatap::app
