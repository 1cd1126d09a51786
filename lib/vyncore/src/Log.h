// The library's logger: a file of its own when vyn_init_library names one, else the program's default logger.
#pragma once

#include <spdlog/logger.h>

namespace vyncore {
spdlog::logger& log();
}
