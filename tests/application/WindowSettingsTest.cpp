#include "app/MainViewController.h"

#include "app/MainModel.h"
#include "application/ApplicationInfo.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "qtview/interfaces/IMainView.h"
#include "support/FakeMainView.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using testsupport::FakeMainView;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WindowSettings : public ::testing::Test {
protected:
    static fs::path file() { return fs::path(application::get_user_data_directory()) / "window_settings.json"; }
    static void write(const std::string& text) { std::ofstream(file()) << text; }
    testsupport::TempHome home;
    testsupport::LogCapture log;
};

TEST_F(WindowSettings, DefaultsWithoutAFile)
{
    const auto s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"en-US");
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
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({10, 20, 810, 620}));
    EXPECT_TRUE(s.maximized);

    write(R"({"language": "en-US", "position-size": {"position": {"x": -5, "y": 7}, "size": {"x": 0, "y": 300},
              "maximized": false}})");
    s = app::MainViewController::readWindowSettings();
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
    log.clear();
    write(R"({"language": "ko-KR"})");
    s = app::MainViewController::readWindowSettings();
    EXPECT_EQ(s.language, L"ko-KR") << "a file without the window state still gives its language";
    EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}), std::vector<int>({64, 64, 1024, 768}));
    EXPECT_EQ(log.texts("error"),
              std::vector<std::string>{
                  "Failed to load file. what(): [json.exception.type_error.302] type must be boolean, but is null"});
    log.clear();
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

TEST_F(WindowSettings, AViewOutlivingItsControllerCallsNoHandlerOfIt)
{
    auto view = std::make_shared<FakeMainView>();
    auto controller = std::make_unique<app::MainViewController>(view, std::make_shared<app::MainModel>());
    ASSERT_EQ(view->onClose.size(), 1u);
    testsupport::TempDir resources;
    std::ofstream(resources.path() / "ja-JP.json") << "{}";
    helper::setResourceDirectory(resources.path().wstring());
    const std::wstring language = Localization::currentLanguage();
    controller.reset();
    app::fireEvent(view->onMove, view.get(), orvix::Vec2<int>{5, 6});
    app::fireEvent(view->onClose, view.get());
    app::fireEvent(view->onLanguageChanged, view.get(), std::wstring(L"ja-JP"));
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    EXPECT_FALSE(fs::exists(file())) << "the handler of a destroyed controller wrote the settings";
    EXPECT_EQ(Localization::currentLanguage(), language) << "the handler of a destroyed controller changed language";
}

TEST_F(WindowSettings, DamagedFilesAreKeptBesideUnderNamesOfTheirOwn)
{
    write("{ not json");
    app::MainViewController::readWindowSettings();
    write("[1, 2]");
    app::MainViewController::readWindowSettings();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(slurp(fs::path(file()) += ".broken"), "{ not json");
    EXPECT_EQ(slurp(fs::path(file()) += ".1.broken"), "[1, 2]");
    EXPECT_EQ(log.texts("warning"),
              std::vector<std::string>({"Kept the damaged file as " + (fs::path(file()) += ".broken").string() +
                                            "; the window settings start from what could be read",
                                        "Kept the damaged file as " + (fs::path(file()) += ".1.broken").string() +
                                            "; the window settings start from what could be read"}));
}

TEST_F(WindowSettings, TheControllerTakesTheSettingsReadAtStartInsteadOfReadingAgain)
{
    write("{ not json");
    app::WindowSettings settings;
    settings.left = 300;
    settings.top = 200;
    settings.right = 1500;
    settings.bottom = 1100;
    auto view = std::make_shared<FakeMainView>();
    app::MainViewController controller(view, std::make_shared<app::MainModel>(), settings);
    EXPECT_EQ(view->position, (orvix::Vec2<int>{300, 200}));
    EXPECT_EQ(view->size, (orvix::Vec2<int>{1200, 900}));
    EXPECT_EQ(slurp(file()), "{ not json") << "the file was read again";
    EXPECT_TRUE(log.lines().empty());
}

// A language whose file is there but broken stays the stored language; one without a file gives way to the
// language in use, as before.
TEST_F(WindowSettings, ABrokenLanguageFileKeepsTheStoredLanguage)
{
    testsupport::TempDir resources;
    std::ofstream(resources.path() / "en-US.json") << "{}";
    std::ofstream(resources.path() / "de-DE.json") << "{ broken";
    helper::setResourceDirectory(resources.path().wstring());
    ASSERT_TRUE(Localization::loadLanguage(L"en-US"));
    struct Case {
        std::wstring stored;
        std::wstring chosen; // through the language menu, empty for none
        std::string written;
    };
    for (const Case& c : {Case{L"de-DE", L"", "de-DE"}, Case{L"xx-XX", L"", "en-US"}, Case{L"en-US", L"de-DE", "de-DE"},
                          Case{L"de-DE", L"en-US", "en-US"}}) {
        Localization::loadLanguage(c.stored); // as the context does at start
        app::WindowSettings settings;
        settings.language = c.stored;
        auto view = std::make_shared<FakeMainView>();
        app::MainViewController controller(view, std::make_shared<app::MainModel>(), settings);
        if (!c.chosen.empty()) {
            app::fireEvent(view->onLanguageChanged, view.get(), c.chosen);
        }
        app::fireEvent(view->onClose, view.get());
        EXPECT_EQ(nlohmann::json::parse(slurp(file()))["language"], c.written)
            << helper::toUtf8(c.stored) << " / " << helper::toUtf8(c.chosen);
    }
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    Localization::loadLanguage(L"en-US");
}

} // namespace
