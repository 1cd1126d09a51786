/*
 * Starts the whole program inside the test process and checks what it shows and leaves behind:
 * window, log, settings, kept files and the restarted process. startProgram runs the entry point;
 * while the QApplication is made, installObserver arms a timer, and observeAndClose then polls
 * from the program's own event loop, fills g_seen and either hands the window to g_finish or
 * closes it. A test prepares its temporary home before the start and reads g_seen and the files
 * after it. Whoever sets g_finish clears it afterwards, because a later start would call a lambda
 * whose captured locals are gone.
 */
#include "application/ApplicationInfo.h"
#include "program/Program.h"
#include "qtview/QtMainView.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What the test saw of the running program before it closed the main window.
struct Observed {
    // Stays false when no window came up in time; the other fields then hold only their defaults.
    bool shown = false;
    bool maximized = false;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    std::string styleSheet;
    std::string numericLocale;
    std::string screenshot;
    // The main window was destroyed, and the QApplication still existed then.
    bool destroyed = false;
    // Sampled while the window is being destroyed, because once the program has returned the order
    // of the two can no longer be told.
    bool destroyedWithApplication = false;
};
// Reset at the start of each run, so it describes the latest start only.
Observed g_seen;
// Looks left before giving up: 200 looks, 50 ms apart, allow about 10 seconds.
int g_maxPolls = 0;
// What the test does with the window once it has looked at it; closing it by default.
std::function<void(app::QtMainView*)> g_finish;

// A main window that exists but is still hidden counts as absent, so the polling goes on until it
// is really shown.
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
    // The counter goes down only while the window is missing. Once it is used up, control falls
    // through to the exit below.
    if (w == nullptr && g_maxPolls-- > 0) {
        QTimer::singleShot(50, observeAndClose);
        return;
    }
    if (w == nullptr) {
        // Ends the event loop instead of letting the test run hang; g_seen.shown is still false
        // then.
        QCoreApplication::exit(3);
        return;
    }
    // Let the deferred placement run first.
    QCoreApplication::processEvents();
    // Connected before the window can be closed below. The lambda touches globals only, so it
    // needs nothing of the half-destroyed window.
    QObject::connect(w, &QObject::destroyed, [] {
        g_seen.destroyed = true;
        g_seen.destroyedWithApplication = QCoreApplication::instance() != nullptr;
    });
    g_seen.shown = true;
    g_seen.maximized = w->isMaximized();
    g_seen.title = w->windowTitle().toStdString();
    // geometry() leaves the window frame out, unlike pos(), so position and size describe the same
    // inner rectangle.
    g_seen.x = w->geometry().x();
    g_seen.y = w->geometry().y();
    g_seen.width = w->width();
    g_seen.height = w->height();
    g_seen.styleSheet = qApp->styleSheet().toStdString();
    g_seen.numericLocale = std::setlocale(LC_NUMERIC, nullptr);
    // Saving a picture creates no folders, so the target has to exist first.
    QDir().mkpath(VANTREL_SCREENSHOT_DIR);
    // Named after the running test: a test that starts the program more than once keeps the
    // picture of its last start.
    g_seen.screenshot = std::string(VANTREL_SCREENSHOT_DIR) + "/application_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
    w->grab().save(QString::fromStdString(g_seen.screenshot));
    if (g_finish) {
        g_finish(w);
    } else {
        w->close();
    }
}

// Qt calls this while the QApplication is being constructed, before there is a window. It can
// therefore only arm a timer, which fires once the program's event loop runs.
void installObserver()
{
    g_seen = {};
    g_maxPolls = 200;
    QTimer::singleShot(100, observeAndClose);
}

// Gives the bytes of the file unchanged. A file that cannot be opened gives an empty string rather
// than an error, so a missing file shows up in the caller's comparison.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the program's exit code. argv is laid out as for main, with writable strings and a closing
// null pointer: without an argument argc is 1 and argv[1] is that null, with one argc is 2 and
// argv[2] ends the list.
int startProgram(std::string firstArgument = {})
{
    // Routines stay registered for every later QApplication: one is enough.
    static const bool registered = (qAddPreRoutine(installObserver), true);
    (void)registered;
    std::string name = "vantrel";
    char* argv[] = {name.data(), firstArgument.empty() ? nullptr : firstArgument.data(), nullptr};
    return application::program_main(firstArgument.empty() ? 1 : 2, argv);
}

