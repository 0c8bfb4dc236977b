#pragma once

#include "platform/sessionlock.h"

namespace lumatap::platform {

// Where no lock state is reported: the lock never pauses.
class NullSessionLockWatch final : public SessionLockWatch {
public:
    void start(Sink) override {}
};

} // namespace lumatap::platform
