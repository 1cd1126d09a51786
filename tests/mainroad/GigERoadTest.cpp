// The main road with a GigE Vision camera: Aravis's fake camera, served by its own process on loopback, is opened
// from the configuration (alone, or after two virtual cameras) and streams into the live view; killed or stopped
// mid-stream, it is reported lost in one box within seconds and its tab goes, while the program keeps running and
// still closes cleanly; the window answers throughout, the GenICam dock open, and the camera reopens each time. Its
// frame rate is shown and offered; killed while it records, its clip is finished and the same box says where it is;
// closed by the user just after it went silent, the window answers and its settings file stays the last whole one. A
// camera whose description cannot be evaluated is refused at start in a box.
#include "Road.h"
#include "support/WindowPings.h"
#include "support/CameraSizeDescription.h"
#include "support/FakeGigECamera.h"
#include "support/GenICamDescriptions.h"
#include "support/VideoProbe.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <iomanip>
#include <iostream>
#include <optional>
#include <set>

namespace mainroad {
namespace {

using nlohmann::json;

const std::string gigeCamera = "Aravis-Fake-GV01";

// Milliseconds from then to the first line of the program's log that holds text, by the log's own clock (local
// time to the millisecond): the moment the program told it, not the moment a test reading the screen of a loaded
// machine got to see it. Null without such a line.
std::optional<int64_t> loggedMsAfter(const std::string& log, const std::string& text,
                                     std::chrono::system_clock::time_point then)
{
    const size_t at = log.find(text);
    const size_t start = at == std::string::npos ? std::string::npos : log.rfind('\n', at) + 1;
    if (at == std::string::npos || log.compare(start, 1, "[") != 0) {
        return std::nullopt;
    }
    std::istringstream stamp(log.substr(start + 1, 23)); // 2026-12-19 08:07:10.072
    std::tm tm{};
    char dot = 0;
    int ms = -1;
    stamp >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S") >> dot >> ms;
    if (stamp.fail() || dot != '.' || ms < 0) {
        return std::nullopt;
    }
    tm.tm_isdst = -1;
    const auto logged = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(logged - then).count();
}

// How often the text occurs in the program's log.
size_t occurrences(const std::string& all, const std::string& text)
{
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

// A moment as the outside watchdogs write it (seconds since the epoch, to the millisecond), for the figures.
std::string epochSeconds(std::chrono::system_clock::time_point t)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << std::chrono::duration<double>(t.time_since_epoch()).count();
    return text.str();
}

// Whether the main window's live view shows a camera's image (many colours), not an empty view.
bool cameraImageShown(X11Session& x11, WindowId window)
{
    const WindowId view = x11.largestChild(window);
    return view != 0 && colourCount(grab(view)) >= 16;
}

// The longest the window may leave the desktop's ping unanswered on any machine, a loaded one included; the
// sanitizer builds run everything several times slower.
constexpr int64_t longestAnswerMs = 1000 * VANTREL_TEST_TIMEOUT_FACTOR;

struct LossCase {
    const char* name;
    bool frozen;         // SIGSTOP: silent, its socket still bound; else killed
    bool besideVirtuals; // two virtual cameras open before it
};

class GigERoad : public Road, public ::testing::WithParamInterface<LossCase> {
protected:
    void SetUp() override
    {
        Road::SetUp();
        // The network transports, with or without virtual cameras beside the fake one.
        environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES",
                            GetParam().besideVirtuals
                                ? R"({"aravis": true, "devices": [{"unique_name": "Road-A", "serial": "RA01"},
                                     {"unique_name": "Road-B", "serial": "RB01"}]})"
                                : R"({"aravis": true, "devices": []})");
    }

    bool cameraImageShown(WindowId window) { return mainroad::cameraImageShown(x11_, window); }

    size_t count(const std::string& text) { return occurrences(log(), text); }

    // The selected camera's own frames reach the window: the status bar names it and counts frames it delivered.
    // The view that moves first may be another camera's while this one is still starting its stream.
    bool waitForFramesOf(WindowId window, const QString& camera)
    {
        return waitFor([&] {
            const QRect size = x11_.geometry(window);
            const QImage status = region(grab(window), QRect(0, size.height() - 22, size.width(), 22));
            return findText(status, camera).has_value() && findText(status, "Delivered/Dropped:").has_value() &&
                   !findText(status, "Delivered/Dropped: 0/").has_value();
        });
    }
};

