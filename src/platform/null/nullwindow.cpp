#include "platform/monitor.h"

namespace lumatap::platform {

// Platforms whose window flags already keep tool windows out of the taskbar.
void excludeFromTaskbar(QWindow&) {}

} // namespace lumatap::platform
