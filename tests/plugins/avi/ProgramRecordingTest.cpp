// The recording plug-in in the running program, in this process: a 20 MP Bayer virtual camera streams, the Video
// Capture tab's Start records and its Stop ends the clip while a watch asks the GUI thread to answer; what the end
// tells of the frames kept and dropped is one count, in the log, the status bar and the file.
#include "qtview/QtMenuButton.h"
#include "support/GuiWatch.h"
#include "support/InProcessProgram.h"
#include "support/Polling.h"
#include "support/TempHome.h"
#include "support/VideoProbe.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int slowness()
{
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    return factor && std::atoi(factor) > 0 ? std::atoi(factor) : 1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    return testsupport::waitUntil(condition, limit * slowness(), std::chrono::milliseconds(10),
                                  [] { QCoreApplication::processEvents(); });
}

// The ribbon button of that text beside one of the other text: the Video Capture tab's Start beside its Pause
// (the device tab has a Stop of its own).
app::QtMenuButton* ribbonButton(QWidget* window, const QString& text, const QString& beside)
{
    for (auto* b : window->findChildren<app::QtMenuButton*>()) {
        if (b->text() != text || !b->parentWidget()) {
            continue;
        }
        for (auto* sibling : b->parentWidget()->findChildren<app::QtMenuButton*>()) {
            if (sibling->text() == beside) {
                return b;
            }
        }
    }
    return nullptr;
}

// The text of the status bar's label that begins with prefix; empty without one shown.
std::string statusLabel(QWidget* window, const QString& prefix)
{
    for (auto* label : window->findChildren<QStatusBar*>().value(0)->findChildren<QLabel*>()) {
        if (label->text().startsWith(prefix)) {
            return label->text().toStdString();
        }
    }
    return {};
}

// The frames the log's end of the recording tells as dropped; -1 before it tells them.
int loggedDropped(const fs::path& userDir)
{
    const std::string log = testsupport::readWholeFile(userDir / "log.txt");
    const auto at = log.find(" ended: ");
    int kept = 0, dropped = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at + 8, "%d frames kept, %d dropped", &kept, &dropped) != 2) {
        return -1;
    }
    return dropped;
}

} // namespace

