#include "settings/sharedstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "printers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumatap::settings {
namespace {

class SharedStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QString dir() const { return tmp.filePath(QStringLiteral("lumatap")); }
    QString file() const { return dir() + QStringLiteral("/store.json"); }
    QString backup() const { return file() + QStringLiteral(".bad"); }

    static QByteArray bytesOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray fileBytes() const { return bytesOf(file()); }

    void writeFile(const QByteArray& bytes) const {
        QDir().mkpath(dir());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir tmp;
};

TEST_F(SharedStoreTest, KeysPersistAndAreShared) {
    SharedStore a(dir());
    EXPECT_EQ(a.get("strobix.settings"), std::nullopt); // no folder yet

    ASSERT_TRUE(a.set("strobix.settings", R"({"style":"flow"})"));
    ASSERT_TRUE(a.set("strobix.themes.cache", "{\"version\":1,\n\"themes\":[]}"));
    ASSERT_TRUE(a.set("strobix.settings", R"({"style":"meteor"})"));

    SharedStore b(dir()); // another instance, as after a restart
    EXPECT_EQ(b.get("strobix.settings"), R"({"style":"meteor"})");
    EXPECT_EQ(b.get("strobix.themes.cache"), "{\"version\":1,\n\"themes\":[]}");
    EXPECT_EQ(b.get("other"), std::nullopt);
    EXPECT_TRUE(QJsonDocument::fromJson(fileBytes()).isObject());
}

TEST_F(SharedStoreTest, OwnerOnlyFolderAndFile) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "POSIX modes; on Windows the user's profile folder is the user's alone";
#endif
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    SharedStore store(dir());
    ASSERT_TRUE(store.set("k", "v"));
    EXPECT_EQ(mode(dir()), 0700);
    EXPECT_EQ(mode(file()), 0600);
    // The rule holds also for a folder and a file that existed with wider rights.
    ::chmod(QFile::encodeName(dir()).constData(), 0755);
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    ASSERT_TRUE(store.set("k", "w"));
    EXPECT_EQ(mode(dir()), 0700);
    EXPECT_EQ(mode(file()), 0600);
}

// A damaged file reads as empty (or as its string members) and is never touched by
// reading; the next write keeps it beside the store before replacing it.
TEST_F(SharedStoreTest, DamagedFileReadsAsEmptyAndIsKeptBeforeBeingReplaced) {
    struct Case {
        QByteArray bytes;
        bool kept; // an empty file holds nothing to keep
    };
    const Case cases[] = {
        {"", false},
        {"not json", true},
        {"{\"k\":", true},
        {"[\"k\",\"v\"]", true},
        {QByteArray("\xff\xfe\x00garbage", 10), true},
        {"{\"k\":5,\"s\":\"kept\"}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        QFile::remove(backup());
        writeFile(c.bytes);
        SharedStore store(dir());
        EXPECT_EQ(store.get("k"), std::nullopt);
        EXPECT_EQ(fileBytes(), c.bytes) << "reading must not touch the file";
        EXPECT_FALSE(QFile::exists(backup()));

        ASSERT_TRUE(store.set("k", "v"));
        EXPECT_EQ(store.get("k"), "v");
        EXPECT_EQ(QFile::exists(backup()), c.kept);
        if (c.kept) {
            EXPECT_EQ(bytesOf(backup()), c.bytes);
        }
        ASSERT_TRUE(store.set("k", "w"));
        EXPECT_EQ(QFile::exists(backup()) ? bytesOf(backup()) : QByteArray(),
                  c.kept ? c.bytes : QByteArray())
            << "a sound file is not kept again";
    }
    // Members that are strings survive beside ones that are not.
    EXPECT_EQ(SharedStore(dir()).get("s"), "kept");
}

// The store is bounded like a browser's local storage: a file over the quota is not read
// but kept aside at the next write, and a write that would pass the quota is refused.
TEST_F(SharedStoreTest, QuotaBoundsWhatIsReadAndWhatIsStored) {
    // {"k":"xxx…"} of exactly `size` bytes.
    const auto storeOfSize = [](qint64 size) -> QByteArray {
        return "{\"k\":\"" + QByteArray(size - 8, 'x') + "\"}";
    };
    writeFile(storeOfSize(STORE_QUOTA_BYTES));
    EXPECT_EQ(SharedStore(dir()).get("k").value_or("").size(), STORE_QUOTA_BYTES - 8)
        << "at the quota";

    const QByteArray over = storeOfSize(STORE_QUOTA_BYTES + 1);
    writeFile(over);
    SharedStore store(dir());
    EXPECT_EQ(store.get("k"), std::nullopt);
    ASSERT_TRUE(store.set("a", "b"));
    EXPECT_TRUE(bytesOf(backup()) == over) << "kept whole";
    EXPECT_EQ(fileBytes(), R"({"a":"b"})");

    // {"a":"b","k":"…"} is 16 bytes besides the value.
    const QByteArray before = fileBytes();
    EXPECT_FALSE(store.set("k", QString(STORE_QUOTA_BYTES - 15, u'y')));
    EXPECT_EQ(fileBytes(), before) << "a refused write changes nothing";
    EXPECT_TRUE(store.set("k", QString(STORE_QUOTA_BYTES - 16, u'y')));
    EXPECT_EQ(QFileInfo(file()).size(), STORE_QUOTA_BYTES);
}

// Both views write through one shared instance. Whichever writes first keeps the damaged
// file; the other must find the fresh file and keep nothing over that copy.
TEST_F(SharedStoreTest, TwoWritersOnADamagedStoreKeepItOnce) {
    const QByteArray damaged = "{\"strobix.settings\":\"old\" trailing";
    writeFile(damaged);
    SharedStore store(dir());
    const auto writer = [&store](const QString& key) {
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(store.set(key, QString::number(i)));
        }
    };
    std::thread band(writer, QStringLiteral("strobix.themes.cache"));
    std::thread panel(writer, QStringLiteral("strobix.settings"));
    band.join();
    panel.join();
    EXPECT_EQ(bytesOf(backup()), damaged);
    EXPECT_EQ(store.get("strobix.themes.cache"), "49");
    EXPECT_EQ(store.get("strobix.settings"), "49");
}

