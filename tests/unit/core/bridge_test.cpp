#include "core/bridge.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using lumatap::Bridge;
using lumatap::Reply;

TEST(Bridge, UnknownCommandIsNotFoundAndNamesIt) {
    Bridge bridge;
    bridge.addCommand(QStringLiteral("get_paused"),
                      [](const QJsonObject&) { return Reply::success(false); });
    for (const QString& name :
         {QStringLiteral("nope"), QStringLiteral("GET_PAUSED"), QStringLiteral("get_paused ")}) {
        const Reply r = bridge.invoke(name);
        EXPECT_EQ(r.status, Reply::Status::NotFound) << name.toStdString();
        EXPECT_TRUE(r.error.contains(name)) << r.error.toStdString();
    }
}

TEST(Bridge, EventsReachEveryListenerInRegistrationOrder) {
    Bridge bridge;
    std::vector<std::string> seen;
    bridge.listen(QStringLiteral("key"),
                  [&](const QJsonValue& v) { seen.push_back("a" + std::to_string(v.toInt())); });
    bridge.listen(QStringLiteral("paused"), [&](const QJsonValue&) { seen.push_back("wrong"); });
    bridge.listen(QStringLiteral("key"),
                  [&](const QJsonValue& v) { seen.push_back("b" + std::to_string(v.toInt())); });
    bridge.emit(QStringLiteral("key"), 65);
    bridge.emit(QStringLiteral("key"), 66);
    EXPECT_EQ(seen, (std::vector<std::string>{"a65", "b65", "a66", "b66"}));
}

TEST(Bridge, ListenerRemovedDuringDeliveryIsNotCalled) {
    Bridge bridge;
    int second = 0;
    Bridge::ListenerId secondId = 0;
    bridge.listen(QStringLiteral("key"), [&](const QJsonValue&) { bridge.unlisten(secondId); });
    secondId = bridge.listen(QStringLiteral("key"), [&](const QJsonValue&) { ++second; });
    bridge.emit(QStringLiteral("key"), 1);
    bridge.emit(QStringLiteral("key"), 2);
    EXPECT_EQ(second, 0);
}

TEST(Bridge, EmissionFromAnotherThreadArrivesOnTheMainThreadInOrder) {
    Bridge bridge;
    std::vector<int> seen;
    bool onMain = true;
    bridge.listen(QStringLiteral("key"), [&](const QJsonValue& v) {
        onMain = onMain && QThread::currentThread() == bridge.thread();
        seen.push_back(v.toInt());
    });
    std::thread producer([&] {
        for (int i = 0; i < 500; ++i) {
            bridge.emit(QStringLiteral("key"), i);
        }
    });
    producer.join();
    EXPECT_TRUE(seen.empty()); // queued, not delivered on the producer
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(onMain);
}
