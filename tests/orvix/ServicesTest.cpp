/*
 * Checks file loading, the base directory and the millisecond clock. The fixture sends the default
 * spdlog logger into a string stream, so that a test can read what the code under test logged as
 * well as what it returned. Base directory and default logger are global state, which is why both
 * are saved before a test and put back after it.
 */
#include "orvix/Services.h"
#include "support/TempHome.h"
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>

namespace {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both old values are read before anything is replaced; TearDown needs them to undo the
        // test's changes.
        previousBase_ = orvix::get_base_directory();
        previousLogger_ = spdlog::default_logger();
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    }
    void TearDown() override
    {
        // The test logger's sink refers to log_, a member of this fixture. It must stop being the
        // default before the fixture is destroyed, or later log calls would write to a dead
        // stream.
        spdlog::set_default_logger(previousLogger_);
        orvix::set_base_directory(previousBase_);
    }
    void write(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    testsupport::TempDir dir_;
    std::ostringstream log_;
    std::wstring previousBase_;
    std::shared_ptr<spdlog::logger> previousLogger_;
};

TEST_F(ServicesTest, ReadsTheWholeFileWithItsLineEnds)
{
    const auto path = dir_.path() / "crlf.txt";
    write(path, "a\r\nb\r\n");
    // Text mode converts nothing on this platform.
    EXPECT_EQ(orvix::load_text_file(path.wstring()), "a\r\nb\r\n");
    write(path, "");
    EXPECT_EQ(orvix::load_text_file(path.wstring()), "");
    EXPECT_TRUE(log_.str().empty());
}

TEST_F(ServicesTest, MissingFileGivesEmptyTextAndOneErrorLine)
{
    const auto path = dir_.path() / "windows10.json";
    EXPECT_EQ(orvix::load_text_file(path.wstring()), "");
    const std::string log = log_.str();
    EXPECT_NE(log.find("Failed to load file '" + path.string() + "'"), std::string::npos) << log;
    // Counting line ends catches a second report of the same failure, which the search above would
    // miss.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(ServicesTest, ResourceTextIsFoundBelowTheBaseDirectory)
{
    write(dir_.path() / "windows10.json", "{}");
    orvix::set_base_directory(dir_.path().wstring());
    EXPECT_EQ(orvix::get_base_directory(), dir_.path().wstring());
    EXPECT_EQ(orvix::load_resource_text(L"windows10.json"), "{}");
    // A trailing separator adds no second one.
    orvix::set_base_directory(dir_.path().wstring() + L"/");
    EXPECT_EQ(orvix::load_resource_text(L"windows10.json"), "{}");
    EXPECT_TRUE(log_.str().empty()) << log_.str();
}

TEST_F(ServicesTest, TickIsWallClockMilliseconds)
{
    using namespace std::chrono;
    // The tick is bracketed by two readings of the same clock, so no tolerance is needed.
    const int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t tick = orvix::get_tick_ms();
    const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
}

} // namespace
