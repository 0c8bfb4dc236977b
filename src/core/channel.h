#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace lumatap {

// Unbounded multi-producer, single-consumer channel. send() never waits for the
// receiver (it only takes a short lock and may grow the queue); receive() blocks
// until a value arrives or the channel is closed and drained.
template <typename T> class Channel {
public:
    // Returns false once the channel is closed.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) {
            return std::nullopt;
        }
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool closed_ = false;
};

} // namespace lumatap
