#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace lumatap::app {

void fatal(const char* message) {
    std::fprintf(stderr, "lumatap: %s\n", message);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace lumatap::app
