#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>

namespace lumatap::settings {

// The user's configuration folder: $XDG_CONFIG_HOME (an absolute path; otherwise
// ~/.config) on Linux, %APPDATA% on Windows.
QString userConfigHome();

// The program's configuration folder inside userConfigHome(): `lumatap`, on Windows `Lumatap`.
QString defaultConfigDirectory();

// The store's quota, the way a browser bounds an origin's local storage: the file never
// grows past this many bytes (so neither does any value), and a larger file is not read.
inline constexpr qint64 STORE_QUOTA_BYTES = 5 * 1024 * 1024;

// What the bytes of a store file hold: its string members, and whether it held more than
// that (not a JSON object, over the quota, or members that are not strings). No bytes
// hold nothing and are not damaged.
struct StoreContents {
    QMap<QString, QString> map;
    bool damaged = false;
};
StoreContents parseStoreFile(const QByteArray& bytes);

// The file form of `map`: one compact JSON object.
QByteArray storeFileText(const QMap<QString, QString>& map);

// The persistent string-to-string map both views see, kept as one JSON object in
// `store.json` inside `directory`. Both views live in one process and share one instance;
// it is safe to use from several threads, and every call reads or writes the file, so
// separate instances on one folder see each other's writes too. A write reads, changes and
// replaces the whole file while holding `store.lock` in the folder (an advisory lock the
// system drops when its holder dies), so writers in other instances and other processes
// never drop each other's changes.
//
// A write replaces the whole file atomically (`store.json.tmp`, synced, then renamed over
// the old one), so a crash at any moment leaves the old or the new content, and the next
// write reuses the temporary file a killed writer left. The folder is made owner-only
// (0700) and the file is owner-only (0600); on Windows the user's profile folder already is.
//
// A damaged file (unreadable, not a JSON object, over the quota, or holding members that
// are not strings) reads as the string members it holds, or as empty, and reading never
// touches it. The next write keeps a copy of the damaged file beside the store as
// `store.json.bad` (replacing an older one) before putting the fresh one in place, so
// nothing is lost without a copy, and the store itself is the damaged file until then.
class SharedStore {
public:
    explicit SharedStore(QString directory);

    SharedStore(const SharedStore&) = delete;
    SharedStore& operator=(const SharedStore&) = delete;

    QString directory() const { return directory_; }
    QString filePath() const;
    // Where the last damaged file is kept.
    QString backupPath() const;

    // The value under `key`, or nothing when the key or a readable file is missing.
    std::optional<QString> get(const QString& key) const;

    // Stores `value` under `key` and persists the whole map at once. False when the
    // folder or file could not be written, or when the store would pass its quota; the
    // old file is then unchanged.
    bool set(const QString& key, const QString& value);

#ifdef LUMATAP_TEST_HOOKS
    // Runs after the new content is written and synced, just before the rename.
    std::function<void()> beforeCommitForTest;
#endif

private:
    StoreContents readAll() const;

    QString directory_;
    mutable std::mutex mutex_;
};

} // namespace lumatap::settings
