// The measurement plug-in in the running program, in this process: a streaming virtual camera, objects files of
// 100000 hand-made objects loaded through the ribbon's Load, the live view drawing them at fit frame after frame
// while the GUI thread keeps answering, a file of a million objects refused, and the close with the objects loaded.
#include "HandMadeObjects.h"

#include "liveview_qt/QLiveViewPanel.h"
#include "program/Program.h"
#include "qtview/QtMainView.h"
#include "qtview/QtMenuButton.h"
#include "support/Polling.h"
#include "support/TempHome.h"
#include "vyn/ThreadHandOff.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using measuretest::HandMade;

namespace {

// A sanitizer build runs everything several times slower.
int slowness()
{
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    return factor && std::atoi(factor) > 0 ? std::atoi(factor) : 1;
}

bool waitFor(const std::function<bool()>& condition)
{
    return testsupport::waitUntil(condition, std::chrono::seconds(60 * slowness()), std::chrono::milliseconds(10),
                                  [] { QCoreApplication::processEvents(); });
}

// Pings the GUI thread from a thread of its own, one ping at a time, and keeps the longest wait for an answer. The
// pings that overlap a time the test holds the GUI thread itself (a load it starts there) are left out.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              while (!stop_) {
                  // The GUI thread notes when it took the ping: a busy machine delays this thread's look at the
                  // answer, not the answer.
                  struct Ping {
                      std::atomic<bool> answered{false};
                      Clock::time_point at;
                  };
                  auto ping = std::make_shared<Ping>();
                  const auto holds = holds_.load();
                  const auto sent = Clock::now();
                  QMetaObject::invokeMethod(qApp, vyn::handedOver([ping] {
                                                ping->at = Clock::now();
                                                ping->answered = true;
                                            }),
                                            Qt::QueuedConnection);
                  while (!ping->answered && !stop_) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  if (ping->answered && holds == holds_.load() && holds % 2 == 0) {
                      std::lock_guard lock(mutex_);
                      longest_ = std::max(longest_, ping->at - sent);
                      ++pings_;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~Watchdog()
    {
        stop_ = true;
        thread_.join();
    }
    // The test holds the GUI thread from now until release.
    void hold() { ++holds_; }
    void release() { ++holds_; }
    double longestMs() const
    {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }
    int pings() const
    {
        std::lock_guard lock(mutex_);
        return pings_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> holds_{0}; // odd while held
    mutable std::mutex mutex_;
    Clock::duration longest_{};
    int pings_ = 0;
    std::thread thread_;
};

app::QtMainView* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* v = qobject_cast<app::QtMainView*>(w); v && v->isVisible()) {
            return v;
        }
    }
    return nullptr;
}

app::QtMenuButton* ribbonButton(QWidget* window, const QString& text)
{
    for (auto* b : window->findChildren<app::QtMenuButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Loads the file through the ribbon's Load and its file dialog; the boxes the load shows are answered and their
// texts returned.
std::string loadThroughTheRibbon(QWidget* window, const fs::path& file)
{
    std::string boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                dialog->selectFile(QString::fromStdString(file.string()));
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                boxes += box->text().toStdString() + "\n";
                box->done(QMessageBox::Ok);
            }
        }
    });
    answer.start(20);
    ribbonButton(window, "Load")->click();
    return boxes;
}

std::function<void()> g_scenario;

int runProgram()
{
    static const bool registered = (qAddPreRoutine([] { QTimer::singleShot(0, [] { g_scenario(); }); }), true);
    (void)registered;
    std::string name = "vantrel";
    char* argv[] = {name.data(), nullptr};
    return application::program_main(1, argv);
}

} // namespace

