#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

using lumatap::app::SingleInstance;
using namespace std::chrono_literals;

namespace {
const QString kId = QStringLiteral("com.lumatap.test");

// Runs a secondary's hand-over on another thread while this thread serves the primary.
bool handOverWhileServing(const QString& dir, std::chrono::milliseconds timeout) {
    auto result = std::async(std::launch::async, [&] {
        SingleInstance second(kId, dir);
        EXPECT_EQ(second.claim(), SingleInstance::Role::Secondary);
        return second.handOver(timeout);
    });
    while (result.wait_for(10ms) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return result.get();
}
} // namespace

TEST(SingleInstance, SecondLaunchAsksTheFirstToComeForward) {
    QTemporaryDir dir;
    SingleInstance first(kId, dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    EXPECT_TRUE(handOverWhileServing(dir.path(), 5s));
    EXPECT_TRUE(handOverWhileServing(dir.path(), 5s));
    EXPECT_EQ(activations, 2);
    // The socket is private to the user.
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions{});
}

TEST(SingleInstance, HandOverGivesUpWhenNobodyAnswers) {
    QTemporaryDir dir;
    SingleInstance lockOnly(kId, dir.path());
    ASSERT_EQ(lockOnly.claim(), SingleInstance::Role::Primary);
    QLocalServer::removeServer(lockOnly.socketPath()); // a primary that stopped listening
    SingleInstance second(kId, dir.path());
    ASSERT_EQ(second.claim(), SingleInstance::Role::Secondary);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.handOver(300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Lock files that name no process to check, left beside a socket nobody listens on: the
// launch must start rather than hand over to nobody. A fresh empty file may be an instance
// that has not written its name yet, so that one is taken only once it has had its second.
TEST(SingleInstance, UnreadableOrForeignLockWithoutAnInstanceIsTakenOver) {
    struct Case {
        const char* label;
        QByteArray content;
        bool fresh;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"garbage", QByteArray("\x00\xff{not a lock}\n", 15), false},
        {"another host", "4242\nLumatap\nsome-other-host\n", false},
        {"empty, just written", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        QFile lock(QDir(dir.path()).filePath(kId + u".lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(c.content);
        lock.flush(); // written before it is dated
        if (!c.fresh) {
            ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                         QFileDevice::FileModificationTime));
        }
        lock.close();
        QFile stale(QDir(dir.path()).filePath(kId + u".sock"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();

        const auto start = std::chrono::steady_clock::now();
        SingleInstance first(kId, dir.path());
        ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.fresh ? 3s : 500ms);
        EXPECT_TRUE(handOverWhileServing(dir.path(), 5s));
    }
}

// An instance that holds the lock but does not listen yet is still the one that runs.
TEST(SingleInstance, LockHeldByAStartingInstanceIsNotTaken) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows lets nobody else write a lock file that is held open";
#endif
    QTemporaryDir dir;
    SingleInstance starting(kId, dir.path());
    ASSERT_EQ(starting.claim(), SingleInstance::Role::Primary);
    QLocalServer::removeServer(starting.socketPath());
    QFile lock(QDir(dir.path()).filePath(kId + u".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate)); // reads as empty
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime));
    lock.close();
    EXPECT_EQ(SingleInstance(kId, dir.path()).claim(), SingleInstance::Role::Secondary);
}

TEST(SingleInstance, LockAndSocketLeftByACrashAreTakenOver) {
    QTemporaryDir dir;
    // A lock file naming a process that no longer exists, and a stale socket file.
    QProcess dead; // this program, running no test
    dead.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=-*")});
    ASSERT_TRUE(dead.waitForFinished());
    const qint64 deadPid = dead.processId() != 0 ? dead.processId() : 999999;
    QFile lock(QDir(dir.path()).filePath(kId + u".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\n" + QCoreApplication::applicationName().toUtf8() +
               "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile stale(QDir(dir.path()).filePath(kId + u".sock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance first(kId, dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    EXPECT_TRUE(handOverWhileServing(dir.path(), 5s));
}
