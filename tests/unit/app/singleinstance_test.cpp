#include "app/singleinstance.h"

#include <QCoreApplication>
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

TEST(SingleInstance, LockAndSocketLeftByACrashAreTakenOver) {
    QTemporaryDir dir;
    // A lock file naming a process that no longer exists, and a stale socket file.
    QProcess dead;
    dead.start(QStringLiteral("true"));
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
