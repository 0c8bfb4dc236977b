#include "settings/sharedstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lumatap::settings {

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

#ifdef Q_OS_WIN
// Windows refuses to open or replace a file for a moment while it is being replaced, or
// while someone holds it without sharing it (a virus scanner, an editor): such a moment is
// waited out, within a second.
constexpr int kBusyAttempts = 100;

bool busy(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}
#endif

// Opens the store file for reading. On Windows the open shares every access, and a moment
// of refusal is waited out: read as a damaged store, it would make the views fall back to
// their defaults, and a write drop every other key.
bool openForReading(QFile& file) {
#ifdef Q_OS_WIN
    const QString path = QDir::toNativeSeparators(file.fileName());
    for (int attempt = 1;; ++attempt) {
        HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            const int fd =
                _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(handle);
                return false;
            }
            if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                _close(fd);
                return false;
            }
            return true;
        }
        if (!busy(GetLastError()) || attempt == kBusyAttempts) {
            return false;
        }
        Sleep(10);
    }
#else
    return file.open(QIODevice::ReadOnly);
#endif
}

// Held while a write reads, changes and replaces the file: an exclusive lock on one open of
// the lock file (flock, LockFileEx), so two instances in one process exclude each other as
// two processes do, and the system lets go when the holder dies: a killed writer never
// leaves it held.
class WriterLock {
public:
    explicit WriterLock(const QString& path);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool held() const { return held_; }

private:
    bool held_ = false;
#ifdef Q_OS_WIN
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

#ifdef Q_OS_WIN
WriterLock::WriterLock(const QString& path) {
    // Shared every way: only the lock excludes, never the open.
    file_ = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                        GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) {
        OVERLAPPED start{};
        held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start) != 0;
    }
}

WriterLock::~WriterLock() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_); // lets go of the lock
    }
}
#else
WriterLock::WriterLock(const QString& path) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        int r = 0;
        do {
            r = ::flock(fd_, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        held_ = r == 0;
    }
}

WriterLock::~WriterLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}
#endif

// Puts `temp` in the place of `file` in one step: a crash leaves one or the other.
bool replaceFile(const QString& temp, const QString& file) {
#ifdef Q_OS_WIN
    // MoveFileExW replaces in one step, but not while someone has the old file open (a
    // reader of the store for the moment of its read, a virus scanner).
    const auto from = QDir::toNativeSeparators(temp);
    const auto to = QDir::toNativeSeparators(file);
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                        reinterpret_cast<const wchar_t*>(to.utf16()),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        if (!busy(GetLastError()) || attempt == kBusyAttempts) {
            return false;
        }
        Sleep(10);
    }
#else
    std::error_code error;
    std::filesystem::rename(QFileInfo(temp).filesystemFilePath(),
                            QFileInfo(file).filesystemFilePath(), error);
    return !error;
#endif
}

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
#ifdef Q_OS_WIN
    // Windows lists the folders of %APPDATA% by the program's name as it is written.
    return QDir::cleanPath(userConfigHome() + QStringLiteral("/Lumatap"));
#else
    return QDir::cleanPath(userConfigHome() + QStringLiteral("/lumatap"));
#endif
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
    // Opened straight away: QFile::exists() can miss the file while a writer renames its
    // replacement into place, and the store would read as empty.
    if (!openForReading(file)) {
        if (!QFileInfo::exists(filePath())) {
            return {};
        }
        return {.map = {}, .damaged = true};
    }
    // Bounded before anything is read: a huge file costs neither the time nor the memory.
    if (file.size() > STORE_QUOTA_BYTES) {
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
    return replaceFile(temp, filePath());
}

} // namespace lumatap::settings
