#pragma once
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace testsupport {

// Makes logger spdlog's default and keeps it until the process ends: threads of the code under test (the camera
// library's, a folder watcher) take the default logger's bare pointer and may still write through it after a test
// put another one in its place.
void installDefaultLogger(std::shared_ptr<spdlog::logger> logger);

// Makes a logger that records every message (level and text) the default logger for the lifetime of the
// object, and puts the previous default logger back afterwards.
class LogCapture {
public:
    struct Line {
        std::string level;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // The messages of one level ("info", "warning", "error"), in order.
    std::vector<std::string> texts(const std::string& level) const;
    void clear();

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

} // namespace testsupport