TEST_P(GigERoad, ACameraThatDiesMidStreamIsReportedInOneBoxWithinSecondsAndItsTabCloses)
{
    const LossCase& c = GetParam();
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    json devices = json::array();
    if (c.besideVirtuals) {
        devices.push_back({{"name", "Road-A"}});
        devices.push_back({{"name", "Road-B"}});
    }
    devices.push_back({{"name", gigeCamera}});
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", devices}}.dump();
    }
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << "no main window\n" << log();
    ASSERT_TRUE(waitFor([&] { return count("Device Opened: ") == devices.size(); })) << log();
    EXPECT_NE(log().find("(GV01)"), std::string::npos) << log();
    ASSERT_TRUE(waitForMovingImages(window, (std::string("gige_01_streaming_") + c.name).c_str()))
        << "the live view shows no moving camera image";
    // Lost while its stream still starts, the camera would be told as a failed start: it dies mid-stream.
    ASSERT_TRUE(waitForFramesOf(window, "Fake (GV01)")) << "the camera's frames never reach the window\n" << log();
    EXPECT_EQ(x11_.topLevels(program.pid()).size(), 1u) << "no selection dialog for a camera that is there";

    const auto death = std::chrono::system_clock::now();
    if (c.frozen) {
        fake.freeze();
    } else {
        fake.stop();
    }
    // Every box titled "Error" that shows, until the loss is told: the silent camera's no-images question must not
    // come first and stand in the loss's way.
    std::set<WindowId> boxes;
    WindowId lostBox = 0;
    waitFor([&] {
        const auto found = x11_.topLevels(program.pid(), "Error");
        boxes.insert(found.begin(), found.end());
        if (!found.empty() && log().find("Device Lost: ") != std::string::npos) {
            lostBox = found.back();
        }
        return lostBox != 0 || !program.running();
    });
    ASSERT_NE(lostBox, 0u) << "the dead camera is never reported lost\n" << log();
    // Told as the box comes up, in the same pass of the program's event loop.
    const auto toldMs = loggedMsAfter(log(), "Device Lost: ", death);
    ASSERT_TRUE(toldMs.has_value()) << log();
    EXPECT_LT(*toldMs, 6000 * VANTREL_TEST_TIMEOUT_FACTOR) << "the loss reaches the user within seconds";
    EXPECT_EQ(boxes.size(), 1u) << "one lost camera, one box\n" << log();
    // Painted, the box is mostly its plain background.
    EXPECT_TRUE(waitFor([&] { return plainShare(grab(lostBox)) > 0.3; })) << "the error box is never painted";
    saveScreenshot(grab(window), (std::string("gige_02_lost_message_") + c.name).c_str());

    // The user answers the box: that very window goes, and no other box follows.
    x11_.requestClose(lostBox);
    ASSERT_TRUE(waitFor([&] {
        const auto open = x11_.topLevels(program.pid());
        return std::find(open.begin(), open.end(), lostBox) == open.end();
    })) << log();
    if (c.besideVirtuals) {
        EXPECT_TRUE(waitForMovingImages(window, (std::string("gige_03_lost_tab_gone_") + c.name).c_str()))
            << "the other cameras stream on";
    } else {
        EXPECT_TRUE(waitFor([&] { return !cameraImageShown(window); })) << "the lost camera's image is still shown";
        saveScreenshot(grab(window), (std::string("gige_03_lost_tab_gone_") + c.name).c_str());
    }
    EXPECT_TRUE(x11_.topLevels(program.pid(), "Error").empty()) << log();
    EXPECT_EQ(count("Device Lost: "), 1u) << log();
    EXPECT_TRUE(program.running());

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << "the program did not exit after the close request\n" << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// The fake camera alone.
class GigEAloneRoad : public Road {
protected:
    void SetUp() override
    {
        Road::SetUp();
        environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES", R"({"aravis": true, "devices": []})");
    }
};

// The fake camera alone, recorded from the ribbon's video tab and killed after a few seconds of its clip.
class GigERecordingRoad : public GigEAloneRoad {
protected:
    void SetUp() override
    {
        GigEAloneRoad::SetUp();
        if (!xdotool({"version"})) {
            GTEST_SKIP() << "xdotool is not installed";
        }
    }
};

TEST_F(GigERecordingRoad, ACameraKilledWhileRecordingLeavesAClipThatPlaysToItsEndAndTheLostBoxSaysWhereItIs)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    fs::create_directories(home_.path() / "Documents");
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", gigeCamera}}}}}.dump();
    }
    Program program(environment_);
    const QSize size(1700, 900);
    const WindowId window = placedMainWindow(program, size);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "gige_10_streaming")) << log();

    const QRect tabs(0, 36, 600, 24), ribbon(0, 60, size.width(), 90);
    // Opened without saved settings, the camera runs at the preferred rate of its range (60 of 0.1 to 1000), which
    // the status bar names as the target; the ribbon offers the frame-rate control.
    const QRect statusBar(0, size.height() - 22, size.width(), 22);
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), statusBar), "/60.00 FPS").has_value(); }))
        << "the status bar does not name the target rate";
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), statusBar), "Zoom:").has_value(); }))
        << "the new view does not tell its zoom until it is clicked";
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), ribbon), "Frame Rate").has_value(); }))
        << "no frame-rate control\n"
        << log();
    saveScreenshot(grab(window), "gige_10_frame_rate");
    const fs::path clip = home_.path() / "Documents" / "video_GV01.mp4";
    ASSERT_TRUE(clickText(window, "Video Capture", tabs));
    // Captions of the device tab may be the same: the video tab's Start is clicked once that tab is shown.
    ASSERT_TRUE(waitFor([&] { return findText(region(grab(window), ribbon), "Codec").has_value(); }));
    ASSERT_TRUE(clickText(window, "Start", ribbon));
    // Frames in the file before the camera dies: the writer has each one there within half a second.
    ASSERT_TRUE(waitFor([&] { return fs::exists(clip) && testsupport::decodeVideo(clip).frames > 30; })) << log();
    saveScreenshot(grab(window), "gige_11_recording");

    const auto death = std::chrono::system_clock::now();
    fake.stop();
    WindowId lostBox = 0;
    ASSERT_TRUE(waitFor([&] {
        const auto found = x11_.topLevels(program.pid(), "Error");
        lostBox = found.empty() ? 0 : found.front();
        return lostBox != 0 || !program.running();
    }));
    ASSERT_NE(lostBox, 0u) << "the dead camera is never reported lost\n" << log();
    // The log's line is written before the box is shown; read again, not once, so that a box of another kind
    // found first (a recording's failure) shows as such below rather than as a missing line here.
    std::optional<int64_t> toldMs;
    EXPECT_TRUE(waitFor([&] { return (toldMs = loggedMsAfter(log(), "Device Lost: ", death)).has_value(); }))
        << log().substr(log().size() > 20000 ? log().size() - 20000 : 0);
    ASSERT_TRUE(toldMs.has_value());
    EXPECT_LT(*toldMs, 6000 * VANTREL_TEST_TIMEOUT_FACTOR) << "the encoder's work holds up the loss";
    // One box tells both: the loss and where the finished clip is.
    EXPECT_TRUE(waitFor([&] { return findText(grab(lostBox), "The recording was finished").has_value(); }))
        << "the lost box does not tell of the recording";
    EXPECT_TRUE(findText(grab(lostBox), "video_GV01.mp4").has_value()) << "the lost box does not name the clip";
    saveScreenshot(grab(lostBox), "gige_12_lost_while_recording_box");
    saveScreenshot(grab(window), "gige_12_lost_while_recording");
    EXPECT_EQ(x11_.topLevels(program.pid()).size(), 2u) << "a second box came with the loss";

    // Finished before the box was shown: the clip decodes to its last frame, its time running on all the way.
    const auto video = testsupport::decodeVideo(clip);
    ASSERT_TRUE(video.opened) << "the clip of the lost camera was not finished\n" << log();
    EXPECT_GT(video.frames, 10);
    EXPECT_TRUE(video.ptsIncreasing);
    EXPECT_EQ(video.lastLuma.size(), size_t(video.width) * size_t(video.height));

    x11_.requestClose(lostBox);
    ASSERT_TRUE(waitFor([&] { return x11_.topLevels(program.pid()).size() == 1; })) << log();
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// The fake camera alone, driven through the pointer: the GenICam dock from the context menu, the camera chosen in
// "Select Device".
class GigEUserRoad : public GigEAloneRoad {
protected:
    void SetUp() override
    {
        GigEAloneRoad::SetUp();
        if (!xdotool({"version"})) {
            GTEST_SKIP() << "xdotool is not installed";
        }
    }

