/*
 * Runs the whole program_main inside the test process and checks what the run leaves: the exit
 * code, the window as it was shown, the log and the settings file. A timer set up while each
 * QApplication is constructed polls for the visible main window, records it in g_seen and closes
 * it, or hands it to g_finish, so that the event loop ends and program_main returns. Tests
 * therefore prepare their files in a temporary home before the start and read g_seen and the files
 * after it. The language test has the program start this executable a second time; that process
 * ends during static initialization.
 */
#include "application/ApplicationInfo.h"
#include "application/Program.h"
#include "qtview/QtMainView.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// What the test saw of the running program before it closed the main window.
struct Observed {
    bool shown = false;
    bool maximized = false;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    std::string styleSheet;
    std::string numericLocale;
    std::string screenshot;
    // The main window was destroyed, and the QApplication still existed then.
    bool destroyed = false;
    bool destroyedWithApplication = false;
};
// Reset for each QApplication, so it describes the latest start only.
Observed g_seen;
// Polls left before the observer gives up: 200 polls 50 ms apart, after a first wait of 100 ms,
// give the window about 10 seconds.
int g_maxPolls = 0;
// What the test does with the window once it has looked at it; closing it by default.
std::function<void(app::QtMainView*)> g_finish;

// Null means that the window is not shown yet as well as that it does not exist: a hidden one is
// passed over.
app::QtMainView* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* v = qobject_cast<app::QtMainView*>(w); v != nullptr && v->isVisible()) {
            return v;
        }
    }
    return nullptr;
}

// Runs inside the program's event loop: waits until the window is up and placed, records it and closes it.
void observeAndClose()
{
    app::QtMainView* w = mainWindow();
    // The counter drops only when no window was found, as && stops at its first false operand. A
    // miss arms a new timer and returns, because the program can only bring its window up while
    // the event loop is free to run.
    if (w == nullptr && g_maxPolls-- > 0) {
        QTimer::singleShot(50, observeAndClose);
        return;
    }
    if (w == nullptr) {
        // Ends the event loop with a code other than 0 instead of leaving the test hanging;
        // g_seen.shown stays false.
        QCoreApplication::exit(3);
        return;
    }
    // Let the deferred placement run first.
    QCoreApplication::processEvents();
    // The window dies after this function has returned, so the lambda touches only globals.
    // instance() is null once the application object is gone, which tells the two orders of
    // destruction apart.
    QObject::connect(w, &QObject::destroyed, [] {
        g_seen.destroyed = true;
        g_seen.destroyedWithApplication = QCoreApplication::instance() != nullptr;
    });
    g_seen.shown = true;
    g_seen.maximized = w->isMaximized();
    g_seen.title = w->windowTitle().toStdString();
    g_seen.x = w->geometry().x();
    g_seen.y = w->geometry().y();
    g_seen.width = w->width();
    g_seen.height = w->height();
    g_seen.styleSheet = qApp->styleSheet().toStdString();
    // A null locale only queries the current one. The answer is copied into a string, as a later
    // setlocale call may overwrite the C library's buffer.
    g_seen.numericLocale = std::setlocale(LC_NUMERIC, nullptr);
    QDir().mkpath(VANTREL_SCREENSHOT_DIR);
    // Named after the running test, so a test that starts the program twice keeps the picture of
    // its second start.
    g_seen.screenshot = std::string(VANTREL_SCREENSHOT_DIR) + "/application_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
    w->grab().save(QString::fromStdString(g_seen.screenshot));
    if (g_finish) {
        g_finish(w);
    } else {
        w->close();
    }
}