TEST(ApplicationStart, WritesTheBannerRotatesTheLogShowsAndClosesTheWindow)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    // Old content makes rotation visible: it must turn up in log.1.txt and not at the head of the
    // new log.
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
    // Two sides of one replacement: no placeholder is left over, and an icon's url carries the
    // real data folder.
    EXPECT_EQ(g_seen.styleSheet.find("_DATA_PATH_"), std::string::npos);
    EXPECT_NE(g_seen.styleSheet.find("url(" + dataDir + "/icon_lang_small.png)"), std::string::npos);
    EXPECT_TRUE(fs::exists(g_seen.screenshot));

    EXPECT_EQ(slurp(userDir / "log.1.txt"), "previous session\n");
    const std::string log = slurp(userDir / "log.txt");
    const auto banner = log.find("[Vantrel] [info] ################## new session ####################");
    // The first '[' opens the time stamp, which takes 26 characters with the space after it. If
    // another line had been logged earlier, the first '[' would belong to that line and the
    // distance would be larger.
    EXPECT_EQ(banner, log.find('[') + 26) << log; // the very first line, after its time stamp
    EXPECT_NE(log.find("[info] Version: Vantrel 4.2.0.811\n"), std::string::npos);
    EXPECT_NE(log.find("[info] ###################################################\n"), std::string::npos);
    EXPECT_NE(log.find("[info] Resource Directory: " + dataDir + "\n"), std::string::npos) << log;

    // parse throws on a text that breaks off, so this also shows that the settings were written
    // whole.
    const auto settings = nlohmann::json::parse(slurp(userDir / "window_settings.json"));
    EXPECT_EQ(settings["language"], "en-US");
    EXPECT_EQ(settings["position-size"]["maximized"], false);
    // What gets stored is the grown size, not the 960 x 704 of the default placement.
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
    EXPECT_EQ(settings["position-size"]["position"]["x"], 100);
    // 700 is below the window's minimum width of 1024, yet it has to survive: a maximized window
    // stores the normal geometry it was given, not what is on the screen.
    EXPECT_EQ(settings["position-size"]["size"]["x"], 700);
}

TEST(ApplicationStart, StoredGeometryComesBackExactlyAtEveryStart)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    // The position differs from the default 64, 64, and 1100 x 800 is above the minimum of 1024 x
    // 768, so nothing has a reason to adjust these numbers.
    std::ofstream(userDir / "window_settings.json")
        << R"({"language": "en-US", "position-size": {"position": {"x": 63, "y": 41}, "size": {"x": 1100, "y": 800},
              "maximized": false}})";
    // The second start reads what the first one wrote. A frame offset that slipped in at a save or
    // a load would show as a drift, for example 63 becoming 65.
    for (int start = 1; start <= 2; ++start) {
        ASSERT_EQ(startProgram(), 0);
        ASSERT_TRUE(g_seen.shown);
        EXPECT_EQ(std::vector<int>({g_seen.x, g_seen.y, g_seen.width, g_seen.height}),
                  std::vector<int>({63, 41, 1100, 800}))
            << "start " << start;
        const auto stored = nlohmann::json::parse(slurp(userDir / "window_settings.json"))["position-size"];
        EXPECT_EQ(std::vector<int>(
                      {stored["position"]["x"], stored["position"]["y"], stored["size"]["x"], stored["size"]["y"]}),
                  std::vector<int>({63, 41, 1100, 800}))
            << "start " << start;
    }
}

