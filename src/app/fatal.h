#pragma once

namespace lumatap::app {

// Ends the process at a start-up failure with a short message on standard error.
[[noreturn]] void fatal(const char* message);

} // namespace lumatap::app
