#include "Api.h"

#include <spdlog/spdlog.h>

namespace vyncore {

// Library-wide start-up; the log settings only choose how loud the library's own messages are.
void startLibrary(const vyn_init_config* config)
{
    if (config && config->log_level >= 4)
        spdlog::debug("vyncore: initialized");
}

} // namespace vyncore
