#include "application/Log.h"

#include "application/ApplicationInfo.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <vector>

namespace application {

namespace {

// Threads write through the default logger they took (the camera library's through its bare pointer) while
// another thread may install a new one: every logger that was the default stays alive until the process ends, so
// none is freed under a thread that still writes through it, and the last reference is never spdlog's.
void install_default(std::shared_ptr<spdlog::logger> logger)
{
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<spdlog::logger>>();
    std::lock_guard lock(mutex);
    if (auto previous = spdlog::default_logger())
        kept->push_back(std::move(previous));
    kept->push_back(logger);
    spdlog::set_default_logger(std::move(logger));
}

} // namespace

void open_log(const std::filesystem::path& file)
{
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), 2097152, 3, true);
    auto logger = std::make_shared<spdlog::logger>(get_application_info().product_name, std::move(sink));
    // The log is read while the program runs and after it was killed or crashed: a line held in the buffer
    // would be lost then, and the lines are few.
    logger->flush_on(spdlog::level::info);
    spdlog::register_logger(logger);
    install_default(std::move(logger));
}

void open_stderr_log()
{
    auto logger = std::make_shared<spdlog::logger>(get_application_info().product_name,
                                                   std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->flush_on(spdlog::level::info);
    install_default(std::move(logger));
}

void shutdown_log()
{
    spdlog::shutdown();
    // spdlog::shutdown leaves no default logger; the free logging functions would then dereference null.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::null_sink_mt>()));
}

} // namespace application
