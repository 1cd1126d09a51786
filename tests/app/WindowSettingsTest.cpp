/*
 * Checks how stored window settings are read back and how a stored rectangle is placed on the
 * screens present. The fixture's tests write JSON text into a temporary home, call
 * readWindowSettings and compare the result, the captured log or the files left behind. Position
 * and size from the file come back as left, top, right and bottom edges, bounded but not fitted to
 * a screen. Fitting is a separate step, tested at the end with plain rectangles and no file.
 */
#include "app/MainViewController.h"

#include "application/ApplicationInfo.h"
#include "application_qt/Startup.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, which fails the
// comparisons below.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WindowSettings : public ::testing::Test {
protected:
    // Asking for the directory also creates it, so write() needs no preparation.
    static fs::path file() { return fs::path(application::get_user_data_directory()) / "window_settings.json"; }
    static void write(const std::string& text) { std::ofstream(file()) << text; }
    testsupport::TempHome home;
    testsupport::LogCapture log;
};

TEST_F(WindowSettings, DefaultsWithoutAFile)
{
    const auto s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"en-US");
    // These are edges, not sizes: the default window is 960 wide and 704 high.
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({64, 64, 1024, 768}));
    EXPECT_FALSE(s.maximized);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WindowSettings, ReadsTheStoredStateAndReplacesAZeroSize)
{
    write(R"({"language": "de-DE", "position-size": {"position": {"x": 10, "y": 20}, "size": {"x": 800, "y": 600},
              "maximized": true}})");
    auto s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"de-DE");
    // The edges are sums of position and size: 10 + 800 = 810 and 20 + 600 = 620.
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({10, 20, 810, 620}));
    EXPECT_TRUE(s.maximized);

    write(R"({"language": "en-US", "position-size": {"position": {"x": -5, "y": 7}, "size": {"x": 0, "y": 300},
              "maximized": false}})");
    s = app::MainViewController::readWindowSettings();
    // One zero replaces both dimensions by 1024 x 768, so the stored height of 300 is dropped: -5
    // + 1024 = 1019 and 7 + 768 = 775. The negative position stays.
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({-5, 7, 1019, 775}));
}

TEST_F(WindowSettings, DamagedFileKeepsWhatWasReadAndLogs)
{
    write(R"({"language": "ja-JP", "position-size": {"maximized": "yes"}})");
    auto s = app::MainViewController::readWindowSettings();
    // The language is taken before the window state, so it survives the wrong type that ends the
    // reading, while the geometry keeps its defaults.
    EXPECT_EQ(s.language, L"ja-JP");
    EXPECT_FALSE(s.maximized);
    EXPECT_EQ(s.right, 1024);
    EXPECT_EQ(log.texts("error"), std::vector<std::string>{"Failed to load file. what(): "
                                                           "[json.exception.type_error.302] type must be boolean, "
                                                           "but is string"});
    log.clear();
    write(R"({"language": "ko-KR"})");
    s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"ko-KR") << "a file without the window state still gives its language";
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({64, 64, 1024, 768}));
    // A missing maximized entry reads as null and ends in the same type error as a wrong value.
    EXPECT_EQ(log.texts("error"),
              std::vector<std::string>{
                  "Failed to load file. what(): [json.exception.type_error.302] type must be boolean, but is null"});
    log.clear();
    // An array is valid JSON but cannot be asked for a key, so even the language keeps its
    // default.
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
    write("[1, 2]");
    app::MainViewController::readWindowSettings();
    // The damaged file is moved, not copied, so nothing is left under the original name.
    EXPECT_FALSE(fs::exists(file()));
    // += extends the file name itself, where / would add a folder level.
    EXPECT_EQ(slurp(fs::path(file()) += ".broken"), "{ not json");
    // The second file gets a number in its name, so the one kept earlier is not overwritten.
    EXPECT_EQ(slurp(fs::path(file()) += ".1.broken"), "[1, 2]");
    EXPECT_EQ(log.texts("warning"),
              std::vector<std::string>({"Kept the damaged file as " + (fs::path(file()) += ".broken").string() +
                                            "; the window settings start from what could be read",
                                        "Kept the damaged file as " + (fs::path(file()) += ".1.broken").string() +
                                            "; the window settings start from what could be read"}));
}

TEST_F(WindowSettings, NumbersBeyondAnyScreenAreReadAsABoundNotAsGarbage)
{
    // Position and size are each limited to 1048576 either way before they are added. In the first
    // case x gives 1048576 + 1048576 = 2097152 and y gives -1048576 + 500 = -1048076. The second
    // case lies within the bound and is summed as stored. In the third the width 10.9 loses its
    // fraction: 1048576 + 10 = 1048586.
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {R"({"x": 1e30, "y": -1e30}, "size": {"x": 1e30, "y": 500})", {1048576, -1048576, 2097152, -1048076}},
        {R"({"x": 100000, "y": -100000}, "size": {"x": 32767, "y": 40000})", {100000, -100000, 132767, -60000}},
        {R"({"x": 18446744073709551615, "y": -9223372036854775807}, "size": {"x": 10.9, "y": 20})",
         {1048576, -1048576, 1048586, -1048556}},
    };
    for (const auto& [positionSize, rect] : cases) {
        // The fragment starts with the value of position and ends after the size object, so two
        // braces close the text.
        write(R"({"language": "en-US", "position-size": {"maximized": false, "position": )" + positionSize + "}}");
        const auto s = app::MainViewController::readWindowSettings();
        EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), rect) << positionSize;
        EXPECT_TRUE(fs::exists(file())) << "a readable file is not kept";
    }
}

TEST(WindowPlacement, StoredGeometryIsFittedToTheScreens)
{
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char* label;
        QRect stored;
        QRect fitted;
    };
    // QRect takes x, y, width and height here. A window may hang over an edge, but its size is cut
    // to its screen and a stray one is moved: 1100 wide on a 1920 screen ends up at x = 1920 -
    // 1100 = 820. The window that is too high on the second screen keeps y = 10, although its
    // height becomes the full 1024.
    const std::vector<Case> cases = {
        {"inside stays", QRect(63, 41, 1100, 800), QRect(63, 41, 1100, 800)},
        {"partly beyond the edge stays", QRect(1500, 500, 1100, 800), QRect(1500, 500, 1100, 800)},
        {"on the second screen stays", QRect(2000, 10, 1000, 700), QRect(2000, 10, 1000, 700)},
        {"too large shrinks to its screen", QRect(10, 10, 32767, 40000), QRect(0, 0, 1920, 1050)},
        {"too high on the second screen", QRect(1950, 10, 1000, 5000), QRect(1950, 10, 1000, 1024)},
        {"far away comes onto the first screen", QRect(100000, -100000, 1100, 800), QRect(820, 0, 1100, 800)},
        {"title bar above the screens", QRect(100, -50, 1100, 800), QRect(100, 0, 1100, 800)},
        {"bound of the settings reader", QRect(1048576, -1048576, 1048576, 1048576), QRect(0, 0, 1920, 1050)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(application::fit_to_screens(c.stored, screens), c.fitted) << c.label;
    }
    EXPECT_EQ(application::fit_to_screens(QRect(5, 6, 7, 8), {}), QRect(5, 6, 7, 8)) << "no screens, no change";
}

} // namespace
