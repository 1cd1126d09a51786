// The measurement plug-in in the running program, in this process: a streaming virtual camera, objects files of
// 100000 hand-made objects loaded through the ribbon's Load while a watchdog thread pings the GUI thread, the live
// view drawing them at fit frame after frame, a file of a million objects refused, a load over a load, and the close
// while a load runs.
#include "HandMadeObjects.h"
#include "ProgramFixture.h"

#include "liveview_qt/QLiveViewPanel.h"
#include "qtview/QtMainView.h"
#include "qtview/QtMenuButton.h"
#include "support/InProcessProgram.h"
#include "support/Polling.h"
#include "support/TempHome.h"
#include "vyn/ThreadHandOff.h"

#include <QApplication>
#include <QStatusBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
using measuretest::mainWindow;
using measuretest::ribbonButton;
using measuretest::slowness;
using measuretest::slurp;
using measuretest::User;
using measuretest::waitFor;
using measuretest::Watchdog;

namespace {

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

QString statusLine(QWidget* window)
{
    auto* bar = window->findChild<QStatusBar*>();
    return bar ? bar->currentMessage() : QString();
}

} // namespace

// Each kind of file of 100000 objects (the lines 99999, as many as a file may hold and one fewer; the polygons 100 of
// 10000 points) loads away from the GUI thread, beside the streaming camera and over one object shown: the window
// answers all along, the status line says a load is under way, and the objects are drawn frame after frame once in. A
// file of a million objects is refused with the reason and the objects shown stay; a second load while one runs wins
// over it; and the program closes promptly while a load runs.
TEST(MeasureObjectsInTheProgram, LargeFilesLoadWhileTheWindowAnswers)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    ::setenv("VYNCORE_TEST_VIRTUAL_DEVICES",
             R"({"devices": [{"unique_name": "Objects-Cam", "serial": "OC01", "sensor_width": 640,
                 "sensor_height": 480}]})",
             1);
    std::ofstream(userDir / "configuration.json") << R"({"devices": [{"name": "Objects-Cam"}]})";
    struct Load {
        HandMade kind;
        int count;          // what writeHandMade is given
        std::size_t loaded; // the objects shown
    };
    const Load loads[] = {{HandMade::Lines, 99999, 99999},
                          {HandMade::Circles, 100000, 100000},
                          {HandMade::Polygons, 100000, 100},
                          {HandMade::Annotations, 100000, 100000}};
    const auto fileOf = [&](HandMade kind) { return home.path() / (std::string(measuretest::name(kind)) + ".tvko"); };
    for (const Load& load : loads) {
        measuretest::writeHandMade(fileOf(load.kind), load.kind, load.count, 640, 480);
    }
    // Loaded before each large file: while a file loads, the frames draw what the view shows, which the drawing's
    // own bound holds, not the load's.
    const fs::path one = home.path() / "one.tvko";
    std::ofstream(one) << R"({"objects": [{"type": 5, "points": [{"x": 10, "y": 10}, {"x": 20, "y": 10}]}]})";
    const fs::path hostile = home.path() / "million.tvko";
    measuretest::writeHandMade(hostile, HandMade::Lines, 1000000, 640, 480);

    // The program's log as it stands, the file it rotated to last first.
    const auto logText = [&] { return slurp(userDir / "log.1.txt") + slurp(userDir / "log.txt"); };
    struct Figures {
        std::string name;
        double takenMs = 0, loadMs = 0, longestMs = 0, shownLongestMs = 0, zoomLongestMs = 0;
        double loadFrom = 0, zoomFrom = 0, zoomTo = 0; // wall-clock seconds, for a watchdog outside the program
        int pings = 0;
        bool drawn = false;
    };
    std::vector<Figures> figures;
    std::string refusal;
    double refusalLongestMs = 0, secondLongestMs = 0, closeCallMs = 0;
    bool closed = false;
    Clock::time_point closing;
    const auto scenario = [&] {
        const auto run = [&] {
            app::QLiveViewPanel* panel = nullptr;
            ASSERT_TRUE(waitFor([&] {
                auto* w = mainWindow();
                panel = w ? w->findChild<app::QLiveViewPanel*>() : nullptr;
                auto* button = w ? ribbonButton(w, "Load") : nullptr;
                return panel && panel->displayWindow()->framesDrawn() > 3 && button && button->isEnabled();
            })) << "no streaming camera with the measurement ribbon";
            QWidget* window = mainWindow();
            User user;
            Watchdog watchdog;
            // Until the status line tells the load's end, then a frame more: the objects are shown.
            const auto told = [&](const QString& end) {
                return waitFor([&] { return statusLine(window).startsWith(end); });
            };
            const auto nextFrame = [&] {
                const auto frames = panel->displayWindow()->framesDrawn();
                return waitFor([&] { return panel->displayWindow()->framesDrawn() > frames; });
            };
            const auto loadOne = [&] {
                user.load(window, one);
                EXPECT_TRUE(told("Loaded 1 measure object from one.tvko") && nextFrame());
            };
            for (const Load& load : loads) {
                Figures f{measuretest::name(load.kind)};
                const std::string file = f.name + ".tvko";
                loadOne();
                const std::size_t logged = logText().size();
                watchdog.reset();
                const auto began = Clock::now();
                f.loadFrom = wallSeconds();
                user.load(window, fileOf(load.kind));
                EXPECT_TRUE(
                    statusLine(window).startsWith("Loading measure objects from " + QString::fromStdString(file)))
                    << statusLine(window).toStdString();
                if (load.kind == HandMade::Lines) {
                    // What the user sees while a file loads: the window, its status line saying so.
                    const fs::path folder = fs::current_path() / "screenshots";
                    fs::create_directories(folder);
                    window->grab().save(QString::fromStdString((folder / "measure_program_loading.png").string()));
                }
                EXPECT_TRUE(told(
                    QString::fromStdString("Loaded " + std::to_string(load.loaded) + " measure objects from " + file)))
                    << f.name << ": " << statusLine(window).toStdString();
                f.takenMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
                f.longestMs = watchdog.longestMs();
                f.pings = watchdog.pings();
                watchdog.reset();
                // Shown: the frame that draws the layer's whole picture of the new objects (not one that says the
                // picture is being drawn) logs it. Each of these files is more than a frame draws itself.
                const std::string drew = "Drew " + std::to_string(load.loaded) + " measure objects for the view";
                EXPECT_TRUE(waitFor([&] {
                    const std::string log = logText();
                    return log.find(drew, std::min(logged, log.size())) != std::string::npos;
                })) << f.name
                    << ": no whole picture of the new objects";
                f.loadMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
                f.shownLongestMs = watchdog.longestMs();
                // Frames keep coming with the objects, the camera streaming on, for a while.
                const auto frames = panel->displayWindow()->framesDrawn();
                const auto since = Clock::now();
                f.drawn = waitFor([&] {
                    return panel->displayWindow()->framesDrawn() >= frames + 10 &&
                           Clock::now() - since > std::chrono::seconds(2);
                });
                // Zoomed in by the wheel a step a frame, and back: told, not held to a bound here (the drawing's).
                const auto zoomSteps = [&](int delta) {
                    for (int step = 0; step < 8; ++step) {
                        const QPointF middle(panel->width() / 2.0, panel->height() / 2.0);
                        QWheelEvent wheel(middle, panel->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton,
                                          Qt::NoModifier, Qt::NoScrollPhase, false);
                        QApplication::sendEvent(panel, &wheel);
                        const auto drawnSoFar = panel->displayWindow()->framesDrawn();
                        waitFor([&] { return panel->displayWindow()->framesDrawn() > drawnSoFar; });
                    }
                };
                watchdog.reset();
                f.zoomFrom = wallSeconds();
                zoomSteps(120);
                zoomSteps(-120);
                f.zoomTo = wallSeconds();
                f.zoomLongestMs = watchdog.longestMs();
                figures.push_back(f);
                QImage picture;
                panel->displayWindow()->grabNextFrame([&](const QImage& frame) { picture = frame; });
                if (waitFor([&] { return !picture.isNull(); })) {
                    const fs::path folder = fs::current_path() / "screenshots";
                    fs::create_directories(folder);
                    picture.save(QString::fromStdString((folder / ("measure_program_" + f.name + ".png")).string()));
                }
            }
            EXPECT_EQ(user.boxes, "");

            // A million objects: refused with the reason, the objects shown stay.
            loadOne();
            std::string before = slurp(userDir / "log.txt");
            watchdog.reset();
            user.load(window, hostile);
            EXPECT_TRUE(waitFor([&] { return !user.boxes.empty(); }));
            refusalLongestMs = watchdog.longestMs();
            refusal = user.boxes;
            user.boxes.clear();
            EXPECT_EQ(slurp(userDir / "log.txt").find("Loaded", before.size()), std::string::npos);
            EXPECT_TRUE(statusLine(window).startsWith("The measure objects were not loaded from million.tvko"));

            // The circles picked while the lines load: the circles are what is shown, the lines never are.
            loadOne();
            before = slurp(userDir / "log.txt");
            watchdog.reset();
            user.load(window, fileOf(HandMade::Lines));
            user.load(window, fileOf(HandMade::Circles));
            EXPECT_TRUE(told("Loaded 100000 measure objects from circles.tvko"));
            secondLongestMs = watchdog.longestMs();
            EXPECT_TRUE(nextFrame());
            const std::string after = slurp(userDir / "log.txt").substr(before.size());
            EXPECT_EQ(after.find("lines.tvko"), std::string::npos) << after;
            EXPECT_NE(after.find("circles.tvko"), std::string::npos) << after;

            // The polygons start loading, and the user closes the program.
            user.load(window, fileOf(HandMade::Polygons));
            EXPECT_TRUE(statusLine(window).startsWith("Loading measure objects from polygons.tvko"));
        };
        run();
        if (auto* w = mainWindow()) {
            closed = true;
            closing = Clock::now();
            w->close();
            closeCallMs = std::chrono::duration<double, std::milli>(Clock::now() - closing).count();
        }
    };
    EXPECT_EQ(testsupport::runProgramWith(scenario), 0);
    const double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - closing).count();
    EXPECT_TRUE(closed);
    RecordProperty("close_while_loading_ms", std::to_string(closeMs));
    ASSERT_EQ(figures.size(), std::size(loads));
    // The window answered through every load, from the pick of the file to the objects handed over, within a second
    // whatever the machine (a free one within half of that); the first paint and the zoom are the drawing's and
    // told only. A sanitizer build draws with Mesa's softpipe and checks every access, so that a frame takes seconds
    // there: it runs the same road for what the sanitizers find.
    for (const Figures& f : figures) {
        EXPECT_TRUE(f.drawn) << f.name;
        EXPECT_GT(f.pings, 5) << f.name;
        if (slowness() == 1) {
            EXPECT_LT(f.longestMs, 1000.0)
                << f.name << ": the GUI thread answered a ping only after " << f.longestMs << " ms";
        }
        RecordProperty(f.name + "_load_ms", std::to_string(f.loadMs));
        RecordProperty(f.name + "_longest_ping_ms", std::to_string(f.longestMs));
        RecordProperty(f.name + "_first_paint_longest_ping_ms", std::to_string(f.shownLongestMs));
        RecordProperty(f.name + "_zoom_longest_ping_ms", std::to_string(f.zoomLongestMs));
        RecordProperty(f.name + "_taken_ms", std::to_string(f.takenMs));
        std::printf(
            "%s: from the pick of the file, taken in %.0f ms and shown whole in %.0f ms; longest ping through the load "
            "%.0f ms, through its first paint %.0f ms; zoom in and back: longest ping %.0f ms (load %.3f-%.3f, zoom "
            "%.3f-%.3f)\n",
            f.name.c_str(), f.takenMs, f.loadMs, f.longestMs, f.shownLongestMs, f.zoomLongestMs, f.loadFrom,
            f.loadFrom + f.loadMs / 1000, f.zoomFrom, f.zoomTo);
    }
    if (slowness() == 1) {
        EXPECT_LT(refusalLongestMs, 1000.0);
        EXPECT_LT(secondLongestMs, 1000.0);
    }
    std::printf("refusal: longest ping %.0f ms; second load: longest ping %.0f ms; close while loading: the window's "
                "close %.0f ms, to the program's end %.0f ms\n",
                refusalLongestMs, secondLongestMs, closeCallMs, closeMs);
    EXPECT_EQ(refusal, "The measure objects were not loaded: the file holds more than the 100000 objects an objects "
                       "file may hold.\nThe objects shown are unchanged.\n");
}