TEST(RecordingInTheProgram, TheWindowAnswersThroughTheStartAndStopOfA20MegapixelRecordingAndItsEndTellsOneCount)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir);
    ::setenv("VYNCORE_TEST_VIRTUAL_DEVICES",
             R"({"devices": [{"unique_name": "Big-Cam", "serial": "BC01", "sensor_width": 5472,
                 "sensor_height": 3648}]})",
             1);
    std::ofstream(userDir / "configuration.json") << R"({"devices": [{"name": "Big-Cam"}]})";
    const fs::path clip = home.path() / "Documents" / "video_BC01.mp4";

    double startMs = -1, stopMs = -1;
    bool stopShownEnding = false, startBeforeFinished = false;
    std::string droppedItem, message;
    bool closed = false;
    const auto scenario = [&] {
        const auto run = [&] {
            QWidget* window = nullptr;
            app::QtMenuButton* start = nullptr;
            ASSERT_TRUE(waitFor([&] {
                window = testsupport::programMainWindow();
                start = window ? ribbonButton(window, "Start", "Pause") : nullptr;
                return start && start->isEnabled();
            })) << "no camera with the Video Capture tab";
            // The camera streams before the start, so that the live view has its picture's buffers.
            const auto opened = Clock::now();
            waitFor([&] { return Clock::now() - opened > std::chrono::seconds(2); });
            testsupport::GuiWatch watch(testsupport::guiPatience());
            start->click();
            ASSERT_TRUE(waitFor([&] { return fs::exists(clip) && fs::file_size(clip) > 0; }))
                << testsupport::readWholeFile(userDir / "log.txt");
            const auto recording = Clock::now();
            waitFor([&] { return Clock::now() - recording > std::chrono::seconds(3); });
            startMs = std::chrono::duration<double, std::milli>(watch.longest()).count();

            watch.reset();
            app::QtMenuButton* stop = ribbonButton(window, "Stop", "Pause");
            stop->click();
            // The encoder drains and the file is finished meanwhile: the ribbon shows the recording ending, and
            // Start comes back only with the finished file (read in this order, the two cannot race).
            stopShownEnding = !stop->isEnabled() && (!start->isEnabled() || testsupport::isFinishedMp4(clip));
            ASSERT_TRUE(waitFor([&] {
                startBeforeFinished = startBeforeFinished || (start->isEnabled() && !testsupport::isFinishedMp4(clip));
                return start->isEnabled();
            }));
            ASSERT_TRUE(testsupport::isFinishedMp4(clip));
            ASSERT_TRUE(waitFor(
                [&] { return testsupport::readWholeFile(userDir / "log.txt").find(" ended: ") != std::string::npos; }));
            // A Stop that dropped frames says so in the status bar once the file is finished.
            waitFor([&] {
                message = window->findChildren<QStatusBar*>().value(0)->currentMessage().toStdString();
                return !message.empty() || loggedDropped(userDir) == 0;
            });
            // The item (hidden behind the timed line meanwhile) takes the end's count at the status bar's next
            // tick; a recording that dropped nothing leaves none.
            const auto ended = Clock::now();
            waitFor([&] {
                droppedItem = statusLabel(window, "Recorded Frames Dropped");
                return droppedItem.find("kept") != std::string::npos || Clock::now() - ended > std::chrono::seconds(2);
            });
            stopMs = std::chrono::duration<double, std::milli>(watch.longest()).count();
        };
        run();
        if (auto* w = testsupport::programMainWindow()) {
            closed = true;
            w->close();
        }
    };
    EXPECT_EQ(testsupport::runProgramWith(scenario), 0);
    EXPECT_TRUE(closed);

    // The window answered all along: within half a second, within a second where two processors share the
    // camera, the encoder and the tests (a sanitizer build takes seconds a frame). Before the recording converted
    // its own frames, the live view's new 20 MP buffers held it 0.75-0.8 s on 15 loaded processors.
    // The Stop leaves the encoder's drain and the file's finish to another thread, under the same bound: on the GUI
    // thread they held the window 1.5 s, 1.9 s on two processors beside two busy loops.
    RecordProperty("start_longest_wait_ms", std::to_string(startMs));
    RecordProperty("stop_longest_wait_ms", std::to_string(stopMs));
    if (slowness() == 1) {
        const double boundMs = std::thread::hardware_concurrency() >= 4 ? 500.0 : 1000.0;
        EXPECT_GE(startMs, 0);
        EXPECT_LT(startMs, boundMs) << "the GUI thread answered only after " << startMs << " ms of the Start";
        EXPECT_GE(stopMs, 0);
        EXPECT_LT(stopMs, boundMs) << "the GUI thread answered only after " << stopMs << " ms of the Stop";
    }
    EXPECT_TRUE(stopShownEnding) << "Stop and Start stay available while the file is finished";
    EXPECT_FALSE(startBeforeFinished) << "Start came back before the file was finished";
    const std::string log = testsupport::readWholeFile(userDir / "log.txt");
    const std::string line = "Recording " + clip.string() + " ended: ";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    int kept = 0, dropped = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at + line.size(), "%d frames kept, %d dropped", &kept, &dropped), 2);
    const testsupport::DecodedVideo video = testsupport::decodeVideo(clip);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.width, 5472);
    EXPECT_EQ(video.height, 3648);
    EXPECT_EQ(video.frames, kept);
    RecordProperty("kept", kept);
    RecordProperty("dropped", dropped);
    if (dropped == 0) {
        EXPECT_EQ(droppedItem, "") << "nothing dropped, nothing told";
        EXPECT_EQ(message, "");
    } else {
        // The Stop's line and the item that stays tell the same counts as the log and the file.
        const std::string counts =
            "Frames kept: " + std::to_string(kept) + ". Frames dropped: " + std::to_string(dropped) + ".";
        EXPECT_NE(message.find(counts), std::string::npos) << message;
        EXPECT_EQ(droppedItem, "Recorded Frames Dropped: " + std::to_string(dropped) + " (the recording kept " +
                                   std::to_string(kept) + ")");
    }
}
