#include "framecounter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

FrameCounter::FrameCounter(const QString& display, unsigned long window) {
    x_ = XOpenDisplay(display.toLocal8Bit().constData());
    int eventBase = 0;
    int errorBase = 0;
    if (x_ == nullptr || !XDamageQueryExtension(x_, &eventBase, &errorBase)) {
        return;
    }
    damage_ = XDamageCreate(x_, window, XDamageReportNonEmpty);
    XFlush(x_);
    thread_ = std::thread([this, notify = eventBase + XDamageNotify] { run(notify); });
}

FrameCounter::~FrameCounter() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closing the connection frees the damage object; destroying it by hand would be an
    // error once the window is gone.
    if (x_ != nullptr) {
        XCloseDisplay(x_);
    }
}

void FrameCounter::run(int notifyEvent) {
    pollfd connection{ConnectionNumber(x_), POLLIN, 0};
    while (!stop_) {
        while (XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            if (event.type == notifyEvent) {
                frames_.fetch_add(1, std::memory_order_relaxed);
                XDamageSubtract(x_, damage_, None, None);
            }
        }
        XFlush(x_);
        poll(&connection, 1, 100);
    }
}
