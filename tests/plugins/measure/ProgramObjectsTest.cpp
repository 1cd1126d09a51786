// The measurement plug-in in the running program, in this process: a streaming virtual camera, objects files of
// 100000 hand-made objects loaded through the ribbon's Load, the live view drawing them at fit frame after frame
// while the GUI thread keeps answering, a file of a million objects refused, and the close with the objects loaded.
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
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
using measuretest::waitFor;
using measuretest::Watchdog;

namespace {

// Loads the file through the ribbon's Load and its file dialog; the boxes the load shows are answered and their
// texts returned.
std::string loadThroughTheRibbon(QWidget* window, const fs::path& file, bool awaitBox = false)
{
    measuretest::User user;
    user.load(window, file);
    // A load runs away from the GUI thread: a box it ends with comes later.
    if (awaitBox) {
        waitFor([&] { return !user.boxes.empty(); });
    }
    return user.boxes;
}

// The program's log as it stands, the file it rotated to last first: a run of many objects writes more than one
// file holds.
std::string logText(const fs::path& userDir)
{
    return slurp(userDir / "log.1.txt") + slurp(userDir / "log.txt");
}

// Writes a mark into the program's log (this process's) and returns where the log goes on after it.
std::size_t logMark(const fs::path& userDir, const std::string& step)
{
    const std::string mark = "Test step: " + step + " " + std::to_string(Clock::now().time_since_epoch().count());
    spdlog::info("{}", mark);
    const std::string log = logText(userDir);
    const std::size_t at = log.rfind(mark);
    return at == std::string::npos ? log.size() : at + mark.size();
}

// Turns the mouse wheel over the middle of the live view, a notch a frame (the view takes one step a frame): each
// notch one zoom step (100% to 800% in 12) about the pointer.
void wheel(app::DisplayWindow* window, int notches)
{
    const QPointF at(window->width() / 2.0, window->height() / 2.0);
    // The pointer comes over the middle first, as the user's hand does: the zoom keeps that point in place.
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
        const auto frames = window->framesDrawn();
        waitFor([&] { return window->framesDrawn() > frames; });
    }
}

// The zoom after steps of the wheel from a zoom, as the live view steps it: four steps from each power of two to
// the next.
double zoomSteps(double zoom, int steps)
{
    for (int i = 0; i < std::abs(steps); ++i) {
        double base = std::pow(2.0, std::floor(std::log2(zoom)));
        int n = int(std::round((zoom / base - 1) * 4)) + (steps > 0 ? 1 : -1);
        if (n >= 4) {
            base *= 2;
            n -= 4;
        }
        if (n < 0) {
            base /= 2;
            n += 4;
        }
        zoom = std::clamp(base * (1 + n / 4.0), 0.05, 25.0);
    }
    return zoom;
}