// Qt calls this from the constructor of each QApplication. The timer cannot fire before the
// program enters its event loop, so the observer finds a program that has finished its setup up to
// there.
void installObserver()
{
    g_seen = {};
    g_maxPolls = 200;
    QTimer::singleShot(100, observeAndClose);
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int startProgram(std::string firstArgument = {})
{
    // Routines stay registered for every later QApplication: one is enough.
    static const bool registered = (qAddPreRoutine(installObserver), true);
    (void)registered;
    // Both strings live until program_main returns, which keeps the pointers in argv valid for the
    // whole run. The array ends with a null pointer in either case, as main's does: argc is 1
    // without an argument and 2 with one.
    std::string name = "vantrel";
    char* argv[] = {name.data(), firstArgument.empty() ? nullptr : firstArgument.data(), nullptr};
    return application::program_main(firstArgument.empty() ? 1 : 2, argv);
}

TEST(ApplicationStart, WritesTheBannerRotatesTheLogShowsAndClosesTheWindow)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    // The text matters: an empty log is not rotated, and log.1.txt would not appear.
    std::ofstream(userDir / "log.txt") << "previous session\n";

    ASSERT_EQ(startProgram(), 0);

    ASSERT_TRUE(g_seen.shown);
    EXPECT_TRUE(g_seen.destroyed) << "the main window must not be leaked";
    EXPECT_TRUE(g_seen.destroyedWithApplication) << "the main window must go before the QApplication";
    EXPECT_EQ(g_seen.title, "Vantrel 4.2");
    EXPECT_FALSE(g_seen.maximized);
    // Default placement (64, 64, 960 x 704) grown to the window's minimum size.
    EXPECT_EQ(g_seen.x, 64);
    EXPECT_EQ(g_seen.y, 64);
    EXPECT_EQ(g_seen.width, 1024);
    EXPECT_EQ(g_seen.height, 768);
    EXPECT_EQ(g_seen.numericLocale, "C");
    const std::string dataDir = (fs::path(application::get_program_directory()) / "data").string();
    // The placeholder must be gone and a known image must lie under the data directory; the first
    // check alone would also pass on an empty style sheet.
    EXPECT_EQ(g_seen.styleSheet.find("_DATA_PATH_"), std::string::npos);
    EXPECT_NE(g_seen.styleSheet.find("url(" + dataDir + "/icon_lang_small.png)"), std::string::npos);
    EXPECT_TRUE(fs::exists(g_seen.screenshot));

    EXPECT_EQ(slurp(userDir / "log.1.txt"), "previous session\n");
    const std::string log = slurp(userDir / "log.txt");
    const auto banner = log.find("[Vantrel] [info] ################## new session ####################");
    // The time stamp takes 26 characters: an opening bracket, 23 for date and time down to the
    // millisecond, a closing bracket and a space. A banner further from the first bracket would
    // mean that another line came before it.
    EXPECT_EQ(banner, log.find('[') + 26) << log; // the very first line, after its time stamp
    EXPECT_NE(log.find("[info] Version: Vantrel 4.2.0.811\n"), std::string::npos);
    EXPECT_NE(log.find("[info] ###################################################\n"), std::string::npos);
    EXPECT_NE(log.find("[info] Resource Directory: " + dataDir + "\n"), std::string::npos) << log;

    const auto settings = nlohmann::json::parse(slurp(userDir / "window_settings.json"));
    EXPECT_EQ(settings["language"], "en-US");
    EXPECT_EQ(settings["position-size"]["maximized"], false);
    // Stored is the size the window really had after growing to its minimum, not the default 960 x
    // 704.
    EXPECT_EQ(settings["position-size"]["size"]["x"], 1024);
    EXPECT_EQ(settings["position-size"]["size"]["y"], 768);
}

TEST(ApplicationStart, StoredMaximizedWindowComesBackMaximized)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    std::ofstream(userDir / "window_settings.json")
        << R"({"language": "xx-XX", "position-size": {"position": {"x": 100, "y": 50}, "size": {"x": 700, "y": 500},
              "maximized": true}})";

    ASSERT_EQ(startProgram(), 0);
    ASSERT_TRUE(g_seen.shown);
    EXPECT_TRUE(g_seen.maximized);
    const auto settings = nlohmann::json::parse(slurp(userDir / "window_settings.json"));
    EXPECT_EQ(settings["language"], "en-US") << "an unknown language keeps the current one";
    EXPECT_EQ(settings["position-size"]["maximized"], true);
    // The geometry from the file survives a maximized session: the width is still 700, neither the
    // screen's nor the minimum of 1024.
    EXPECT_EQ(settings["position-size"]["position"]["x"], 100);
    EXPECT_EQ(settings["position-size"]["size"]["x"], 700);
}

TEST(ApplicationStart, StoredGeometryComesBackExactlyAtEveryStart)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    // The size lies above the minimum of 1024 x 768, so nothing grows it, and the position differs
    // from the default 64, 64, so an ignored file would show.
    std::ofstream(userDir / "window_settings.json")
        << R"({"language": "en-US", "position-size": {"position": {"x": 63, "y": 41}, "size": {"x": 1100, "y": 800},
              "maximized": false}})";
    // The second start reads what the first one wrote. An offset added on saving or loading, such
    // as the width of a window frame, would move the numbers away from 63 and 41.
    for (int start = 1; start <= 2; ++start) {
        ASSERT_EQ(startProgram(), 0);
        ASSERT_TRUE(g_seen.shown);
        EXPECT_EQ(std::vector<int>({g_seen.x, g_seen.y, g_seen.width, g_seen.height}),
                  std::vector<int>({63, 41, 1100, 800}))
            << "start " << start;
        const auto stored = nlohmann::json::parse(slurp(userDir / "window_settings.json"))["position-size"];
        EXPECT_EQ(std::vector<int>({stored["position"]["x"], stored["position"]["y"], stored["size"]["x"],
                                    stored["size"]["y"]}),
                  std::vector<int>({63, 41, 1100, 800}))
            << "start " << start;
    }
}

