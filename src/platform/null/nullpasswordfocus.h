#pragma once

#include "platform/passwordfocus.h"

namespace lumatap::platform {

// Where no focus can be followed: every key shows.
class NullPasswordFocusWatch final : public PasswordFocusWatch {
public:
    void start(Sink) override {}
};

} // namespace lumatap::platform
