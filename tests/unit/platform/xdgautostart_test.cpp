#include "platform/xdg/xdgautostart.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Autostart = lumatap::platform::xdg::XdgAutostart;
using lumatap::platform::xdg::execArgument;

namespace {

// A user's config folder, an administrator's one, and an executable program in a
// folder whose name needs quoting.
class AutostartFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("my bin")));
        program_ = root_.filePath(QStringLiteral("my bin/lumatap"));
        write(program_, "#!/bin/sh\n");
        QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString home() const { return root_.filePath(QStringLiteral("home")); }
    QString system() const { return root_.filePath(QStringLiteral("xdg")); }
    QString systemEntry() const { return system() + QStringLiteral("/autostart/lumatap.desktop"); }
    Autostart autostart() const { return {home(), {system()}, program_}; }

    static void write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root_;
    QString program_;
};

} // namespace

TEST(ExecArgument, QuotesAndEscapesWhatALauncherWouldSplitOrExpand) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/usr/bin/lumatap", "/usr/bin/lumatap"},
        {"/opt/my apps/lumatap", R"("/opt/my apps/lumatap")"},
        {"/opt/$HOME/lumatap", R"("/opt/\\$HOME/lumatap")"},
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/a\\b", R"("/opt/a\\\\b")"},
        {"/opt/`x`", R"("/opt/\\`x\\`")"},
        {"/opt/it's", R"("/opt/it's")"},
        {"/opt/100%", "/opt/100%%"},
        {"/opt/100% sure", R"("/opt/100%% sure")"},
        {"/opt/a\nb", R"("/opt/a\nb")"},
        {"/opt/灯/lumatap", "/opt/灯/lumatap"},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(execArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST_F(AutostartFiles, EntryIsTheMenuEntryStartingThisProgramInTheBackground) {
    const QString text = QString::fromUtf8(Autostart::entryText(program_));
    const QStringList lines = text.split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"") + program_ + u"\" --background"));
    EXPECT_TRUE(lines.contains(QStringLiteral("TryExec=") + program_));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^(Try)?Exec="))).size(), 2);
    for (const char* kept : {"Type=Application", "Name=Lumatap", "Name[zh_CN]=Lumatap 打字光效",
                             "Icon=lumatap", "StartupNotify=false"}) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(kept))) << kept;
    }
}

TEST_F(AutostartFiles, EnabledFollowsWhatTheDesktopWouldStartAtLogin) {
    const QByteArray start = "[Desktop Entry]\nType=Application\nExec=lumatap\n";
    const struct {
        const char* label;
        QByteArray user;   // empty: no user entry
        QByteArray system; // empty: no administrator's entry
        bool enabled;
    } cases[] = {
        {"no entry", {}, {}, false},
        {"user entry", start, {}, true},
        {"hidden", start + "Hidden=true\n", {}, false},
        {"hidden false", start + "Hidden=false\n", {}, true},
        {"switched off by GNOME", start + "X-GNOME-Autostart-enabled=false\n", {}, false},
        {"spaces around =", start + "Hidden = true\n", {}, false},
        {"Hidden in another group", start + "[Desktop Action x]\nHidden=true\n", {}, true},
        {"TryExec missing", start + "TryExec=/nonexistent/lumatap\n", {}, false},
        {"TryExec present", start + "TryExec=" + program_.toUtf8() + "\n", {}, true},
        {"administrator's entry", {}, start, true},
        {"user hides administrator's", start + "Hidden=true\n", start, false},
        {"user's wins over hidden administrator's", start, start + "Hidden=true\n", true},
    };
    for (const auto& c : cases) {
        QFile::remove(autostart().entryPath());
        QFile::remove(systemEntry());
        if (!c.user.isEmpty()) {
            write(autostart().entryPath(), c.user);
        }
        if (!c.system.isEmpty()) {
            write(systemEntry(), c.system);
        }
        EXPECT_EQ(autostart().enabled(), c.enabled) << c.label;
    }
}

TEST_F(AutostartFiles, SwitchingOnWritesTheEntryAndOffRemovesIt) {
    Autostart a = autostart();
    EXPECT_EQ(a.entryPath(), home() + QStringLiteral("/autostart/lumatap.desktop"));
    ASSERT_TRUE(a.setEnabled(true)); // creates the missing folders
    EXPECT_TRUE(a.enabled());
    EXPECT_EQ(read(a.entryPath()), Autostart::entryText(program_));

    // An entry the desktop switched off is switched on again by rewriting it.
    write(a.entryPath(), "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    ASSERT_TRUE(a.setEnabled(true));
    EXPECT_EQ(read(a.entryPath()), Autostart::entryText(program_));

    ASSERT_TRUE(a.setEnabled(false));
    EXPECT_FALSE(QFile::exists(a.entryPath()));
    EXPECT_FALSE(a.enabled());
    EXPECT_TRUE(a.setEnabled(false)); // already off
}

TEST_F(AutostartFiles, SwitchingOffHidesAnAdministratorsEntry) {
    write(systemEntry(), "[Desktop Entry]\nType=Application\nExec=lumatap\n");
    Autostart a = autostart();
    ASSERT_TRUE(a.enabled());
    ASSERT_TRUE(a.setEnabled(false));
    EXPECT_FALSE(a.enabled());
    EXPECT_TRUE(read(a.entryPath()).contains("\nHidden=true\n"));
    EXPECT_TRUE(QFile::exists(systemEntry())) << "the administrator's file is not ours to change";
    ASSERT_TRUE(a.setEnabled(true));
    EXPECT_EQ(read(a.entryPath()), Autostart::entryText(program_));
}

TEST_F(AutostartFiles, FailuresLeaveTheTruth) {
    // The config folder is a file: nothing can be written below it.
    write(home(), "not a folder");
    Autostart blocked = autostart();
    EXPECT_FALSE(blocked.setEnabled(true));
    EXPECT_FALSE(blocked.enabled());

    // A program that is gone would be skipped at login: the switch does not take.
    Autostart gone(root_.filePath(QStringLiteral("other")), {},
                   root_.filePath(QStringLiteral("gone/lumatap")));
    EXPECT_FALSE(gone.setEnabled(true));
    EXPECT_FALSE(gone.enabled());
}
