#include "application/Log.h"

#include "application/ApplicationInfo.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace application {
namespace {

// The free logging functions and the camera library write through the default logger's bare pointer, from any
// thread, without holding it: a logger that was once the default must never be freed, or a thread in the middle
// of a line writes through freed memory. So every such logger is kept until the process ends (a few loggers,
// one for each opening of the log), and shutting the log down empties its outlet instead of freeing it.
struct Loggers {
    std::mutex mutex;
    std::vector<std::shared_ptr<spdlog::logger>> kept;
    // The logger opened last and its sink, which the file or stream behind it leaves when the log shuts down; the
    // sink's own mutex orders that against a line being written.
    std::shared_ptr<spdlog::logger> current;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> outlet;
};

Loggers& loggers()
{
    // Never destroyed: threads that outlive main's return (the camera library's) may still log.
    static auto* const all = new Loggers;
    return *all;
}

void install(spdlog::sink_ptr sink)
{
    auto outlet = std::make_shared<spdlog::sinks::dist_sink_mt>(std::vector<spdlog::sink_ptr>{std::move(sink)});
    auto logger = std::make_shared<spdlog::logger>(get_application_info().product_name, outlet);
    // The log is read while the program runs and after it was killed or crashed: a line held in the buffer
    // would be lost then, and the lines are few.
    logger->flush_on(spdlog::level::info);
    Loggers& all = loggers();
    std::lock_guard lock(all.mutex);
    // The logger replaced (spdlog's own console logger, or one a test installed) may be in use as well.
    if (auto previous = spdlog::default_logger()) {
        all.kept.push_back(std::move(previous));
    }
    all.kept.push_back(logger);
    all.current = logger;
    all.outlet = std::move(outlet);
    spdlog::set_default_logger(std::move(logger));
}

} // namespace

void open_log(const std::filesystem::path& file)
{
    install(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), 2097152, 3, true));
}

void open_stderr_log()
{
    install(std::make_shared<spdlog::sinks::stderr_sink_mt>());
}

void shutdown_log()
{
    Loggers& all = loggers();
    std::lock_guard lock(all.mutex);
    // The logger stays the default, alive, and discards what comes: a thread that still logs (a camera callback, a
    // destructor) writes nowhere instead of through a freed logger.
    if (all.current) {
        all.current->flush();
        all.current->set_level(spdlog::level::off);
        all.current.reset();
    }
    if (all.outlet) {
        // Closes the file: a line that passed the level check before waits for the outlet's lock, then goes
        // nowhere.
        all.outlet->flush();
        all.outlet->set_sinks({});
        all.outlet.reset();
    }
}

} // namespace application
