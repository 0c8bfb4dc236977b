#include "app/testcontrol.h"

#include "app/tray.h"
#include "core/bridge.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>

namespace lumatap::app {

namespace {
QByteArray line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

TestControl::TestControl(const QString& path, Bridge& bridge, QObject* parent)
    : QObject(parent)
    , bridge_(bridge)
    , server_(new QLocalServer(this)) {
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(path);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            clients_.push_back(socket);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { handle(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                std::erase(clients_, socket);
                socket->deleteLater();
            });
        }
    });
    for (const QString& name : {QStringLiteral("key"), QStringLiteral("paused")}) {
        bridge_.listen(name, [this, name](const QJsonValue& payload) {
            broadcast(
                line({{QStringLiteral("event"), name}, {QStringLiteral("payload"), payload}}));
        });
    }
}

void TestControl::watchTray(Tray& tray) {
    connect(tray.menu(), &QMenu::aboutToShow, this, [this, &tray] {
        QJsonArray texts;
        QJsonArray checked;
        for (const QAction* action : tray.menu()->actions()) {
            texts.append(action->text());
            if (action->isChecked()) {
                checked.append(action->text());
            }
        }
        broadcast(line({{QStringLiteral("menu"), texts}, {QStringLiteral("checked"), checked}}));
    });
}

void TestControl::broadcast(const QByteArray& text) {
    for (QLocalSocket* client : clients_) {
        client->write(text);
        client->flush();
    }
}

void TestControl::handle(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
        if (request.contains(QStringLiteral("emit"))) {
            // What a view would broadcast, such as a settings change.
            bridge_.emit(request.value(QStringLiteral("emit")).toString(),
                         request.value(QStringLiteral("payload")));
            socket->write(line({{QStringLiteral("reply"), QJsonValue()}}));
            socket->flush();
            continue;
        }
        const Reply reply = bridge_.invoke(request.value(QStringLiteral("invoke")).toString(),
                                           request.value(QStringLiteral("args")).toObject());
        socket->write(reply.ok() ? line({{QStringLiteral("reply"), reply.value}})
                                 : line({{QStringLiteral("error"), reply.error}}));
        socket->flush();
    }
}

} // namespace lumatap::app
