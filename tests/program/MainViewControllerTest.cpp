/*
 * Drives the main controller through the events of its view and checks window position, settings
 * file and current language. Each test builds a view and a model, hands them to a controller and
 * then fires view events as a user's actions would; closing is the event that writes the settings,
 * which are read back from disk. The language and the resource folder are shared by the whole
 * process, so a test that points them elsewhere puts the shipped ones back at its end.
 */
#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "application/ApplicationInfo.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "qtview/QtMainView.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// The main controller on a main window that is never shown.
namespace {

std::string slurp(const fs::path& p)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MainController : public ::testing::Test {
protected:
    static fs::path file() { return fs::path(application::get_user_data_directory()) / "window_settings.json"; }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line runs.
    static void write(const std::string& text) { std::ofstream(file()) << text; }
    // The window takes its texts from the language file; the shipped one is loaded before the log is watched.
    struct ShippedLanguage {
        ShippedLanguage()
        {
            helper::setResourceDirectory(testsupport::dataDir().wstring());
            Localization::loadLanguage(L"en-US");
        }
    };
    // Members are built in this order, and it matters: the private home comes first, then the
    // language, and the log capture last.
    testsupport::TempHome home;
    ShippedLanguage language;
    testsupport::LogCapture log;
};

TEST_F(MainController, AViewOutlivingItsControllerCallsNoHandlerOfIt)
{
    auto view = std::make_shared<app::QtMainView>(0, 0, 1024, 768);
    auto controller = std::make_unique<app::MainViewController>(view, std::make_shared<app::MainModel>());
    // Proves that a handler was attached; without one the checks below would pass for nothing.
    ASSERT_EQ(view->onClose.size(), 1u);
    testsupport::TempDir resources;
    // An empty but valid language file, so that a handler left behind could really switch to ja-JP
    // and be noticed.
    std::ofstream(resources.path() / "ja-JP.json") << "{}";
    helper::setResourceDirectory(resources.path().wstring());
    const std::wstring language = Localization::currentLanguage();
    // The view is still held here, so it outlives the controller, and the events below reach
    // whatever handlers remain.
    controller.reset();
    app::fireEvent(view->onMove, view.get(), orvix::Vec2<int>{5, 6});
    app::fireEvent(view->onClose, view.get());
    app::fireEvent(view->onLanguageChanged, view.get(), std::wstring(L"ja-JP"));
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    EXPECT_FALSE(fs::exists(file())) << "the handler of a destroyed controller wrote the settings";
    EXPECT_EQ(Localization::currentLanguage(), language) << "the handler of a destroyed controller changed language";
}

TEST_F(MainController, TheControllerTakesTheSettingsReadAtStartInsteadOfReadingAgain)
{
    // Broken on purpose: a second read would show up in the log or as changed content.
    write("{ not json");
    app::WindowSettings settings;
    settings.left = 300;
    settings.top = 200;
    settings.right = 1500;
    settings.bottom = 1100;
    auto view = std::make_shared<app::QtMainView>(0, 0, 1024, 768);
    app::MainViewController controller(view, std::make_shared<app::MainModel>(), settings);
    EXPECT_EQ(view->pos(), QPoint(300, 200));
    // The settings hold edges, not a size: 1500 - 300 = 1200 wide and 1100 - 200 = 900 high.
    EXPECT_EQ(view->size(), QSize(1200, 900));
    EXPECT_EQ(slurp(file()), "{ not json") << "the file was read again";
    // Prints each unexpected line, so a failure shows what was logged.
    for (const auto& l : log.lines()) ADD_FAILURE() << l.text;
    EXPECT_TRUE(log.lines().empty());
}

// A language whose file is there but broken stays the stored language; one without a file gives way to the
// language in use, as before.
TEST_F(MainController, ABrokenLanguageFileKeepsTheStoredLanguage)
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
    // The broken de-DE is kept whether it was stored or picked in the menu; xx-XX has no file, so
    // the en-US in use is written; picking en-US replaces a stored de-DE.
    for (const Case& c : {Case{L"de-DE", L"", "de-DE"}, Case{L"xx-XX", L"", "en-US"}, Case{L"en-US", L"de-DE", "de-DE"},
                          Case{L"de-DE", L"en-US", "en-US"}}) {
        // The result is ignored because loading de-DE or xx-XX is meant to fail here.
        Localization::loadLanguage(c.stored); // as the context does at start
        app::WindowSettings settings;
        settings.language = c.stored;
        auto view = std::make_shared<app::QtMainView>(0, 0, 1024, 768);
        app::MainViewController controller(view, std::make_shared<app::MainModel>(), settings);
        if (!c.chosen.empty()) {
            app::fireEvent(view->onLanguageChanged, view.get(), c.chosen);
        }
        // Closing writes the settings file that the next line parses.
        app::fireEvent(view->onClose, view.get());
        EXPECT_EQ(nlohmann::json::parse(slurp(file()))["language"], c.written)
            << helper::toUtf8(c.stored) << " / " << helper::toUtf8(c.chosen);
    }
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    Localization::loadLanguage(L"en-US");
}

} // namespace