TEST(ApplicationStart, DamagedSettingsAreReadOnceAndKeptBeside)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    // Breaks off after a comma, so it does not parse although the position in it is readable. The
    // last check expects x to be 64 and not 100: nothing of a damaged file is taken over.
    const std::string damaged = R"({"language": "en-US", "position-size": {"position": {"x": 100, "y": 90}, )";
    std::ofstream(userDir / "window_settings.json") << damaged;

    ASSERT_EQ(startProgram(), 0);
    ASSERT_TRUE(g_seen.shown);
    EXPECT_EQ(slurp(userDir / "window_settings.json.broken"), damaged);
    const std::string log = slurp(userDir / "log.txt");
    std::size_t failures = 0;
    // Each search starts one character behind the last hit, so a second read of the file would
    // raise the count to 2.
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

// Calls step inside the program's event loops, a box's too, until it returns true.
void pollUntil(std::function<bool()> step)
{
    // The call returns at once and step runs later, so whatever step captures by reference must
    // live until it gives true or the program ends. Each round is a new single 20 ms timer; the
    // lambda is mutable because step is moved on into the next one.
    QTimer::singleShot(20, [step = std::move(step)]() mutable {
        if (!step()) {
            pollUntil(std::move(step));
        }
    });
}

// The visible box whose text begins with start, if any.
QMessageBox* visibleBox(const std::string& start)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // rfind limited to position 0 can match only at the very beginning, which makes this a
        // prefix test.
        if (box != nullptr && box->isVisible() && box->text().toStdString().rfind(start, 0) == 0) {
            return box;
        }
    }
    return nullptr;
}

// Every dialog shown from now on, by title, each answered with Cancel; the polling ends with the application.
void rejectEveryDialog(std::vector<std::string>& titles)
{
    // The step never gives true, so it keeps looking for as long as event loops run. titles is
    // held by reference all that time and must outlive startProgram.
    pollUntil([&titles] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog != nullptr && dialog->isVisible()) {
                // A dialog that is not a message box has no text to read and is listed as its
                // title, a colon and nothing more.
                titles.push_back(dialog->windowTitle().toStdString() + ": " +
                                 (qobject_cast<QMessageBox*>(w) ? qobject_cast<QMessageBox*>(w)->text().toStdString()
                                                                : std::string()));
                dialog->reject();
            }
        }
        return false;
    });
}

// Every file and folder below root with its content ("<folder>" for folders); a file root is itself.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    if (!fs::is_directory(root)) {
        // There is no relative name for the root itself, so "." stands for it.
        return {{".", slurp(root)}};
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Names relative to root in a sorted map let two snapshots be compared with ==. An entry
        // that was added, removed, renamed or changed in content makes them differ.
        files[fs::relative(entry.path(), root).string()] =
            entry.is_directory() ? std::string("<folder>") : slurp(entry.path());
    }
    return files;
}