// Each kind of file of 100000 objects (the lines 99999, as many as a file may hold and one fewer) loads and is drawn
// at fit frame after frame while the window answers; a file of a million objects is refused with the reason and the
// objects shown stay; the program closes with them loaded.
TEST(MeasureObjectsInTheProgram, HundredThousandObjectsLoadAndDrawWhileTheWindowAnswers)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    ::setenv("VYNCORE_TEST_VIRTUAL_DEVICES", R"({"devices": [{"unique_name": "Objects-Cam", "serial": "OC01"}]})", 1);
    std::ofstream(userDir / "configuration.json") << R"({"devices": [{"name": "Objects-Cam"}]})";
    struct Load {
        HandMade kind;
        int count;
        const char* logged;
    };
    const Load loads[] = {{HandMade::Lines, 99999, "Loaded 99999 measure objects"},
                          {HandMade::Circles, 100000, "Loaded 100000 measure objects"},
                          {HandMade::Polygons, 100000, "Loaded 100 measure objects"}};
    for (const Load& load : loads) {
        measuretest::writeHandMade(home.path() / (std::string(measuretest::name(load.kind)) + ".tvko"), load.kind,
                                   load.count, 640, 480);
    }
    const fs::path hostile = home.path() / "million.tvko";
    measuretest::writeHandMade(hostile, HandMade::Lines, 1000000, 640, 480);

    std::unique_ptr<Watchdog> watchdog;
    std::vector<std::string> drawn; // the kinds drawn frame after frame once loaded
    std::string refusal;
    bool closed = false;
    double longestMs = 0;
    int pings = 0;
    g_scenario = [&] {
        const auto run = [&] {
            app::QLiveViewPanel* panel = nullptr;
            ASSERT_TRUE(waitFor([&] {
                auto* w = mainWindow();
                panel = w ? w->findChild<app::QLiveViewPanel*>() : nullptr;
                auto* button = w ? ribbonButton(w, "Load") : nullptr;
                return panel && panel->displayWindow()->framesDrawn() > 3 && button && button->isEnabled();
            })) << "no streaming camera with the measurement ribbon";
            QWidget* window = mainWindow();
            watchdog = std::make_unique<Watchdog>();
            for (const Load& load : loads) {
                const std::string name = measuretest::name(load.kind);
                watchdog->hold();
                const std::string boxes = loadThroughTheRibbon(window, home.path() / (name + ".tvko"));
                watchdog->release();
                EXPECT_EQ(boxes, "") << name;
                const std::string log = slurp(userDir / "log.txt");
                EXPECT_NE(log.find(load.logged), std::string::npos) << name;
                // Frames keep coming with the objects, the camera streaming on, for a while.
                const auto frames = panel->displayWindow()->framesDrawn();
                const auto since = Clock::now();
                if (waitFor([&] {
                        return panel->displayWindow()->framesDrawn() >= frames + 10 &&
                               Clock::now() - since > std::chrono::seconds(2);
                    })) {
                    drawn.push_back(name);
                }
                QImage picture;
                panel->displayWindow()->grabNextFrame([&](const QImage& frame) { picture = frame; });
                if (waitFor([&] { return !picture.isNull(); })) {
                    const fs::path folder = fs::current_path() / "screenshots";
                    fs::create_directories(folder);
                    picture.save(QString::fromStdString((folder / ("measure_program_" + name + ".png")).string()));
                }
            }
            const std::string before = slurp(userDir / "log.txt");
            watchdog->hold();
            refusal = loadThroughTheRibbon(window, hostile);
            watchdog->release();
            EXPECT_EQ(slurp(userDir / "log.txt").find("Loaded", before.size()), std::string::npos);
            const auto frames = panel->displayWindow()->framesDrawn();
            EXPECT_TRUE(waitFor([&] { return panel->displayWindow()->framesDrawn() >= frames + 5; }));
        };
        run();
        if (watchdog) {
            longestMs = watchdog->longestMs();
            pings = watchdog->pings();
            watchdog.reset();
        }
        if (auto* w = mainWindow()) {
            closed = true;
            w->close();
        }
    };
    EXPECT_EQ(runProgram(), 0);
    EXPECT_TRUE(closed);
    EXPECT_EQ(drawn, (std::vector<std::string>{"lines", "circles", "polygons"}));
    // The window answered all along: every ping within half a second (the loads themselves left out). A sanitizer
    // build draws with Mesa's softpipe and checks every access, so that a frame takes seconds there: it runs the
    // same road for what the sanitizers find.
    EXPECT_GT(pings, 5);
    if (slowness() == 1) {
        EXPECT_LT(longestMs, 500.0) << "the GUI thread answered a ping only after " << longestMs << " ms";
    }
    RecordProperty("longest_ping_ms", std::to_string(longestMs));
    EXPECT_EQ(refusal, "The measure objects were not loaded: the file holds more than the 100000 objects an objects "
                       "file may hold\nThe objects shown are unchanged.\n");
}