    static constexpr QSize windowSize{1800, 900};
    QRect ribbon() const { return {0, 60, windowSize.width(), 90}; }

    // The program's one top-level window beside the main window (a menu, a dialog, a box), 0 when none comes.
    WindowId waitForOther(Program& program, WindowId window, const std::string& title = {})
    {
        WindowId other = 0;
        waitFor([&] {
            for (const WindowId w : x11_.topLevels(program.pid(), title)) {
                other = w != window ? w : other;
            }
            return other != 0 || !program.running();
        });
        return other;
    }
    bool waitForOnlyMainWindow(Program& program)
    {
        return waitFor([&] { return x11_.topLevels(program.pid()).size() == 1; });
    }
    bool openGenICamDock(Program& program, WindowId window)
    {
        const QPoint at = x11_.geometry(window).topLeft() + QPoint(windowSize.width() / 2, windowSize.height() / 2);
        if (!xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "3"})) {
            return false;
        }
        const WindowId menu = waitForOther(program, window);
        std::optional<QPoint> entry;
        if (menu == 0 ||
            !waitFor([&] { return (entry = findText(grab(menu), "Show GenICam Settings")).has_value(); })) {
            return false;
        }
        return click(x11_, menu, *entry) && waitForOnlyMainWindow(program) &&
               waitFor([&] { return findText(grab(window), "GenICam Properties").has_value(); });
    }
    // Makes "Select Device" tall enough for the whole of the camera's panels, and finds the camera's row.
    bool placeDeviceDialog(WindowId dialog, std::optional<QPoint>& row)
    {
        const QRect dialogPlace(100, 30, 900, 1040);
        x11_.moveResize(dialog, dialogPlace);
        return waitFor([&] { return x11_.geometry(dialog) == dialogPlace; }) &&
               waitFor([&] { return (row = findText(grab(dialog), "GV01")).has_value(); });
    }
    // "Open Device" from the ribbon; its dialog "Select Device", 0 when it does not come.
    WindowId openDeviceDialog(Program& program, WindowId window)
    {
        return clickText(window, "Open Device", ribbon()) ? waitForOther(program, window, "Select Device") : 0;
    }
};