TEST(ApplicationStart, ACloseAskedInAStartUpBoxEndsTheProgram)
{
    struct Case {
        const char* label;
        std::string configuration;
        std::string box;
    };
    // Both cases work through configuration.json: text that is no JSON brings up the first box, a
    // configured camera that is not connected the second.
    const std::vector<Case> cases = {
        {"files kept", "{ not json", "These files could not be read whole"},
        {"cameras not found", R"({"devices": [{"name": "Not-Here 1"}]})", "These configured cameras were not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempHome home;
        const fs::path userDir = home.configDir() / "Vantrel 4";
        fs::create_directories(userDir);
        std::ofstream(userDir / "configuration.json") << c.configuration;
        bool closedInBox = false;
        std::vector<std::string> shownAfterClose;
        g_finish = [&](app::QtMainView* w) {
            // Only a poll is set up here, because the observer has to return before start-up can
            // go on. w is captured by value, as the parameter ends with this call, while the
            // test's own locals last until startProgram returns.
            pollUntil([&, w] {
                if (visibleBox(c.box) == nullptr) {
                    return false;
                }
                // Runs inside the box's event loop, as a close by the window's button there does.
                w->close();
                closedInBox = true;
                // The first look comes 20 ms after the close. The box itself has to be gone by
                // then too, or it would be listed like a newly opened dialog.
                rejectEveryDialog(shownAfterClose);
                return true;
            });
        };
        const int result = startProgram();
        // Cleared here because the captured locals end with this round of the loop.
        g_finish = nullptr;
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(closedInBox);
        EXPECT_EQ(shownAfterClose, std::vector<std::string>{}) << "nothing opens once the window closed";
        EXPECT_TRUE(g_seen.destroyed);
        // The close saved as it always does.
        EXPECT_TRUE(fs::exists(userDir / "window_settings.json"));
    }
}

TEST(ApplicationStart, AUserFolderThatCannotBeUsedIsToldOnceAndNothingIsWrittenThere)
{
    struct Case {
        const char* label;
        std::function<fs::path(const fs::path& home)> prepare; // gives the configuration folder
    };
    // The obstacle moves one level down from case to case: the configuration folder cannot be
    // made, then the user folder cannot, and last only the log file cannot be opened.
    const std::vector<Case> cases = {
        {"a file where the configuration folder should be",
         [](const fs::path& home) {
             std::ofstream(home / "blocker") << "file";
             return home / "blocker" / "config";
         }},
        {"a file where the user folder should be",
         [](const fs::path& home) {
             fs::create_directories(home / ".config");
             std::ofstream(home / ".config" / "Vantrel 4") << "file";
             return home / ".config";
         }},
        {"log.txt a folder",
         [](const fs::path& home) {
             const fs::path userDir = home / ".config" / "Vantrel 4";
             // Makes the user folder and, inside it, a folder that has the log's name.
             fs::create_directories(userDir / "log.txt");
             // Damaged and existing files give the program something to set aside or rewrite; the
             // comparison at the end must find each of them as it was.
             std::ofstream(userDir / "configuration.json") << "{ damaged";
             std::ofstream(userDir / "window_settings.json")
                 << R"({"language": "en-US", "position-size": {"position": {"x": 70, "y": 60}, "size": {"x": 1100,
                       "y": 800}, "maximized": false}})";
             std::ofstream(userDir / "measure-appearance.json") << "[]";
             return home / ".config";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempHome home;
        // Runs before the snapshot below, so the obstacle itself belongs to the expected state.
        const fs::path configDir = c.prepare(home.path());
        ::setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
        // The configuration folder or what stands in its way; the rest of the home holds caches of other libraries.
        fs::path watched = configDir;
        // In the first case blocker is a file, so blocker/config cannot exist. The loop climbs one
        // step to blocker, and tree then gives that file's content under ".".
        while (!fs::exists(watched)) {
            watched = watched.parent_path();
        }
        const auto before = tree(watched);

        std::vector<std::string> boxes;
        g_finish = [&boxes](app::QtMainView* w) {
            pollUntil([&boxes, w] {
                QMessageBox* box = visibleBox("Nothing will be saved");
                if (box == nullptr) {
                    return false;
                }
                boxes.push_back(box->text().toStdString());
                // Ends the box's own event loop as a click on Ok would, so start-up goes on. This
                // poll is finished with that, and the nested one takes over.
                box->done(QMessageBox::Ok);
                // Whatever else start-up shows (the device selection) is answered; the window then closes.
                pollUntil([w] {
                    for (QWidget* other : QApplication::topLevelWidgets()) {
                        if (auto* dialog = qobject_cast<QDialog*>(other); dialog != nullptr && dialog->isVisible()) {
                            if (auto* more = qobject_cast<QMessageBox*>(other);
                                more != nullptr && more->text().startsWith("Nothing will be saved")) {
                                ADD_FAILURE() << "told twice";
                            }
                            dialog->reject();
                            // One dialog a round: start-up may open another after a reject, so the
                            // next look comes 20 ms later. Only a round that finds none closes the
                            // window.
                            return false;
                        }
                    }
                    w->close();
                    return true;
                });
                return true;
            });
        };
        // The log goes to standard error then: caught in a file for the look.
        const fs::path stderrFile = fs::temp_directory_path() / ("vantrel-stderr-" + std::to_string(::getpid()));
        // Buffered text has to reach the old target before descriptor 2 changes. The flush after
        // the run does the same in reverse and puts the program's last lines into the file.
        std::fflush(stderr);
        // Keeps the real standard error open under a new number. Redirecting the descriptor itself
        // also catches output that does not go through the C++ streams.
        const int savedStderr = ::dup(2);
        const int file = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
        const int result = startProgram();
        std::fflush(stderr);
        ::dup2(savedStderr, 2);
        ::close(savedStderr);
        g_finish = nullptr;
        const std::string errors = slurp(stderrFile);
        fs::remove(stderrFile);

        EXPECT_EQ(result, 0);
        EXPECT_TRUE(g_seen.shown);
        // Stops this test here when the box was missing or came more than once.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(errors.find("[error] Nothing will be saved: "), std::string::npos) << errors;
        EXPECT_NE(errors.find("[info] ################## new session"), std::string::npos);
        EXPECT_EQ(tree(watched), before) << "nothing was written, renamed or removed";
    }
}

