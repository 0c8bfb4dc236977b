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
#include <unistd.h>

namespace lumatap::settings {
namespace {

class SharedStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QString dir() const { return tmp.filePath(QStringLiteral("lumatap")); }
    QString file() const { return dir() + QStringLiteral("/store.json"); }

    QByteArray fileBytes() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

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

TEST_F(SharedStoreTest, UnreadableFileCountsAsEmptyUntilReplaced) {
    const QByteArray cases[] = {"",
                                "not json",
                                "{\"k\":",
                                "[\"k\",\"v\"]",
                                "\xff\xfe\x00garbage",
                                "{\"k\":5,\"s\":\"kept\"}"};
    for (const QByteArray& bytes : cases) {
        writeFile(bytes);
        SharedStore store(dir());
        EXPECT_EQ(store.get("k"), std::nullopt) << bytes.constData();
        EXPECT_EQ(fileBytes(), bytes) << "reading must not touch the file";

        ASSERT_TRUE(store.set("k", "v"));
        EXPECT_EQ(store.get("k"), "v");
    }
    // Members that are strings survive beside ones that are not.
    EXPECT_EQ(SharedStore(dir()).get("s"), "kept");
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

} // namespace
} // namespace lumatap::settings
