#include "Api.h"
#include "Log.h"

#include <arv.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace vyncore {

namespace {
std::shared_ptr<spdlog::logger> g_own; // set once by startLibrary, before other threads use the library

spdlog::level::level_enum levelOf(int32_t l)
{
    switch (l) {
    case 0:
        return spdlog::level::off;
    case 1:
        return spdlog::level::err;
    case 2:
        return spdlog::level::warn;
    case 3:
        return spdlog::level::info;
    default:
        return spdlog::level::debug;
    }
}
} // namespace

spdlog::logger& log()
{
    if (g_own)
        return *g_own;
    // Without a log file of its own the library writes into the program's log.
    return *spdlog::default_logger_raw();
}

// Library-wide start-up: a log file of the library's own when the configuration names one.
void startLibrary(const vyn_init_config* config)
{
    if (config && config->internal_log_level > 0) // Aravis's own messages, on standard error
        arv_debug_enable(("all:" + std::to_string(std::min(config->internal_log_level, 3))).c_str());
    if (!config || (!(config->log_file && *config->log_file) && !(config->log_targets & 2)))
        return;
    std::vector<spdlog::sink_ptr> sinks;
    if (config->log_file && *config->log_file && (config->log_targets & 1)) {
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(config->log_file));
        } catch (const std::exception& e) {
            // A log file that cannot be opened must not keep the cameras from working.
            spdlog::warn("vyncore: cannot open the log file: {}", e.what());
        }
    }
    if (config->log_targets & 2)
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    if (sinks.empty())
        return;
    g_own = std::make_shared<spdlog::logger>("vyncore", sinks.begin(), sinks.end());
    g_own->set_level(levelOf(config->log_level));
}

} // namespace vyncore