// What a frame of the view shows of the objects: the pixels of their colours (handles' cores and labels' borders,
// labels' backgrounds, lines and texts), leaving out the view's own marks drawn in the same colours (its border, the
// overview at the top right after a zoom, the zoom's percent in the middle while it fades, the scale bar).
struct Shown {
    int thirds[3] = {0, 0, 0}; // of the frame's rows
    QRect bounds;              // of all such pixels
};
Shown shownIn(const QImage& frame)
{
    Shown shown;
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    const QRect marks[] = {QRect(w - 275, 0, 275, 215), QRect(w / 2 - 70, h / 2 - 30, 140, 60),
                           QRect(0, h - 60, 195, 60)};
    for (int y = 4; y < h - 4; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 4; x < w - 4; ++x) {
            const QRgb c = row[x] & 0xFFFFFF;
            if ((c == 0x007ACC || c == 0x2D2D30 || c == 0xFFFFFF) &&
                std::none_of(std::begin(marks), std::end(marks), [&](const QRect& r) { return r.contains(x, y); })) {
                ++shown.thirds[std::min(2, 3 * y / h)];
                shown.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return shown;
}

// Records a step's longest ping wait and prints the moment it ended (seconds of the system clock), so that an
// outside watchdog's answers can be told apart by step.
void endStep(const std::string& step, double longestMs)
{
    testing::Test::RecordProperty(step + "_ms", std::to_string(longestMs));
    const double at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("step %s ended at %.3f, longest ping %.1f ms\n", step.c_str(), at, longestMs);
    std::fflush(stdout);
}

} // namespace

// Each kind of file of 100000 objects (the lines 99999, as many as a file may hold and one fewer) loads and is drawn
// whole while the window answers: its first paint, frames after it, zoomed in to 800% and back to 100%, every object
// that shows drawn (the frame's top, middle and bottom thirds each show objects, and the objects at the picture's
// edges); a file of a million objects is refused with the reason and the objects shown stay; the program closes with
// them loaded.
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
        int objects;
    };
    const Load loads[] = {{HandMade::Lines, 99999, "Loaded 99999 measure objects", 99999},
                          {HandMade::Circles, 100000, "Loaded 100000 measure objects", 100000},
                          {HandMade::Polygons, 100000, "Loaded 100 measure objects", 100},
                          {HandMade::Annotations, 100000, "Loaded 100000 measure objects", 100000}};
    for (const Load& load : loads) {
        measuretest::writeHandMade(home.path() / (std::string(measuretest::name(load.kind)) + ".tvko"), load.kind,
                                   load.count, 640, 480);
    }
    const fs::path hostile = home.path() / "million.tvko";
    measuretest::writeHandMade(hostile, HandMade::Lines, 1000000, 640, 480);

    std::unique_ptr<Watchdog> watchdog;
    std::vector<std::string> drawn; // the kinds drawn whole at every step
    std::string refusal;
    bool closed = false;
    double longestMs = 0;
    int pings = 0;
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
            watchdog = std::make_unique<Watchdog>();
            const fs::path folder = fs::current_path() / "screenshots";
            fs::create_directories(folder);
            for (const Load& load : loads) {
                const std::string name = measuretest::name(load.kind);
                const std::size_t logged = logMark(userDir, name);
                watchdog->hold();
                const std::string boxes = loadThroughTheRibbon(window, home.path() / (name + ".tvko"));
                watchdog->release();
                watchdog->takeStepMs();
                endStep(name + "_load", 0);
                EXPECT_EQ(boxes, "") << name;
                // The load runs away from the GUI thread: its line comes once its objects are in.
                EXPECT_TRUE(waitFor([&] { return logText(userDir).find(load.logged, logged) != std::string::npos; }))
                    << name;
                // Each step ends when the view shows the picture of all the objects at its zoom: the percent of
                // the first picture drawn after the step began that the condition takes, or 0 after none.
                std::size_t stepLogged = logged;
                const std::string drew = fmt::format("Drew {} measure objects for the view at ", load.objects);
                const auto drawnAt = [&](const std::function<bool(double)>& zoomed) {
                    double percent = 0;
                    const bool found = waitFor([&] {
                        const std::string log = logText(userDir);
                        for (std::size_t at = log.find(drew, stepLogged); at != std::string::npos;
                             at = log.find(drew, at + 1)) {
                            stepLogged = at + drew.size();
                            const double p = std::atof(log.c_str() + stepLogged);
                            if (zoomed(p)) {
                                percent = p;
                                const std::size_t end = log.find('\n', at);
                                std::printf("%s: %s\n", name.c_str(), log.substr(at, end - at).c_str());
                                return true;
                            }
                        }
                        return false;
                    });
                    if (!found) {
                        ADD_FAILURE() << name << ": no picture of the view; the log says "
                                      << logText(userDir).substr(logged);
                    }
                    return percent;
                };
                const auto grab = [&](const std::string& file) {
                    QImage picture;
                    panel->displayWindow()->grabNextFrame([&](const QImage& frame) { picture = frame; });
                    EXPECT_TRUE(waitFor([&] { return !picture.isNull(); }));
                    picture.save(QString::fromStdString((folder / file).string()));
                    return picture;
                };
                const double fitPercent = drawnAt([](double) { return true; });
                bool whole = fitPercent > 0;
                endStep(name + "_first_paint", watchdog->takeStepMs());
                const auto frames = panel->displayWindow()->framesDrawn();
                whole = waitFor([&] { return panel->displayWindow()->framesDrawn() >= frames + 10; }) && whole;
                endStep(name + "_repaint", watchdog->takeStepMs());
                const QImage fit = grab("measure_program_" + name + ".png");
                // Twelve steps of the wheel: eight times the zoom from a step of the zoom's own. The zoom animates
                // there: the step ends with the picture at the last zoom.
                const double zoomedPercent = zoomSteps(fitPercent / 100, 12) * 100;
                wheel(panel->displayWindow(), 12);
                whole = drawnAt([&](double p) { return std::fabs(p - zoomedPercent) < 0.1; }) > 0 && whole;
                endStep(name + "_zoom_in", watchdog->takeStepMs());
                const QImage zoomed = grab("measure_program_" + name + "_800.png");
                const double backPercent = zoomSteps(zoomedPercent / 100, -12) * 100;
                wheel(panel->displayWindow(), -12);
                whole = drawnAt([&](double p) { return std::fabs(p - backPercent) < 0.1; }) > 0 && whole;
                endStep(name + "_zoom_out", watchdog->takeStepMs());
                if (whole) {
                    drawn.push_back(name);
                }
                // Zoomed in, a polygon's ring of handles is all that shows of it, where it passes.
                for (const QImage* frame : {&fit, &zoomed}) {
                    const Shown shown = shownIn(*frame);
                    if (frame == &zoomed && load.kind == HandMade::Polygons) {
                        continue;
                    }
                    for (int third = 0; third < 3; ++third) {
                        EXPECT_GT(shown.thirds[third], 20)
                            << name << (frame == &fit ? " at fit" : " at 800%") << ", third " << third;
                    }
                }
                // At fit the objects reach the picture's four edges (10 pixels in, as the files place them; the
                // polygons stand within its middle); the picture stands in the middle of the view.
                const int w = int(640 * fitPercent / 100), h = int(480 * fitPercent / 100);
                const QRect picture((fit.width() - w) / 2, (fit.height() - h) / 2, w, h);
                const QRect bounds = shownIn(fit).bounds;
                if (load.kind == HandMade::Polygons) {
                    continue;
                }
                EXPECT_LE(bounds.left(), picture.left() + 40) << name;
                EXPECT_LE(bounds.top(), picture.top() + 40) << name;
                EXPECT_GE(bounds.right(), picture.right() - 60) << name;
                EXPECT_GE(bounds.bottom(), picture.bottom() - 40) << name;
            }
            const std::size_t before = logMark(userDir, "million");
            watchdog->hold();
            refusal = loadThroughTheRibbon(window, hostile, true);
            watchdog->release();
            EXPECT_EQ(logText(userDir).find("Loaded", before), std::string::npos);
            const auto frames = panel->displayWindow()->framesDrawn();
            EXPECT_TRUE(waitFor([&] { return panel->displayWindow()->framesDrawn() >= frames + 5; }));
            endStep("refusal", watchdog->takeStepMs());
        };
        run();
        if (watchdog) {
            longestMs = watchdog->longestMs();
            pings = watchdog->pings();
            watchdog.reset();
        }
        if (auto* w = mainWindow()) {
            closed = true;
            closing = Clock::now();
            endStep("close_begin", 0);
            w->close();
        }
    };
    EXPECT_EQ(testsupport::runProgramWith(scenario), 0);
    endStep("close", 0);
    RecordProperty("close_ms",
                   std::to_string(std::chrono::duration<double, std::milli>(Clock::now() - closing).count()));
    EXPECT_TRUE(closed);
    EXPECT_EQ(drawn, (std::vector<std::string>{"lines", "circles", "polygons", "annotations"}));
    // The window answered all along: every ping within a second, what two loaded cores must meet (a free machine
    // answers within half a second; the figure is recorded below), the loads themselves left out. A sanitizer
    // build draws with Mesa's softpipe and checks every access, so that a frame takes seconds there: it runs the
    // same road for what the sanitizers find.
    EXPECT_GT(pings, 5);
    if (slowness() == 1) {
        EXPECT_LT(longestMs, 1000.0) << "the GUI thread answered a ping only after " << longestMs << " ms";
    }
    RecordProperty("longest_ping_ms", std::to_string(longestMs));
    EXPECT_EQ(refusal, "The measure objects were not loaded: the file holds more than the 100000 objects an objects "
                       "file may hold.\nThe objects shown are unchanged.\n");
}
