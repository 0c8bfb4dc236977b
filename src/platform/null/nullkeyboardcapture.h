#pragma once

#include "platform/keyboardcapture.h"

namespace lumatap::platform {

// For platforms without a capture backend: the program runs, keys never arrive.
class NullKeyboardCapture final : public KeyboardCapture {
public:
    StartResult start(Sink) override { return StartResult::Unavailable; }
};

} // namespace lumatap::platform
