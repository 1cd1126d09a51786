/*
 * Checks how readWindowSettings turns window_settings.json into a language, the edges of a
 * rectangle and a maximized flag, and what becomes of a missing or damaged file. Each test has a
 * temporary home of its own and a capture of the log; it writes the file, reads the settings and
 * compares both values and messages. What was read before a fault is kept, and the rest stays at
 * the defaults. A damaged file is moved aside, so the next write in the same test creates a new
 * one.
 */
#include "app/MainViewController.h"

#include "application/ApplicationInfo.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WindowSettings : public ::testing::Test {
protected:
    // Resolved at each call, as the user folder changes with the home of each test.
    static fs::path file() { return fs::path(application::get_user_data_directory()) / "window_settings.json"; }
    // Replaces the whole file; the temporary stream closes at the end of the statement, so the
    // text is on disk before the next read.
    static void write(const std::string& text) { std::ofstream(file()) << text; }
    testsupport::TempHome home;
    testsupport::LogCapture log;
};

TEST_F(WindowSettings, DefaultsWithoutAFile)
{
    const auto s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"en-US");
    // Edges, not a size: 64 + 960 = 1024 and 64 + 704 = 768.
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({64, 64, 1024, 768}));
    EXPECT_FALSE(s.maximized);
    // A missing file is a normal first start and logs nothing.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WindowSettings, ReadsTheStoredStateAndReplacesAZeroSize)
{
    write(R"({"language": "de-DE", "position-size": {"position": {"x": 10, "y": 20}, "size": {"x": 800, "y": 600},
              "maximized": true}})");
    auto s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"de-DE");
    // The file holds a size, the result holds edges: 10 + 800 = 810 and 20 + 600 = 620.
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({10, 20, 810, 620}));
    EXPECT_TRUE(s.maximized);

    write(R"({"language": "en-US", "position-size": {"position": {"x": -5, "y": 7}, "size": {"x": 0, "y": 300},
              "maximized": false}})");
    s = app::MainViewController::readWindowSettings();
    // One zero replaces both dimensions by 1024 x 768, so the height of 300 is dropped as well: -5
    // + 1024 = 1019 and 7 + 768 = 775. The negative position is kept.
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({-5, 7, 1019, 775}));
}

TEST_F(WindowSettings, DamagedFileKeepsWhatWasReadAndLogs)
{
    write(R"({"language": "ja-JP", "position-size": {"maximized": "yes"}})");
    auto s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"ja-JP");
    EXPECT_FALSE(s.maximized);
    EXPECT_EQ(s.right, 1024);
    EXPECT_EQ(log.texts("error"), std::vector<std::string>{"Failed to load file. what(): "
                                                           "[json.exception.type_error.302] type must be boolean, "
                                                           "but is string"});
    // The capture gathers messages until it is cleared, and the checks compare the complete list
    // of errors.
    log.clear();
    // Without any window state the error is about a boolean, so the maximized flag is read before
    // position and size, and a fault there leaves the whole rectangle at its defaults.
    write(R"({"language": "ko-KR"})");
    s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"ko-KR") << "a file without the window state still gives its language";
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({64, 64, 1024, 768}));
    EXPECT_EQ(log.texts("error"),
              std::vector<std::string>{
                  "Failed to load file. what(): [json.exception.type_error.302] type must be boolean, but is null"});
    log.clear();
    // Valid JSON, but an array has no string keys: the first access fails, and even the language
    // stays at its default.
    write("[1, 2]");
    s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"en-US");
    ASSERT_EQ(log.texts("error").size(), 1u);
    EXPECT_NE(log.texts("error")[0].find("cannot use operator[] with a string argument with array"), std::string::npos);
    log.clear();
    write("{ not json");
    app::MainViewController::readWindowSettings();
    EXPECT_EQ(log.texts("error").size(), 1u);
}

TEST_F(WindowSettings, DamagedFilesAreKeptBesideUnderNamesOfTheirOwn)
{
    write("{ not json");
    app::MainViewController::readWindowSettings();
    // The first kept file still holds the plain ".broken" name, so this one has to get a numbered
    // name instead of overwriting it.
    write("[1, 2]");
    app::MainViewController::readWindowSettings();
    EXPECT_FALSE(fs::exists(file()));
    // += appends to the file name itself, where / would add a folder level.
    EXPECT_EQ(slurp(fs::path(file()) += ".broken"), "{ not json");
    EXPECT_EQ(slurp(fs::path(file()) += ".1.broken"), "[1, 2]");
    EXPECT_EQ(log.texts("warning"),
              std::vector<std::string>({"Kept the damaged file as " + (fs::path(file()) += ".broken").string() +
                                            "; the window settings start from what could be read",
                                        "Kept the damaged file as " + (fs::path(file()) += ".1.broken").string() +
                                            "; the window settings start from what could be read"}));
}


} // namespace
