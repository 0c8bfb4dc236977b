#include "settings/sharedstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QLockFile>
#include <io.h>
#include <memory>
#endif

namespace lumatap::settings {

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Held while a write reads, changes and replaces the file. flock() belongs to one open of
// the lock file, so two instances in one process exclude each other as two processes do,
// and the system lets go when the holder dies: a killed writer never leaves it held.
class WriterLock {
public:
    explicit WriterLock(const QString& path) {
#ifdef Q_OS_UNIX
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            int r = 0;
            do {
                r = ::flock(fd_, LOCK_EX);
            } while (r != 0 && errno == EINTR);
            held_ = r == 0;
        }
#else
        lock_ = std::make_unique<QLockFile>(path);
        held_ = lock_->lock();
#endif
    }
    ~WriterLock() {
#ifdef Q_OS_UNIX
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool held() const {
        return held_;
    }

private:
    bool held_ = false;
#ifdef Q_OS_UNIX
    int fd_ = -1;
#else
    std::unique_ptr<QLockFile> lock_;
#endif
};

// Writes the bytes to `temp` and forces them to the disk. The name is fixed (only the lock
// holder writes), so a file a killed writer left is simply overwritten: none accumulate,
// and no file but our own is ever touched.
bool writeSynced(const QString& temp, const QByteArray& bytes) {
    QFile out(temp);
    // Owner-only before any content is written, also for a leftover with wider rights.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !out.setPermissions(kOwnerFile) || out.write(bytes) != bytes.size()) {
        return false;
    }
#if defined(Q_OS_WIN)
    return _commit(out.handle()) == 0;
#elif defined(Q_OS_LINUX)
    return ::fdatasync(out.handle()) == 0;
#else
    return ::fsync(out.handle()) == 0;
#endif
}

// A copy of the damaged file that leaves the file itself in place until its replacement
// is committed: a hard link (free, even for a file over the quota), else a real copy.
bool keepCopy(const QString& file, const QString& backup) {
    namespace fs = std::filesystem;
    const fs::path from = QFileInfo(file).filesystemFilePath();
    const fs::path to = QFileInfo(backup).filesystemFilePath();
    std::error_code error;
    fs::remove(to, error);
    fs::create_hard_link(from, to, error);
    if (error) {
        error.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    }
    return !error;
}

} // namespace

StoreContents parseStoreFile(const QByteArray& bytes) {
    StoreContents contents;
    if (bytes.isEmpty()) {
        return contents; // nothing to lose
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (bytes.size() > STORE_QUOTA_BYTES || error.error != QJsonParseError::NoError ||
        !doc.isObject()) {
        contents.damaged = true;
        return contents;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (it.value().isString()) {
            contents.map.insert(it.key(), it.value().toString());
        } else {
            contents.damaged = true;
        }
    }
    return contents;
}

QByteArray storeFileText(const QMap<QString, QString>& map) {
    QJsonObject o;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        o.insert(it.key(), it.value());
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString userConfigHome() {
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    }
#else
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
#endif
    return QDir::cleanPath(base);
}

QString defaultConfigDirectory() {
    return QDir::cleanPath(userConfigHome() + QStringLiteral("/lumatap"));
}

SharedStore::SharedStore(QString directory)
    : directory_(std::move(directory)) {}

QString SharedStore::filePath() const {
    return directory_ + QStringLiteral("/store.json");
}

QString SharedStore::backupPath() const {
    return filePath() + QStringLiteral(".bad");
}

StoreContents SharedStore::readAll() const {
    QFile file(filePath());
    if (!file.exists()) {
        return {};
    }
    // Bounded before anything is read: a huge file costs neither the time nor the memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > STORE_QUOTA_BYTES) {
        return {.map = {}, .damaged = true};
    }
    // As much as the file holds (a byte more tells a file that grew meanwhile): asking for the
    // whole quota would allocate 5 MiB for every read.
    return parseStoreFile(file.read(file.size() + 1));
}

std::optional<QString> SharedStore::get(const QString& key) const {
    const std::lock_guard lock(mutex_);
    const QMap<QString, QString> map = readAll().map;
    const auto it = map.constFind(key);
    if (it == map.cend()) {
        return std::nullopt;
    }
    return *it;
}

bool SharedStore::set(const QString& key, const QString& value) {
    const std::lock_guard lock(mutex_);
    if (!QDir().mkpath(directory_)) {
        return false;
    }
    // Best effort: a folder we cannot narrow (not ours, or no such notion on the file
    // system) is no reason to lose the user's settings; the file itself is owner-only.
    QFile::setPermissions(directory_, kOwnerDir);
    const WriterLock writing(directory_ + QStringLiteral("/store.lock"));
    if (!writing.held()) {
        return false;
    }

    StoreContents contents = readAll();
    contents.map.insert(key, value);
    const QByteArray bytes = storeFileText(contents.map);
    if (bytes.size() > STORE_QUOTA_BYTES) {
        return false;
    }

    const QString temp = filePath() + QStringLiteral(".tmp");
    if (!writeSynced(temp, bytes)) {
        QFile::remove(temp);
        return false;
    }
#ifdef LUMATAP_TEST_HOOKS
    if (beforeCommitForTest) {
        beforeCommitForTest();
    }
#endif
    // Copied once its replacement is written in full; the file stays the store until the
    // rename, so a crash in between leaves what it held readable.
    if (contents.damaged && !keepCopy(filePath(), backupPath())) {
        QFile::remove(temp);
        return false;
    }
    // Replaces the old file in one step (on Windows too: MoveFileEx, replacing).
    std::error_code error;
    std::filesystem::rename(QFileInfo(temp).filesystemFilePath(),
                            QFileInfo(filePath()).filesystemFilePath(), error);
    return !error;
}

} // namespace lumatap::settings
