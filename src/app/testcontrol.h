#pragma once

#include <QObject>
#include <QString>

#include <vector>

class QLocalServer;
class QLocalSocket;

namespace lumatap {
class Bridge;
}

namespace lumatap::app {

class Tray;

// Test builds only: a local socket through which the end-to-end tests watch the bus
// and send commands as a view would. Each line is one JSON object:
//   in:  {"invoke": NAME, "args": {...}}        out: {"reply": VALUE} or {"error": TEXT}
//   in:  {"emit": NAME, "payload": VALUE}        out: {"reply": null} once broadcast
//   out: {"event": NAME, "payload": VALUE}       for every `key` and `paused` event
//   out: {"menu": [TEXTS], "checked": [TEXTS]}    when the tray menu opens
class TestControl : public QObject {
    Q_OBJECT
public:
    TestControl(const QString& path, Bridge& bridge, QObject* parent = nullptr);

    void watchTray(Tray& tray);

private:
    void broadcast(const QByteArray& line);
    void handle(QLocalSocket* socket);

    Bridge& bridge_;
    QLocalServer* server_;
    std::vector<QLocalSocket*> clients_;
};

} // namespace lumatap::app