// Each loss of the camera, the GenICam dock open and the image streaming, is told in a box while the window keeps
// answering: neither the loss's handling nor the end of the stream and of the connection waits on the camera on the
// GUI thread (a read running into the network's timeouts held it 2.5 s). The camera, back again, reopens each time
// in the same program.
TEST_F(GigEUserRoad, TheWindowAnswersThroughEachLossOfAStreamingCameraWithItsDockOpenAndItReopens)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::optional<testsupport::FakeGigECamera> fake(std::in_place);
    ASSERT_TRUE(fake->running());
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", gigeCamera}}}}}.dump();
    }
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    const auto lossesTold = [&] {
        const std::string all = log();
        size_t n = 0;
        for (size_t at = all.find("Device Lost: "); at != std::string::npos; at = all.find("Device Lost: ", at + 1))
            ++n;
        return n;
    };
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string shot = "gige_30_round" + std::to_string(round);
        ASSERT_TRUE(waitForMovingImages(window, (shot + "_streaming").c_str())) << log();
        ASSERT_TRUE(openGenICamDock(program, window)) << "no GenICam dock\n" << log();
        saveScreenshot(grab(window), (shot + "_dock").c_str());

        testsupport::WindowPings ping(testsupport::WindowPings::Named{window}, std::chrono::milliseconds(50));
        ASSERT_TRUE(waitFor([&] { return ping.answers() > 5; })) << "the window does not answer the desktop's ping";
        const auto killed = std::chrono::system_clock::now();
        fake.reset();
        WindowId lostBox = 0;
        ASSERT_TRUE(waitFor([&] {
            const auto boxes = x11_.topLevels(program.pid(), "Error");
            lostBox = boxes.empty() ? 0 : boxes.back();
            return (lostBox != 0 && lossesTold() == size_t(round + 1)) || !program.running();
        })) << log();
        ASSERT_TRUE(program.running());
        EXPECT_TRUE(waitFor([&] { return plainShare(grab(lostBox)) > 0.3; })) << "the box is never painted";
        EXPECT_LT(ping.longestGap().count(), longestAnswerMs) << "the window stopped answering at the loss";
        std::cout << "round " << round << ": longest wait for the window " << ping.longestGap().count()
                  << " ms; killed at " << epochSeconds(killed) << " s, told by "
                  << epochSeconds(std::chrono::system_clock::now()) << " s\n";
        saveScreenshot(grab(window), (shot + "_lost").c_str());
        x11_.requestClose(lostBox);
        ASSERT_TRUE(waitForOnlyMainWindow(program)) << log();

        // Back on the network, the camera is chosen again.
        fake.emplace();
        ASSERT_TRUE(fake->running());
        const WindowId dialog = openDeviceDialog(program, window);
        ASSERT_NE(dialog, 0u) << "no device dialog\n" << log();
        std::optional<QPoint> row;
        ASSERT_TRUE(waitFor([&] { return (row = findText(grab(dialog), "GV01")).has_value(); }))
            << "the dialog does not list the camera";
        const QPoint rowOnScreen = *row + x11_.geometry(dialog).topLeft();
        ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(rowOnScreen.x()), QString::number(rowOnScreen.y()),
                             "click", "--repeat", "2", "1"}));
        ASSERT_TRUE(waitForOnlyMainWindow(program)) << "the dialog stays open\n" << log();
    }
    ASSERT_TRUE(waitForMovingImages(window, "gige_31_reopened_after_losses")) << log();
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// A sound camera chosen in "Select Device", then one of its features clicked in the GenICam dock (its description
// read for the box under the tree) and written there, as a user does: the window answers at each step.
TEST_F(GigEUserRoad, TheWindowAnswersWhileACameraOpensAndItsFeatureIsDescribedAndWritten)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    const WindowId dialog = waitForOther(program, window, "Select Device");
    ASSERT_NE(dialog, 0u) << "no device dialog\n" << log();
    std::optional<QPoint> row;
    ASSERT_TRUE(placeDeviceDialog(dialog, row)) << "the dialog does not list the camera";
    ASSERT_TRUE(click(x11_, dialog, *row));
    ASSERT_TRUE(waitFor([&] { return findText(grab(dialog), "Apply Permanent IP Configuration").has_value(); }))
        << log();
    std::optional<QPoint> ok;
    ASSERT_TRUE(waitFor([&] { return (ok = findText(grab(dialog), "OK")).has_value(); }));

    testsupport::WindowPings ping(testsupport::WindowPings::Named{window}, std::chrono::milliseconds(20));
    ASSERT_TRUE(waitFor([&] { return ping.answers() > 5; })) << "the window does not answer the desktop's ping";
    const auto step = [&](const char* name, std::chrono::system_clock::time_point began) {
        EXPECT_LT(ping.longestGap().count(), longestAnswerMs) << "the window stopped answering: " << name;
        std::cout << name << ": longest wait for the window " << ping.longestGap().count() << " ms; from "
                  << epochSeconds(began) << " s to " << epochSeconds(std::chrono::system_clock::now()) << " s\n";
    };
    ping.restart();
    const auto okClicked = std::chrono::system_clock::now();
    ASSERT_TRUE(click(x11_, dialog, *ok));
    ASSERT_TRUE(waitForOnlyMainWindow(program)) << log();
    ASSERT_TRUE(waitForMovingImages(window, "gige_50_opened")) << log();
    step("open", okClicked);

    ASSERT_TRUE(openGenICamDock(program, window)) << "no GenICam dock\n" << log();
    // The feature searched for, alone in the tree under the search field. On a loaded machine a search typed at once
    // was lost, and the clicks below described and wrote the first feature of the whole tree (read-only: the write
    // never showed): the dock shows before its tree has the camera's features, its search field disabled until then,
    // and keys typed before the program took the click went elsewhere. Typed, as a user would, once the tree lists
    // the features and the field shows it has the keyboard (its frame lights up).
    const QRect tree(8, 174, 420, 500), searchField(206, 175, 230, 22);
    ASSERT_TRUE(waitFor([&] { return findText(region(grab(window), tree), "OffsetX", 13).has_value(); }))
        << "the tree does not list the feature";
    const QImage unfocused = region(grab(window), searchField);
    ASSERT_TRUE(click(x11_, window, QPoint(320, 186)));
    ASSERT_TRUE(waitFor([&] { return changedPixels(region(grab(window), searchField), unfocused) > 100; }))
        << "the search field does not take the keyboard";
    ASSERT_TRUE(xdotool({"type", "OffsetX"}));
    // Its row comes first under its category, its control in the value column, once the program has taken every
    // letter: no row below it.
    const QPoint label(195, 241), field(330, 241);
    const QRect infoBox(8, 695, 420, 180);
    const QRect firstRow(8, 230, 420, 24), below(8, 254, 420, 24);
    const bool alone = waitFor([&] {
        const QImage shown = grab(window);
        return findText(region(shown, firstRow), "OffsetX", 13).has_value() &&
               imageArea(region(shown, below)).isEmpty();
    });
    saveScreenshot(grab(window), "gige_51_dock");
    ASSERT_TRUE(alone) << "the search does not leave the feature alone in the tree";
    ping.restart();
    const auto rowClicked = std::chrono::system_clock::now();
    ASSERT_TRUE(click(x11_, window, label));
    ASSERT_TRUE(waitFor([&] { return !imageArea(region(grab(window), infoBox)).isEmpty(); })) << "the box is empty";
    step("describe", rowClicked);
    saveScreenshot(grab(window), "gige_52_described");
    // Its control sits in the row's value column: typed into as a user does, Return writes it.
    const QRect geometry = x11_.geometry(window);
    const QImage described = region(grab(window), infoBox);
    ping.restart();
    const auto written = std::chrono::system_clock::now();
    const QPoint at = geometry.topLeft() + field;
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                         "2", "1"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "type", "8"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(waitFor([&] { return region(grab(window), infoBox) != described; })) << "the write never shows";
    step("write", written);
    saveScreenshot(grab(window), "gige_53_written");
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// The fake camera streams beside a virtual camera that is not open; the user switches between them in the ribbon's
// device list, each taking the other's place in the tab: each open by name runs off the GUI thread (it waits for the
// camera's last connection to end, and reads the camera), the window answering until it ended.
TEST_F(GigEUserRoad, TheDeviceListSwitchesBetweenTheCameraAndAVirtualOneWithTheWindowAnswering)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    environment_.insert(
        "VYNCORE_TEST_VIRTUAL_DEVICES",
        R"({"aravis": true, "devices": [{"model": "Road", "unique_name": "Road-A", "serial": "RA01"}]})");
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", gigeCamera}}}}}.dump();
    }
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "gige_60_streaming")) << log();
    const auto opened = [&](const std::string& camera) { return occurrences(log(), "Device Opened: " + camera); };
    // The ribbon's device list, and the entry that names the camera; false, the list closed again, when it offers
    // none such.
    const auto choose = [&](const char* text, const char* shot) {
        if (!clickText(window, "Select Device", ribbon())) {
            return false;
        }
        // The list, not the button's tool tip, which may come up first.
        WindowId menu = 0;
        std::optional<QPoint> entry;
        const bool offered = waitFor(
            [&] {
                for (const WindowId w : x11_.topLevels(program.pid())) {
                    if (w != window && (entry = findText(grab(w), text)).has_value()) {
                        menu = w;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(5) * testsupport::slowdownFactor());
        if (!offered) {
            saveScreenshot(grab(waitForOther(program, window)), (std::string(shot) + "_without_it").c_str());
            xdotool({"key", "Escape"});
            waitForOnlyMainWindow(program);
            return false;
        }
        saveScreenshot(grab(menu), shot);
        return click(x11_, menu, *entry);
    };
    testsupport::WindowPings ping(testsupport::WindowPings::Named{window}, std::chrono::milliseconds(20));
    ASSERT_TRUE(waitFor([&] { return ping.answers() > 5; })) << "the window does not answer the desktop's ping";
    // The longest the window kept the desktop waiting until the camera was opened, told as the open ends: then
    // its settings file is applied and the camera it replaces closed, on the GUI thread, which this does not watch.
    size_t roadOpens = 0, cameraOpens = 1;
    const auto switchTo = [&](const char* camera, size_t& opens, const char* shot) {
        std::optional<int64_t> gap;
        if (!choose(camera, shot)) {
            return gap;
        }
        ++opens;
        const std::string text = camera == std::string("RA01") ? "Road(RA01)" : "Fake(GV01)";
        if (waitFor([&] { return opened(text) == opens || !program.running(); }) && program.running()) {
            gap = ping.longestGap().count();
        }
        return gap;
    };
    // The status bar names the camera shown, which streams.
    const auto shown = [&](const char* camera) {
        const QRect statusBar(0, windowSize.height() - 28, windowSize.width() / 3, 28);
        return waitFor([&] { return findText(region(grab(window), statusBar), camera).has_value(); });
    };
    const auto streams = [&](const char* camera, const char* shot) {
        return waitForOnlyMainWindow(program) && shown(camera) && waitForMovingImages(window, shot);
    };
    ping.restart();
    auto gap = switchTo("RA01", roadOpens, "gige_61_list_virtual");
    ASSERT_TRUE(gap && streams("RA01", "gige_62_virtual_in_its_place")) << log();
    EXPECT_LT(*gap, longestAnswerMs) << "the window stopped answering while the virtual camera opened";
    ASSERT_TRUE(fake.waitUntilReleased()); // no connection of the camera's is left to end
    ping.restart();
    // Chosen again once its last connection ended: a camera gone silent while that end waits soon drops out of
    // this list, so the device commands' tests choose it by name.
    gap = switchTo("GV01", cameraOpens, "gige_63_list_camera");
    ASSERT_TRUE(gap && streams("GV01", "gige_64_camera_back")) << log();
    EXPECT_LT(*gap, longestAnswerMs) << "the window stopped answering while the camera opened";
    std::cout << "switched to the virtual camera and back: longest wait for the window " << *gap << " ms, "
              << ping.longestGap().count() << " ms with the switch's end\n";

    EXPECT_EQ(occurrences(log(), "Failed to open"), 0u) << log();
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// A camera's settings file in the user's folder: the JSON file there holding a device state whose name holds named
// (the one such file when named is empty), empty when none.
fs::path deviceStateFile(const fs::path& folder, const std::string& named = {})
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".json" && entry.path().filename().string().find(named) != std::string::npos &&
            readText(entry.path()).find("vyncore-device-state") != std::string::npos) {
            return entry.path();
        }
    }
    return {};
}

