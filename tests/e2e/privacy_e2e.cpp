// What the program leaves behind after a stretch of typing: the typed phrase, as text or as
// key codes, in none of the files it wrote; no network connection but the theme feed's.
// The program runs under strace, with HOME, TMPDIR and every XDG folder private.
// LUMATAP_PRIVACY_SECONDS sets how long it types (18 s unless set: 2 s for each style).
#include "desktop.h"
#include "feedserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using namespace e2e;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

const char kPhrase[] = "zebraquantumkettlejovial";

int typingSeconds() {
    bool set = false;
    const int n = qEnvironmentVariableIntValue("LUMATAP_PRIVACY_SECONDS", &set);
    return set && n > 0 ? n : 18;
}

// The phrase as a program could have written it down: its letters, and its key codes
// (virtual-key and X keycodes) as decimal or hexadecimal numbers with the usual separators.
std::vector<QByteArray> needles() {
    std::vector<QByteArray> out{QByteArray(kPhrase), QByteArray(kPhrase).toUpper()};
    constexpr int kCodes = 8; // long enough that no unrelated numbers match by chance
    for (const bool vk : {true, false}) {
        for (const int base : {10, 16}) {
            for (const char* separator : {"", ",", ", ", " ", ";"}) {
                QByteArrayList codes;
                for (int i = 0; i < kCodes; ++i) {
                    const auto& l = keycode::letter(kPhrase[i]);
                    codes << QByteArray::number(vk ? l.vk : static_cast<int>(l.keycode), base);
                }
                out.push_back(codes.join(separator));
            }
        }
    }
    return out;
}

} // namespace

TEST(PrivacyE2E, TypedKeysLeaveNoTraceInFilesAndOnlyTheFeedIsReached) {
    Desktop* desktop = DesktopEnvironment::desktop();
    ASSERT_NE(desktop, nullptr);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    for (const char* sub : {"home", "tmp", "config", "cache", "data", "state", "runtime"}) {
        ASSERT_TRUE(dir.mkpath(QString::fromLatin1(sub)));
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile feedDocument(QStringLiteral(LUMATAP_SOURCE_DIR "/docs/themes.example.json"));
    ASSERT_TRUE(feedDocument.open(QIODevice::ReadOnly));
    FeedServer feed;
    const QUrl feedUrl = feed.start(feedDocument.readAll());
    ASSERT_FALSE(feedUrl.isEmpty());

    Program program(*desktop, dir.filePath(QStringLiteral("runtime")),
                    dir.filePath(QStringLiteral("config")));
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    program.setCommand(QStringLiteral("strace"),
                       {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                        QStringLiteral("trace=connect,sendto,sendmsg"), QStringLiteral("-o"), trace,
                        program.executable()});
    program.setEnvironment(QStringLiteral("LUMATAP_TEST_THEME_FEED_URL"), feedUrl.toString());
    // No sound server or session bus to reach, and none started on demand: strace would
    // follow it and wait for its end.
    program.setEnvironment(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:/nonexistent/pulse/native"));
    program.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/bus"));
    for (const auto& [name, sub] : {std::pair{"HOME", "home"},
                                    {"TMPDIR", "tmp"},
                                    {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_DATA_HOME", "data"},
                                    {"XDG_STATE_HOME", "state"}}) {
        program.setEnvironment(QString::fromLatin1(name), dir.filePath(QString::fromLatin1(sub)));
    }
    std::string error;
    ASSERT_TRUE(program.start(error)) << error;

    const auto storedStyle = [&dir] {
        QFile f(dir.filePath(QStringLiteral("config/lumatap/store.json")));
        if (!f.open(QIODevice::ReadOnly)) {
            return QString();
        }
        const QString record =
            QJsonDocument::fromJson(f.readAll()).object().value("strobix.settings").toString();
        return QJsonDocument::fromJson(record.toUtf8()).object().value("style").toString();
    };
    std::optional<Desktop::Window> settings;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& w : desktop->windows("Lumatap")) {
                if (w.viewable && w.width == 440) {
                    settings = w;
                }
            }
            return settings && desktop->activeWindow() == settings->id && !storedStyle().isEmpty();
        },
        15s))
        << "the settings window did not come up with the focus";

    // The user picks every style in turn from the settings window with the keyboard (Tab to
    // the next option, Return), and types the phrase over and over with each.
    std::set<QString> styles{storedStyle()};
    const auto perStyle = std::chrono::milliseconds(typingSeconds() * 1000 / 9);
    const auto typeFor = [&](std::chrono::milliseconds period) {
        const auto until = Clock::now() + period;
        for (int i = 0; Clock::now() < until; i = (i + 1) % static_cast<int>(sizeof kPhrase - 1)) {
            desktop->tap(keycode::letter(kPhrase[i]).keycode);
        }
    };
    typeFor(perStyle);
    for (int tab = 0; tab < 12 && styles.size() < 9; ++tab) {
        const QString before = storedStyle();
        desktop->tap(keycode::Tab);
        desktop->tap(keycode::Return);
        if (waitUntil([&] { return storedStyle() != before; }, 2s)) {
            styles.insert(storedStyle());
            typeFor(perStyle);
        } else if (program.invoke(QStringLiteral("get_paused")) == QJsonValue(true)) {
            desktop->tap(keycode::Return); // the first stop is the pause button: resume
        }
    }
    EXPECT_EQ(styles.size(), 9u) << "styles stored";
    EXPECT_FALSE(program.keys(500ms).empty()) << "the keys reached the program";
    program.invoke(QStringLiteral("quit_app"));
    ASSERT_TRUE(program.process().waitForFinished(10000));

    // Every file the program could have written.
    int files = 0;
    const std::vector<QByteArray> traces = needles();
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == trace) {
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            continue; // sockets
        }
        ++files;
        const QByteArray content = f.readAll();
        for (const QByteArray& needle : traces) {
            EXPECT_FALSE(content.contains(needle))
                << path.toStdString() << " holds " << needle.constData();
        }
    }

    // Connections: local sockets (the X server, the control socket) and the feed's address.
    QFile traceFile(trace);
    ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly));
    const QRegularExpression inet(
        QStringLiteral(R"re(sa_family=AF_INET6?, sin6?_port=htons\((\d+)\).*?)re"
                       R"re((?:inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)"))re"));
    int localCalls = 0;
    int feedCalls = 0;
    for (const QByteArray& line : traceFile.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (!text.contains(u"sa_family=")) {
            continue;
        }
        if (text.contains(u"sa_family=AF_UNIX") || text.contains(u"sa_family=AF_NETLINK")) {
            ++localCalls;
            continue;
        }
        const auto m = inet.match(text);
        const bool toFeed = m.hasMatch() && m.captured(1).toInt() == feedUrl.port() &&
                            m.captured(2) == feedUrl.host();
        feedCalls += toFeed ? 1 : 0;
        EXPECT_TRUE(toFeed) << "a connection other than the feed's: " << text.toStdString();
    }
    EXPECT_GT(feedCalls, 0) << "the feed was never fetched";
    std::printf("privacy: %d s of typing, %zu styles stored, %d files checked for %zu traces, "
                "%d local socket calls, %d to the feed, no other address\n",
                typingSeconds(), styles.size(), files, traces.size(), localCalls, feedCalls);
}
