#pragma once

// A theme feed document served on 127.0.0.1 from a thread of its own: the tests' main
// thread spends its time blocked on the program's control socket.
#include "../unit/themes/httpserver.h"

#include <QThread>
#include <QUrl>

#include <future>

namespace e2e {

class FeedServer : public QThread {
public:
    ~FeedServer() override {
        quit();
        wait();
    }
    QUrl start(const QByteArray& document) {
        document_ = document;
        QThread::start();
        return ready_.get_future().get();
    }

protected:
    void run() override {
        testhttp::Server server;
        server.serve({200, document_});
        ready_.set_value(server.listening() ? server.url() : QUrl());
        exec();
    }

private:
    QByteArray document_;
    std::promise<QUrl> ready_;
};

} // namespace e2e