TEST(ApplicationStart, DamagedSettingsAreReadOnceAndKeptBeside)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    // Cut off in the middle, so the text does not parse and not even its complete values are used:
    // the fresh settings at the end have x at the default 64, not 100.
    const std::string damaged = R"({"language": "en-US", "position-size": {"position": {"x": 100, "y": 90}, )";
    std::ofstream(userDir / "window_settings.json") << damaged;

    ASSERT_EQ(startProgram(), 0);
    ASSERT_TRUE(g_seen.shown);
    EXPECT_EQ(slurp(userDir / "window_settings.json.broken"), damaged);
    const std::string log = slurp(userDir / "log.txt");
    std::size_t failures = 0;
    for (auto pos = log.find("Failed to load file."); pos != std::string::npos;
         pos = log.find("Failed to load file.", pos + 1)) {
        ++failures;
    }
    EXPECT_EQ(failures, 1u) << "the settings file is read once per start\n" << log;
    EXPECT_NE(log.find("[warning] Kept the damaged file as " + (userDir / "window_settings.json.broken").string()),
              std::string::npos)
        << log;
    // The window closed normally: it wrote fresh settings next to the kept file.
    EXPECT_EQ(nlohmann::json::parse(slurp(userDir / "window_settings.json"))["position-size"]["position"]["x"], 64);
}

// The restarted program: when a language change started this executable again, it writes its command line
// (arguments separated by NUL characters) to the marker file and ends before any test runs.
const bool g_restarted = [] {
    // The variable reaches the new process through the inherited environment. The parent passes
    // here before its test sets the variable, so it gets false and goes on to run the tests.
    const char* marker = std::getenv("VANTREL_RESTART_MARKER");
    if (marker == nullptr) {
        return false;
    }
    // The parent polls for the marker's existence, so the marker must appear complete. The
    // temporary stream is closed at the end of its statement, and the rename within one folder
    // then puts the whole file in place in one step.
    const std::string partial = std::string(marker) + ".part";
    std::ofstream(partial) << slurp("/proc/self/cmdline");
    fs::rename(partial, marker);
    std::_Exit(0);
}();

TEST(ApplicationStart, ChoosingALanguageClosesTheWindowAndStartsTheProgramAgain)
{
    testsupport::TempHome home;
    const fs::path marker = home.path() / "restarted.txt";
    ::setenv("VANTREL_RESTART_MARKER", marker.c_str(), 1);
    std::vector<std::wstring> codes;
    g_finish = [&codes](app::QtMainView* w) {
        // Added to the list beside the handlers already there, so the program's own reaction, the
        // restart, still takes place.
        w->onLanguageChanged.push_back([&codes](app::IViewBase*, std::wstring code) { codes.push_back(code); });
        w->chooseLanguage(L"English");
    };
    const int result = startProgram("--first-remaining-argument");
    // The function refers to the local codes and would also change the language in later tests, so
    // it must not outlast this start.
    g_finish = nullptr;
    ::unsetenv("VANTREL_RESTART_MARKER");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(codes, std::vector<std::wstring>{L"en-US"});

    const fs::path userDir = home.configDir() / "Vantrel 4";
    const std::string log = slurp(userDir / "log.txt");
    // The path is that of this test executable although argv[0] says "vantrel", so the restart
    // does not rely on argv[0].
    EXPECT_NE(log.find("[info] Changed language; restart application: path = " +
                       (fs::path(application::get_program_directory()) / "application_start_tests").string()),
              std::string::npos)
        << log;
    EXPECT_EQ(nlohmann::json::parse(slurp(userDir / "window_settings.json"))["language"], "en-US");

    // The new process runs on its own and may still be loading when program_main has returned. The
    // wait ends after about 20 seconds (400 times 50 ms); without a marker slurp gives an empty
    // string and the count below is 0.
    for (int i = 0; i < 400 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> arguments;
    std::istringstream cmdline(slurp(marker));
    // Each argument in /proc/self/cmdline ends with a NUL, the last one too, so splitting there
    // gives exactly one string per argument and no empty one at the end.
    for (std::string arg; std::getline(cmdline, arg, '\0');) {
        arguments.push_back(arg);
    }
    ASSERT_EQ(arguments.size(), 2u) << "the new process did not start or got other arguments";
    EXPECT_EQ(arguments[1], "--first-remaining-argument");
}

} // namespace