// The camera closed with "Close Device" as a user does. Sound, it writes the settings file that closing the window
// wrote (its state applied at the open and read back whole). Gone silent a moment before, the close leaves the
// window answering while its settings are read (that read held it 1.3-2.1 s, each request waiting out the
// network's timeouts), the tab goes at once, and the file stays the last whole one: the part read before the
// camera's silence would have replaced it.
TEST_F(GigEUserRoad, ClosingACameraThatJustWentSilentLeavesTheWindowAnsweringAndItsLastSettingsFile)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    const auto streaming = [&](Program& program, const char* shot) {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", gigeCamera}}}}}.dump();
        const WindowId window = placedMainWindow(program, windowSize);
        // Away from the ribbon, where the last program's close left it: a button under it is drawn otherwise.
        return window != 0 && xdotool({"mousemove", "--sync", "1919", "1079"}) && waitForMovingImages(window, shot)
                   ? window
                   : 0;
    };
    const auto closeWindow = [&](Program& program, WindowId window) {
        x11_.requestClose(window);
        return program.waitForExit() && program.exitCode() == 0;
    };
    fs::path file;
    std::string whole;
    {
        Program program(environment_);
        const WindowId window = streaming(program, "gige_70_streaming");
        ASSERT_NE(window, 0u) << log();
        ASSERT_TRUE(closeWindow(program, window)) << log();
        ASSERT_FALSE((file = deviceStateFile(userFolder())).empty()) << "no settings file at the close\n" << log();
        whole = readText(file);
    }
    ASSERT_NE(whole.find("\"Width\""), std::string::npos) << whole;
    ASSERT_TRUE(fake.waitUntilReleased());
    {
        Program program(environment_);
        const WindowId window = streaming(program, "gige_71_streaming_again");
        ASSERT_NE(window, 0u) << log();
        const auto written = fs::last_write_time(file);
        ASSERT_TRUE(clickText(window, "Close Device", ribbon()));
        EXPECT_TRUE(waitFor([&] { return !cameraImageShown(x11_, window); }))
            << "the closed camera's image is still shown";
        ASSERT_TRUE(waitFor([&] { return fs::last_write_time(file) != written; })) << "no settings file at the close";
        EXPECT_EQ(readText(file), whole) << "the sound camera's close wrote another file than the window's close";
        ASSERT_TRUE(closeWindow(program, window)) << log();
    }
    ASSERT_TRUE(fake.waitUntilReleased());

    Program program(environment_);
    const WindowId window = streaming(program, "gige_72_streaming_before_silence");
    ASSERT_NE(window, 0u) << log();
    testsupport::WindowPings ping(testsupport::WindowPings::Named{window}, std::chrono::milliseconds(20));
    ASSERT_TRUE(waitFor([&] { return ping.answers() > 5; })) << "the window does not answer the desktop's ping";
    fake.freeze();
    testsupport::Thaw thaw(fake, std::chrono::seconds(60));
    ping.restart();
    const auto clicked = std::chrono::system_clock::now();
    const auto written = fs::last_write_time(file);
    ASSERT_TRUE(clickText(window, "Close Device", ribbon()));
    EXPECT_TRUE(waitFor([&] { return !cameraImageShown(x11_, window); })) << "the closed camera's image is still shown";
    // Its settings are given up as not read whole, or else written.
    EXPECT_TRUE(waitFor([&] {
        return log().find("saveDeviceState failed") != std::string::npos || fs::last_write_time(file) != written;
    })) << log();
    saveScreenshot(grab(window), "gige_73_closed_silent");
    EXPECT_LT(ping.longestGap().count(), longestAnswerMs) << "the window stopped answering at the close";
    std::cout << "close of the silent camera: longest wait for the window " << ping.longestGap().count()
              << " ms; clicked at " << epochSeconds(clicked) << " s, its settings given up by "
              << epochSeconds(std::chrono::system_clock::now()) << " s\n";
    EXPECT_EQ(fs::last_write_time(file), written) << "the silent camera's settings file was replaced";
    EXPECT_EQ(readText(file), whole);
    EXPECT_EQ(occurrences(log(), "Device Lost: "), 0u) << "a camera closed by the user is not told lost";
    thaw.now();
    ASSERT_TRUE(closeWindow(program, window)) << log();
}

