#include "application/Log.h"

#include "support/TempHome.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Log, RotatesAtEveryStartAndKeepsThreeBackups)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "log.txt";
    for (int session = 1; session <= 5; ++session) {
        application::open_log(file);
        spdlog::info("session {}", session);
        EXPECT_EQ(spdlog::default_logger()->name(), "Vantrel");
        application::shutdown_log();
    }
    EXPECT_NE(slurp(file).find("session 5"), std::string::npos);
    EXPECT_NE(slurp(dir.path() / "log.1.txt").find("session 4"), std::string::npos);
    EXPECT_NE(slurp(dir.path() / "log.2.txt").find("session 3"), std::string::npos);
    EXPECT_NE(slurp(dir.path() / "log.3.txt").find("session 2"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "log.4.txt"));
    // Lines carry the library's default layout: time, logger name, level, message.
    EXPECT_NE(slurp(file).find("[Vantrel] [info] session 5"), std::string::npos);
}

TEST(Log, AnEmptyFileIsNotRotated)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "log.txt";
    std::ofstream(file).close();
    application::open_log(file);
    application::shutdown_log();
    EXPECT_FALSE(fs::exists(dir.path() / "log.1.txt"));
}

TEST(Log, LinesAfterShutdownAreDroppedWithoutCrashing)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "log.txt";
    application::open_log(file);
    spdlog::info("before");
    application::shutdown_log();
    const auto size = fs::file_size(file);
    // Late lines, also from other threads (camera callbacks, workers), must neither crash nor reach the file.
    spdlog::error("after {}", 1);
    std::thread([] { spdlog::warn("from a thread"); }).join();
    ASSERT_NE(spdlog::default_logger_raw(), nullptr);
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(slurp(file).find("after"), std::string::npos);
}

// Camera and recording threads log through spdlog's bare default pointer, without holding the logger: a log that
// shuts down (and opens again, as the next start in the same process does) must not free what they write through.
// Under AddressSanitizer a freed logger shows as a use after free.
TEST(Log, AThreadLoggingWhileTheLogShutsDownWritesThroughNoFreedLogger)
{
    testsupport::TempDir dir;
    for (int session = 1; session <= 40; ++session) {
        const fs::path file = dir.path() / ("session" + std::to_string(session) + ".txt");
        application::open_log(file);
        // Started after the log opened, as the camera's threads are: it logs through this session's logger.
        std::atomic<bool> stop{false};
        std::atomic<long> lines{0};
        const auto waitForLines = [&lines](long count) {
            for (const long start = lines; lines < start + count;) {
                std::this_thread::yield();
            }
        };
        std::thread camera([&] {
            while (!stop) {
                spdlog::info("frame {}", lines.load());
                spdlog::default_logger_raw()->warn("frame dropped"); // the camera library's way
                ++lines;
            }
        });
        waitForLines(20);
        application::shutdown_log();
        const auto size = fs::file_size(file);
        waitForLines(200);
        stop = true;
        camera.join();
        ASSERT_NE(slurp(file).find("frame"), std::string::npos) << "the lines of an open log reach it";
        ASSERT_EQ(fs::file_size(file), size) << "a shut log takes no more lines";
    }
}

// The camera library's threads write through the bare pointer of the default logger they took: a log opened in
// its place must not free the one such a thread still writes through (a use after free under the sanitizers).
TEST(Log, ALoggerReplacedAsTheDefaultStaysUsableForAThreadThatTookIt)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "log.txt";
    application::open_log(file);
    spdlog::logger* taken = spdlog::default_logger_raw();
    application::open_stderr_log();
    std::thread([taken] { taken->info("through the replaced logger"); }).join();
    application::shutdown_log();
    EXPECT_NE(slurp(file).find("through the replaced logger"), std::string::npos);
}

TEST(Log, UnopenableFileThrows)
{
    testsupport::TempDir dir;
    fs::create_directory(dir.path() / "log.txt");
    EXPECT_THROW(application::open_log(dir.path() / "log.txt"), spdlog::spdlog_ex);
    spdlog::drop_all();
}

} // namespace
