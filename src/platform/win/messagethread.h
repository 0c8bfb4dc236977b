#pragma once

#include <functional>
#include <thread>

namespace lumatap::platform::win {

// A thread with a message queue, for a watch whose system calls come as window messages or
// events on the thread that asked for them. The body sets up, calls `ready`, runs
// runMessageLoop() and tears down; the destructor ends the loop and joins the thread.
class MessageThread {
public:
    using Body = std::function<void(const std::function<void()>& ready)>;

    MessageThread() = default;
    ~MessageThread();
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Starts the body and waits until it is ready (or has returned). False when the thread
    // cannot be made.
    bool start(Body body);

    // The body's loop: dispatches messages until the destructor asks it to end.
    static void runMessageLoop();

private:
    std::thread thread_;
    unsigned long threadId_ = 0;
};

} // namespace lumatap::platform::win