struct SilentCase {
    const char* name;
    bool loads; // "Load Configuration", which closes the open cameras first; else the window is closed
};

// The fake camera and a virtual one beside it, both opened from the configuration.
class GigESilentRoad : public GigEUserRoad, public ::testing::WithParamInterface<SilentCase> {
protected:
    void SetUp() override
    {
        GigEUserRoad::SetUp();
        environment_.insert(
            "VYNCORE_TEST_VIRTUAL_DEVICES",
            R"({"aravis": true, "devices": [{"model": "Road", "unique_name": "Road-A", "serial": "RA01"}]})");
    }
};

// The fake camera goes silent a moment before the user loads a configuration or closes the window, each of which
// closes every open camera, writing its settings file. The window answers the desktop throughout (the reads of the
// silent camera's settings held it 2 s and more), the sound camera beside it writes the file that the window's close
// wrote before, the silent camera's file stays the last whole one, and the load goes on, or the program ends.
TEST_P(GigESilentRoad, ClosingEveryCameraJustAfterOneWentSilentLeavesTheWindowAnsweringAndEachFileWhole)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    const json configured{{"devices", {{{"name", "Road-A"}}, {{"name", gigeCamera}}}}};
    const auto streaming = [&](Program& program, const char* shot) -> WindowId {
        std::ofstream(userFolder() / "configuration.json") << configured.dump();
        const WindowId window = placedMainWindow(program, windowSize);
        return window != 0 && xdotool({"mousemove", "--sync", "1919", "1079"}) &&
                       waitFor([&] { return occurrences(log(), "Device Opened: ") == 2 || !program.running(); }) &&
                       waitForMovingImages(window, shot)
                   ? window
                   : 0;
    };
    fs::path roadFile, cameraFile;
    std::string roadWhole, cameraWhole;
    {
        Program program(environment_);
        const WindowId window = streaming(program, (std::string("gige_90_streaming_") + GetParam().name).c_str());
        ASSERT_NE(window, 0u) << log();
        x11_.requestClose(window);
        ASSERT_TRUE(program.waitForExit() && program.exitCode() == 0) << log();
        roadFile = deviceStateFile(userFolder(), "Road-A");
        cameraFile = deviceStateFile(userFolder(), "GV01");
        ASSERT_FALSE(roadFile.empty() || cameraFile.empty()) << "no settings files at the close\n" << log();
        roadWhole = readText(roadFile);
        cameraWhole = readText(cameraFile);
    }
    ASSERT_TRUE(fake.waitUntilReleased());

    Program program(environment_);
    const WindowId window = streaming(program, (std::string("gige_91_both_streaming_") + GetParam().name).c_str());
    ASSERT_NE(window, 0u) << log();
    testsupport::WindowPings ping(testsupport::WindowPings::Named{window}, std::chrono::milliseconds(20));
    ASSERT_TRUE(waitFor([&] { return ping.answers() > 5; })) << "the window does not answer the desktop's ping";
    if (GetParam().loads) {
        // The file named in the dialog, all but its Return, before the camera goes silent.
        const fs::path load = home_.path() / "load.json";
        std::ofstream(load) << json{{"devices", {{{"name", "Road-A"}}}}}.dump();
        ASSERT_TRUE(clickText(window, "Load Configuration", ribbon()));
        const WindowId dialog = waitForOther(program, window, "Load Configuration...");
        ASSERT_NE(dialog, 0u) << "no dialog to load a configuration";
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(dialog)}) &&
                    xdotool({"type", "--delay", "50", QString::fromStdString(load.string())}));
    }
    const auto roadWritten = fs::last_write_time(roadFile);
    const auto cameraWritten = fs::last_write_time(cameraFile);
    fake.freeze();
    testsupport::Thaw thaw(fake, std::chrono::seconds(60));
    ping.restart();
    const auto asked = std::chrono::system_clock::now();
    // The longest wait for the window while it stands, and when it went.
    int64_t longest = 0;
    std::optional<std::chrono::system_clock::time_point> gone;
    const auto watch = [&] {
        const auto open = x11_.topLevels(program.pid());
        if (std::find(open.begin(), open.end(), window) != open.end()) {
            longest = ping.longestGap().count();
        } else if (!gone) {
            gone = std::chrono::system_clock::now();
        }
    };
    const auto silentGivenUp = [&] { return log().find("saveDeviceState failed") != std::string::npos; };
    if (GetParam().loads) {
        ASSERT_TRUE(xdotool({"key", "Return"}));
        // The sound camera opens again with the configuration, once the silent one's settings were given up.
        ASSERT_TRUE(waitFor([&] {
            watch();
            const std::string text = log();
            return text.find("Device Opened: Road(RA01)", text.find("onLoadConfig")) != std::string::npos;
        })) << log();
        EXPECT_TRUE(waitForMovingImages(window, "gige_92_loaded_beside_the_silent_camera"));
        watch();
        EXPECT_TRUE(silentGivenUp()) << log();
    } else {
        x11_.requestClose(window);
        ASSERT_TRUE(waitFor([&] {
            watch();
            return !program.running();
        })) << "the program did not end after the close\n"
            << log();
        EXPECT_EQ(program.exitCode(), 0) << log();
        EXPECT_TRUE(silentGivenUp()) << log();
        const json saved = json::parse(readText(userFolder() / "configuration.json"), nullptr, false);
        EXPECT_EQ(saved.is_discarded() ? 0u : saved["devices"].size(), 2u)
            << readText(userFolder() / "configuration.json");
    }
    EXPECT_LT(longest, longestAnswerMs) << "the window stopped answering as the cameras closed";
    std::cout << GetParam().name << " just after the camera went silent: longest wait for the window " << longest
              << " ms; asked at " << epochSeconds(asked) << " s, the window gone by "
              << (gone ? epochSeconds(*gone) : std::string("-")) << " s, done by "
              << epochSeconds(std::chrono::system_clock::now()) << " s\n";
    EXPECT_NE(fs::last_write_time(roadFile), roadWritten) << "the sound camera's settings file was not written";
    EXPECT_EQ(readText(roadFile), roadWhole) << "the sound camera's close wrote another file than the window's close";
    EXPECT_EQ(fs::last_write_time(cameraFile), cameraWritten) << "the silent camera's settings file was replaced";
    EXPECT_EQ(readText(cameraFile), cameraWhole);
    EXPECT_EQ(occurrences(log(), "Device Lost: "), 0u) << "a camera closed by the user is not told lost";
    if (GetParam().loads) {
        thaw.now();
        x11_.requestClose(window);
        ASSERT_TRUE(program.waitForExit()) << log();
        EXPECT_EQ(program.exitCode(), 0) << log();
    }
}