// The restarted program: when a language change started this executable again, it writes its command line
// (arguments separated by NUL characters) to the marker file and ends before any test runs.
const bool g_restarted = [] {
    // As the initializer of a global this runs before main, so a restarted process never gets to
    // googletest. The variable is inherited from the test that caused the restart; in an ordinary
    // run it is unset and the tests follow.
    const char* marker = std::getenv("VANTREL_RESTART_MARKER");
    if (marker == nullptr) {
        return false;
    }
    // Written under a second name and then renamed, so that the waiting test sees either no marker
    // or a complete one. The unnamed stream closes at the end of its statement, before the rename.
    const std::string partial = std::string(marker) + ".part";
    std::ofstream(partial) << slurp("/proc/self/cmdline");
    fs::rename(partial, marker);
    // Leaves without exit handlers or destructors of globals, as the program is still in the
    // middle of initializing them.
    std::_Exit(0);
}();

TEST(ApplicationStart, ChoosingALanguageClosesTheWindowAndStartsTheProgramAgain)
{
    testsupport::TempHome home;
    // The variable is set only around this one start: the new process inherits it, and later tests
    // run without it.
    const fs::path marker = home.path() / "restarted.txt";
    ::setenv("VANTREL_RESTART_MARKER", marker.c_str(), 1);
    std::vector<std::wstring> codes;
    g_finish = [&codes](app::QtMainView* w) {
        w->onLanguageChanged.push_back([&codes](app::IViewBase*, std::wstring code) { codes.push_back(code); });
        // English is the current language already; choosing it must still tell the listeners and
        // restart.
        w->chooseLanguage(L"English");
    };
    const int result = startProgram("--first-remaining-argument");
    g_finish = nullptr;
    ::unsetenv("VANTREL_RESTART_MARKER");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(codes, std::vector<std::wstring>{L"en-US"});

    const fs::path userDir = home.configDir() / "Vantrel 4";
    const std::string log = slurp(userDir / "log.txt");
    // The program starts its own executable again, which in this process is the test binary.
    EXPECT_NE(log.find("[info] Changed language; restart application: path = " +
                       (fs::path(application::get_program_directory()) / "application_start_tests").string()),
              std::string::npos)
        << log;
    EXPECT_EQ(nlohmann::json::parse(slurp(userDir / "window_settings.json"))["language"], "en-US");

    // The new process runs on its own and may finish after startProgram returned. 400 waits of 50
    // ms allow it 20 seconds.
    for (int i = 0; i < 400 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> arguments;
    std::istringstream cmdline(slurp(marker));
    // The kernel ends each argument with a NUL, the last one too, so splitting there leaves no
    // empty piece at the end: a path and one option give exactly two strings.
    for (std::string arg; std::getline(cmdline, arg, '\0');) {
        arguments.push_back(arg);
    }
    ASSERT_EQ(arguments.size(), 2u) << "the new process did not start or got other arguments";
    EXPECT_EQ(arguments[1], "--first-remaining-argument");
}

} // namespace
