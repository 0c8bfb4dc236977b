#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace lumatap::settings {

// The user's configuration folder: $XDG_CONFIG_HOME (an absolute path; otherwise
// ~/.config) on Linux, %APPDATA% on Windows.
QString userConfigHome();

// The program's configuration folder: `lumatap` inside userConfigHome().
QString defaultConfigDirectory();

// The persistent string-to-string map both views see, kept as one JSON object in
// `store.json` inside `directory`. Both views live in one process and may share one
// instance; it is safe to use from several threads, and every call reads or writes
// the file, so separate instances on one folder see each other's writes too.
//
// A write replaces the whole file atomically (a temporary file, synced, then renamed
// over the old one), so a crash at any moment leaves the old or the new content. The
// folder is made owner-only (0700) and the file is owner-only (0600). A file that cannot
// be read or parsed counts as empty; it is left alone until the next write replaces it.
class SharedStore {
public:
    explicit SharedStore(QString directory);

    SharedStore(const SharedStore&) = delete;
    SharedStore& operator=(const SharedStore&) = delete;

    QString directory() const { return directory_; }
    QString filePath() const;

    // The value under `key`, or nothing when the key or a readable file is missing.
    std::optional<QString> get(const QString& key) const;

    // Stores `value` under `key` and persists the whole map at once. False when the
    // folder or file could not be written; the old file is then unchanged.
    bool set(const QString& key, const QString& value);

#ifdef LUMATAP_TEST_HOOKS
    // Runs after the new content is written and synced, just before the rename.
    std::function<void()> beforeCommitForTest;
#endif

private:
    QMap<QString, QString> readAll() const;

    QString directory_;
    mutable std::mutex mutex_;
};

} // namespace lumatap::settings