INSTANTIATE_TEST_SUITE_P(Closes, GigESilentRoad,
                         ::testing::Values(SilentCase{"load_configuration", true}, SilentCase{"window_close", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The program started with the camera in its configuration: the window stands before the camera opens (the open
// waits for the camera's description and reads its features, 1.3-2.5 s for this camera) and answers the desktop
// throughout, until the camera streams.
TEST_F(GigEUserRoad, TheWindowAnswersWhileTheConfiguredCameraOpensAtStart)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", gigeCamera}}}}}.dump();
    }
    Program program(environment_);
    // Watched from the moment the window is there, which is before the configuration is loaded.
    testsupport::WindowPings ping(program.pid(), std::chrono::milliseconds(20));
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "Device Opened: Fake(GV01)") == 1 || !program.running(); }))
        << log();
    ASSERT_TRUE(waitForMovingImages(window, "gige_80_opened_at_start")) << log();
    EXPECT_GT(ping.answers(), 5) << "the window does not answer the desktop's ping";
    EXPECT_LT(ping.longestGap().count(), longestAnswerMs) << "the window stopped answering while the camera opened";
    std::cout << "start: longest wait for the window " << ping.longestGap().count() << " ms\n";
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

struct LargeCase {
    const char* name;
    std::string (*description)();
};

class GigELargeRoad : public GigEUserRoad, public ::testing::WithParamInterface<LargeCase> {};

