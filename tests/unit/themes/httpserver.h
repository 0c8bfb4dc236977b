#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for the feed tests: one canned response per path,
// optionally trickled, hanging or without a length, over plain TCP or TLS.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace testhttp {

struct Response {
    int status = 200;
    QByteArray body;
    bool contentLength = true;            // false: the body ends when the connection closes
    std::chrono::milliseconds trickle{0}; // > 0: one byte of the body per period
    bool hang = false;                    // never answer
};

struct Request {
    QByteArray path;
    QByteArray head; // request line and headers, as received
};

class Server {
public:
    // `tls`: a QSslServer with this configuration instead of plain TCP.
    explicit Server(const QSslConfiguration* tls = nullptr) {
        if (tls != nullptr) {
            auto* ssl = new QSslServer;
            ssl->setSslConfiguration(*tls);
            // A client that refuses our certificate only shows up as a failed handshake.
            QObject::connect(ssl, &QSslServer::errorOccurred, ssl, [](QSslSocket*, auto) {});
            server_.reset(ssl);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                         [this] { accept(); });
        server_->listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return server_->isListening(); }
    quint16 port() const { return server_->serverPort(); }
    QUrl url(const QString& path = QStringLiteral("/themes.json")) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(dynamic_cast<QSslServer*>(server_.get()) ? u"https" : u"http")
                        .arg(port())
                        .arg(path));
    }

    void route(const QByteArray& path, Response response) { routes_[path] = std::move(response); }
    void serve(Response response) { route("/themes.json", std::move(response)); }

    const QList<Request>& requests() const { return requests_; }

    // Stops listening: the port then refuses connections.
    void close() { server_->close(); }

private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(server_.get());
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                const QByteArray head = buffer->left(end);
                buffer->clear();
                const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
                const QByteArray path = line.size() > 1 ? line.at(1) : QByteArray();
                requests_.append({path, head});
                answer(socket, routes_.value(path, Response{404, "not here"}));
            });
        }
    }

    static QByteArray reason(int status) {
        switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    void answer(QTcpSocket* socket, const Response& r) {
        if (r.hang) {
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) +
                          "\r\nContent-Type: application/json\r\nConnection: close\r\n";
        if (r.contentLength) {
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        }
        socket->write(head + "\r\n");
        if (r.trickle.count() <= 0) {
            socket->write(r.body);
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = r.body] {
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(r.trickle);
    }

    std::unique_ptr<QTcpServer> server_;
    QHash<QByteArray, Response> routes_;
    QList<Request> requests_;
};

// Runs the event loop until `done` holds or `timeout` has passed; whether it held.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for `period`.
inline void spinFor(std::chrono::milliseconds period) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < period.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace testhttp
