#pragma once

#include "platform/loginstart.h"

namespace lumatap::platform {

// Where the program knows no way to start at login.
class NullLoginStart final : public LoginStart {
public:
    bool enabled() const override { return false; }
    bool setEnabled(bool on) override { return !on; }
};

} // namespace lumatap::platform