// A camera of a large description chosen in "Select Device" as a user does: the click on its row and OK fetch,
// check and open the description off the GUI thread, the window answering all along (they held it 1.9-2.9 s and
// 3.8-5.5 s for 100 000 features or entries, 1.3 s for 5000 register-backed features), and the dialog says what
// it waits for. The program ends with the test: these cameras cannot stream (their descriptions have no payload
// size), and the boxes that say so would stand in the way of a close.
TEST_P(GigELargeRoad, ChoosingACameraOfALargeDescriptionLeavesTheWindowAnswering)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake(
        testsupport::writeDescription(home_.path(), "large.xml", GetParam().description()).string());
    ASSERT_TRUE(fake.running());
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    // No configuration: the dialog comes up at the start.
    const WindowId dialog = waitForOther(program, window, "Select Device");
    ASSERT_NE(dialog, 0u) << "no device dialog\n" << log();
    std::optional<QPoint> row;
    ASSERT_TRUE(placeDeviceDialog(dialog, row)) << "the dialog does not list the camera";

    testsupport::WindowPings ping(testsupport::WindowPings::Named{window}, std::chrono::milliseconds(50));
    ASSERT_TRUE(waitFor([&] { return ping.answers() > 5; })) << "the window does not answer the desktop's ping";
    ping.restart();
    const auto rowClicked = std::chrono::system_clock::now();
    ASSERT_TRUE(click(x11_, dialog, *row));
    bool toldWaiting = false;
    const bool shown = waitFor([&] {
        const QImage picture = grab(dialog);
        if (!toldWaiting && findText(picture, "Reading the camera").has_value()) {
            toldWaiting = true;
            saveScreenshot(picture, (std::string("gige_40_reading_") + GetParam().name).c_str());
        }
        return findText(picture, "Apply Permanent IP Configuration").has_value();
    });
    saveScreenshot(grab(dialog), (std::string("gige_41_settings_") + GetParam().name).c_str());
    ASSERT_TRUE(shown) << "the camera's settings never show\n" << log();
    EXPECT_LT(ping.longestGap().count(), longestAnswerMs) << "the window stopped answering at the click on the row";
    std::cout << "row: longest wait for the window " << ping.longestGap().count() << " ms; clicked at "
              << epochSeconds(rowClicked) << " s, told by " << epochSeconds(std::chrono::system_clock::now()) << " s\n";
    EXPECT_TRUE(toldWaiting) << "the dialog does not say what it waits for";

    std::optional<QPoint> ok;
    ASSERT_TRUE(waitFor([&] { return (ok = findText(grab(dialog), "OK")).has_value(); }));
    ping.restart();
    const auto okClicked = std::chrono::system_clock::now();
    ASSERT_TRUE(click(x11_, dialog, *ok));
    bool toldOpening = false;
    // The camera is opened, and its stream (the description has no payload size) is told not to start.
    WindowId startFailed = 0;
    ASSERT_TRUE(waitFor([&] {
        if (!toldOpening && findText(grab(dialog), "Opening Fake (GV01)").has_value()) {
            toldOpening = true;
            saveScreenshot(grab(dialog), (std::string("gige_42_opening_") + GetParam().name).c_str());
        }
        const auto boxes = x11_.topLevels(program.pid(), "Fake (GV01)");
        startFailed = boxes.empty() ? 0 : boxes.front();
        return startFailed != 0 || !program.running();
    })) << log();
    ASSERT_NE(startFailed, 0u) << log();
    EXPECT_NE(log().find("Device Opened: Fake(GV01)"), std::string::npos) << log();
    EXPECT_LT(ping.longestGap().count(), longestAnswerMs) << "the window stopped answering at the open";
    std::cout << "open: longest wait for the window " << ping.longestGap().count() << " ms; clicked at "
              << epochSeconds(okClicked) << " s, told by " << epochSeconds(std::chrono::system_clock::now()) << " s\n";
    EXPECT_TRUE(toldOpening) << "the dialog does not say what it waits for";
    saveScreenshot(grab(window), (std::string("gige_43_opened_") + GetParam().name).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, GigELargeRoad,
    ::testing::Values(LargeCase{"enumeration_of_100000",
                                [] { return testsupport::hugeEnumerationDescription(100000); }},
                      LargeCase{"features_100000", [] { return testsupport::hugeCategoryDescription(100000); }},
                      LargeCase{"register_backed_5000", [] { return testsupport::cameraSizeDescription(5000); }}),
    [](const auto& p) { return std::string(p.param.name); });

// The configuration names a camera whose features refer to each other in a circle, which no read of them would
// finish: the program starts all the same, and a box tells that the camera was not opened and why, naming it.
TEST_F(GigEAloneRoad, ACameraWhoseDescriptionCannotBeEvaluatedIsRefusedAtStartInABox)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testsupport::FakeGigECamera fake(
        testsupport::writeDescription(home_.path(), "cycle.xml", testsupport::valueCycleDescription()).string());
    ASSERT_TRUE(fake.running());
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", gigeCamera}}}}}.dump();
    }
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << "no main window\n" << log();
    WindowId box = 0;
    ASSERT_TRUE(waitFor([&] {
        const auto found = x11_.topLevels(program.pid(), "Error");
        box = found.empty() ? 0 : found.back();
        return box != 0;
    })) << "no box tells of the refused camera\n"
        << log();
    const std::string text = log();
    EXPECT_NE(text.find("Cannot open '" + gigeCamera + "': The camera's description cannot be evaluated"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Device Opened: "), std::string::npos) << text;
    // Painted, the box is mostly its plain background with some text on it.
    EXPECT_TRUE(waitFor([&] {
        const QImage picture = grab(box);
        return plainShare(picture) > 0.3 && colourCount(picture) >= 4;
    })) << "the error box is never painted";
    saveScreenshot(grab(box), "gige_20_refused_description");
    // Answered, the box gives way to the device selection, as at any start without a camera.
    const auto closeAndWait = [&](WindowId w) {
        x11_.requestClose(w);
        return waitFor([&] {
            const auto open = x11_.topLevels(program.pid());
            return std::find(open.begin(), open.end(), w) == open.end();
        });
    };
    ASSERT_TRUE(closeAndWait(box)) << log();
    WindowId selection = 0;
    ASSERT_TRUE(waitFor([&] {
        const auto found = x11_.topLevels(program.pid(), "Select Device");
        selection = found.empty() ? 0 : found.back();
        return selection != 0;
    })) << log();
    ASSERT_TRUE(closeAndWait(selection)) << log();
    EXPECT_TRUE(program.running());
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << "the program did not exit after the close request\n" << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(Loss, GigERoad,
                         ::testing::Values(LossCase{"killed_alone", false, false},
                                           LossCase{"stopped_alone", true, false},
                                           LossCase{"killed_of_three", false, true},
                                           LossCase{"stopped_of_three", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace mainroad
