/*
 * Collects what is logged through spdlog's default logger while a capture exists, then puts the
 * former logger back. The sink stores level and text under its own mutex, and readers get copies,
 * so other threads may go on logging.
 */
#include "support/LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <vector>

namespace testsupport {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<Line> lines;

    std::vector<Line> copy()
    {
        std::lock_guard lock(mutex_);
        return lines;
    }
    void reset()
    {
        std::lock_guard lock(mutex_);
        lines.clear();
    }

protected:
    // The base class calls this with mutex_ already held; locking it again here would deadlock.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        const auto level = spdlog::level::to_string_view(msg.level);
        lines.push_back({std::string(level.data(), level.size()), std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

void installDefaultLogger(std::shared_ptr<spdlog::logger> logger)
{
    static std::mutex keptMutex;
    // Every logger ever installed is kept for the life of the process, as another thread may still
    // be using the replaced one through a raw pointer.
    static auto* kept = new std::vector<std::shared_ptr<spdlog::logger>>();
    std::lock_guard lock(keptMutex);
    kept->push_back(logger);
    spdlog::set_default_logger(std::move(logger));
}

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger())
{
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    // Without this, spdlog's default level would drop debug and trace lines.
    logger->set_level(spdlog::level::trace);
    installDefaultLogger(std::move(logger));
}

LogCapture::~LogCapture()
{
    if (previous_) {
        installDefaultLogger(previous_);
    }
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    return sink_->copy();
}

std::vector<std::string> LogCapture::texts(const std::string& level) const
{
    std::vector<std::string> out;
    for (const auto& line : sink_->copy()) {
        if (line.level == level) {
            out.push_back(line.text);
        }
    }
    return out;
}

void LogCapture::clear()
{
    sink_->reset();
}

} // namespace testsupport