// A crash after the new content is written but before the rename: the child process
// dies there, and the parent still finds the old content.
TEST_F(SharedStoreTest, WriteInterruptedBeforeRenameKeepsOldContent) {
#ifndef LUMATAP_TEST_HOOKS
    GTEST_SKIP() << "needs the test hooks";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        SharedStore store(dir());
        ASSERT_TRUE(store.set("strobix.settings", "old"));
        ASSERT_TRUE(store.set("strobix.themes.cache", "cache"));
    }
    const QByteArray before = fileBytes();
    EXPECT_EXIT(
        {
            SharedStore store(dir());
            store.beforeCommitForTest = [] { _exit(3); };
            store.set("strobix.settings", QString(100000, u'n'));
        },
        ::testing::ExitedWithCode(3), "");

    EXPECT_EQ(fileBytes(), before);
    SharedStore store(dir());
    EXPECT_EQ(store.get("strobix.settings"), "old");
    // The leftover temporary file does not disturb the next write.
    ASSERT_TRUE(store.set("strobix.settings", "new"));
    EXPECT_EQ(store.get("strobix.settings"), "new");
    EXPECT_EQ(store.get("strobix.themes.cache"), "cache");
#endif
}

// Windows cannot replace a file someone has open without sharing its deletion, as a
// reader through QFile has it: the write waits for the reader instead of failing.
TEST_F(SharedStoreTest, WriteOutlastsAReaderHoldingTheFileOpen) {
    using namespace std::chrono_literals;
    SharedStore store(dir());
    ASSERT_TRUE(store.set("strobix.settings", "old"));
    QFile reader(file());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    std::thread closer([&reader] {
        std::this_thread::sleep_for(200ms);
        reader.close();
    });
    EXPECT_TRUE(store.set("strobix.settings", "new"));
    closer.join();
    EXPECT_EQ(store.get("strobix.settings"), "new");
}

#ifdef Q_OS_WIN
TEST(DefaultConfigDirectory, IsLumatapInAppData) {
    const QByteArray saved = qgetenv("APPDATA");
    qputenv("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
    EXPECT_EQ(QDir::toNativeSeparators(defaultConfigDirectory()),
              "C:\\Users\\u\\AppData\\Roaming\\Lumatap");
    qputenv("APPDATA", saved);
}
#else
TEST(DefaultConfigDirectory, FollowsXdgConfigHome) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QString fallback = QDir::homePath() + QStringLiteral("/.config/lumatap");

    qputenv("XDG_CONFIG_HOME", "/srv/conf/");
    EXPECT_EQ(defaultConfigDirectory(), "/srv/conf/lumatap");
    qputenv("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(defaultConfigDirectory(), fallback);
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(defaultConfigDirectory(), fallback);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(defaultConfigDirectory(), fallback);

    if (had) {
        qputenv("XDG_CONFIG_HOME", saved);
    }
}
#endif

} // namespace
} // namespace lumatap::settings
