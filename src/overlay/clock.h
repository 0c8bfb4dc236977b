#pragma once

#include <QElapsedTimer>

namespace lumatap::overlay {

// Seconds as a real number since the view started. Injected so that a frame is a pure
// function of the view's state and the time it is handed.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// The monotonic clock of the running program, counted from construction.
class SteadyClock final : public Clock {
public:
    SteadyClock();
    double now() const override;

private:
    QElapsedTimer timer_;
};

// A clock that only moves when told to: tests, the offline renderer, benchmarks.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0)
        : t_(start) {}
    double now() const override { return t_; }
    void set(double t) { t_ = t; }
    void advance(double dt) { t_ += dt; }

private:
    double t_;
};

} // namespace lumatap::overlay
