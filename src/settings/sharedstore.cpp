#include "settings/sharedstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace lumatap::settings {

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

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

SharedStore::Contents SharedStore::readAll() const {
    Contents contents;
    QFile file(filePath());
    if (!file.exists()) {
        return contents;
    }
    // Bounded before anything is read: a huge file costs neither the time nor the memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > STORE_QUOTA_BYTES) {
        contents.damaged = true;
        return contents;
    }
    const QByteArray bytes = file.read(STORE_QUOTA_BYTES + 1);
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
    Contents contents = readAll();
    contents.map.insert(key, value);

    QJsonObject o;
    for (auto it = contents.map.constBegin(); it != contents.map.constEnd(); ++it) {
        o.insert(it.key(), it.value());
    }
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (bytes.size() > STORE_QUOTA_BYTES) {
        return false;
    }

    if (!QDir().mkpath(directory_)) {
        return false;
    }
    // Best effort: a folder we cannot narrow (not ours, or no such notion on the file
    // system) is no reason to lose the user's settings; the file itself is owner-only.
    QFile::setPermissions(directory_, kOwnerDir);
    QSaveFile file(filePath());
    // Owner-only before any content is written to the temporary file.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerFile)) {
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
#ifdef LUMATAP_TEST_HOOKS
    if (beforeCommitForTest) {
        file.flush();
        beforeCommitForTest();
    }
#endif
    if (contents.damaged) {
        // The damaged file steps aside only once its replacement is written in full. The
        // rename replaces an older copy in one step and costs nothing for a large file.
        std::error_code error;
        std::filesystem::rename(QFileInfo(filePath()).filesystemFilePath(),
                                QFileInfo(backupPath()).filesystemFilePath(), error);
        if (error) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit(); // syncs the temporary file, then renames it over the old one
}

} // namespace lumatap::settings
