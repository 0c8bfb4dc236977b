#include "overlay/clock.h"

namespace lumatap::overlay {

SteadyClock::SteadyClock() {
    timer_.start();
}

double SteadyClock::now() const {
    return static_cast<double>(timer_.nsecsElapsed()) * 1e-9;
}

} // namespace lumatap::overlay
