#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace lumatap::platform::dbus {

// A thread of its own for a D-Bus watcher: the watcher object is made, run (its replies and
// signals arrive in this thread's event loop) and destroyed there, so neither a slow bus
// nor a slow peer can hold up the main thread, where the band draws its frames.
class BusThread : public QThread {
public:
    using Make = std::function<std::unique_ptr<QObject>()>;

    explicit BusThread(Make make)
        : make_(std::move(make)) {}
    ~BusThread() override {
        requestInterruption(); // in case the watcher is still being made
        quit();
        wait();
    }

protected:
    void run() override {
        const std::unique_ptr<QObject> watcher = make_();
        if (!isInterruptionRequested()) {
            exec();
        }
    }

private:
    Make make_;
};

// Starts a thread that makes a `Worker` of `sink`, has it begin() and runs its events.
template <typename Worker, typename Sink> std::unique_ptr<BusThread> startBusWorker(Sink sink) {
    auto thread =
        std::make_unique<BusThread>([sink = std::move(sink)]() -> std::unique_ptr<QObject> {
            auto worker = std::make_unique<Worker>(sink);
            worker->begin();
            return worker;
        });
    thread->start();
    return thread;
}

} // namespace lumatap::platform::dbus
