#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

struct _XDisplay;

// The frames of one window as the X server sees them drawn, counted from outside the
// program, so any build of it can be measured. Each change of the window's contents
// raises one damage report, taken back at once: a frame counts once however many
// rectangles it puts. Runs a thread with an X connection of its own.
class FrameCounter {
public:
    FrameCounter(const QString& display, unsigned long window);
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // False when the X server has no DAMAGE extension or the display cannot be opened.
    bool counting() const { return thread_.joinable(); }
    std::uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }

private:
    void run(int notifyEvent);

    _XDisplay* x_ = nullptr;
    unsigned long damage_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::thread thread_;
};
