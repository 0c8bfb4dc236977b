#pragma once

#include "platform/overlaytraits.h"

namespace lumatap::platform {

// For platforms whose always-on-top, input-transparent tool windows are already left
// alone by the system.
class NullOverlayTraits final : public OverlayTraits {
public:
    void apply(QWindow&) override {}
};

} // namespace lumatap::platform
