#include "settings/sharedstore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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

QMap<QString, QString> SharedStore::readAll() const {
    QMap<QString, QString> map;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return map;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonObject o = doc.object(); // empty unless the file held an object
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (it.value().isString()) {
            map.insert(it.key(), it.value().toString());
        }
    }
    return map;
}

std::optional<QString> SharedStore::get(const QString& key) const {
    const std::lock_guard lock(mutex_);
    const QMap<QString, QString> map = readAll();
    const auto it = map.constFind(key);
    if (it == map.cend()) {
        return std::nullopt;
    }
    return *it;
}

bool SharedStore::set(const QString& key, const QString& value) {
    const std::lock_guard lock(mutex_);
    QMap<QString, QString> map = readAll();
    map.insert(key, value);

    QJsonObject o;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        o.insert(it.key(), it.value());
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
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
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
    return file.commit(); // syncs the temporary file, then renames it over the old one
}

} // namespace lumatap::settings
