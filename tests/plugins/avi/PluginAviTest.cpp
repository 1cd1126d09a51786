// The video recording plug-in: recordings decoded back, the ribbon's states, the start's questions, the
// settings file and the settings page.
#include "../CaptureContext.h"

#include "plugins/avi/PluginAvi.h"
#include "support/LogCapture.h"
#include "support/VideoProbe.h"

#include "helper/FileUtil.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <set>
#include <thread>

namespace {

using app::PluginAvi;

// Grey levels of the four quadrants of the test frame: top left, top right, bottom left, bottom right.
constexpr uint8_t kTopLeft = 200, kTopRight = 40, kBottomLeft = 120, kBottomRight = 80;

// A BGRa frame whose quadrants have the grey levels above, so that every turn and mirror tells.
struct PatternFrame {
    PatternFrame(uint32_t width, uint32_t height) : pixels(static_cast<size_t>(width) * height * 4)
    {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const bool left = x < width / 2, top = y < height / 2;
                const uint8_t g = top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
                uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = p[1] = p[2] = g, p[3] = 255;
            }
        descriptor = {2, width, height, width * 4, false, pixels.data(), false};
    }
    std::vector<uint8_t> pixels;
    kelpix::image_descriptor descriptor;
};

// The encoder's luma of a full-range grey level (limited range, as the writer stores it).
int luma(uint8_t grey)
{
    return 16 + grey * 219 / 255;
}

class PluginAviTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        if (HasFatalFailure())
            return;
        plugin = std::make_shared<PluginAvi>(&context);
        plugin->onLoad();
        plugin->deviceOpened(device());
        file = home->path() / "clip.mp4";
        plugin->activeWorkspace()->setFilename(file.wstring());
    }
    void TearDown() override
    {
        if (plugin)
            plugin->onUnload();
        plugin.reset();
        CaptureTest::TearDown();
    }
    FakeMenuButton& item(const char* key) { return *context.ribbon.buttons.at(helper::toWide(key)); }
    // Frames come as a camera's do: the next once the encoder took the last, so that none has to be dropped for
    // want of room (a burst faster than the encoder would lose frames, counted; these tests count the file's), and
    // the first once the writer is ready for them (its encoder warms up at the start for the frames it expects).
    void feed(const PatternFrame& frame, int count)
    {
        const auto workspace = plugin->activeWorkspace();
        for (int wait = 0; workspace && workspace->isRecording() && wait < 3000 && !camera->controller->aviIsReady();
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < count; ++i) {
            plugin->frameReceived(device(), frame.descriptor);
            for (int wait = 0; workspace && workspace->isRecording() && wait < 3000 &&
                               camera->controller->aviFramesAdded() < workspace->framesRecorded();
                 ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The user's Stop, and the wait for its file, which the encoder finishes on another thread.
    void stop()
    {
        const auto workspace = plugin->activeWorkspace();
        plugin->stopCapture();
        if (workspace)
            workspace->waitForEnding();
    }
    // The ribbon's enabled states: Start, Pause, Stop, Filename, Settings.
    std::string ribbonStates()
    {
        std::string states;
        for (const char* key :
             {"AviCapture/Start", "AviCapture/Pause", "AviCapture/Stop", "AviCapture/Filename", "AviCapture/Settings"})
            states += item(key).enabled ? '1' : '0';
        return states;
    }

    std::shared_ptr<PluginAvi> plugin;
    std::filesystem::path file;
};

TEST_F(PluginAviTest, RecordsTurnedFramesWithTheOverlaysIntoAPlayableFile)
{
    struct Case {
        float rotation;
        bool flipH, flipV;
        uint32_t width, height;                 // decoded
        uint8_t topLeft, topRight, bottomRight; // decoded quadrants
    };
    const Case cases[] = {
        {0, false, false, 160, 96, kTopLeft, kTopRight, kBottomRight},
        {90, false, false, 96, 160, kBottomLeft, kTopLeft, kTopRight},
        {180, false, false, 160, 96, kBottomRight, kBottomLeft, kTopLeft},
        {0, true, false, 160, 96, kTopRight, kTopLeft, kBottomLeft},
        {0, false, true, 160, 96, kBottomLeft, kBottomRight, kTopRight},
    };
    // Another plug-in's overlay: a white square in the middle of the recorded frame.
    std::atomic<int> overlays{0};
    context.overlay = [&](const vyn::DeviceInfo& d, const kelpix::image_descriptor& image) {
        EXPECT_TRUE(d == device());
        for (uint32_t y = image.height / 2 - 6; y < image.height / 2 + 6; ++y)
            std::fill_n(image.data + y * image.stride + (image.width / 2 - 6) * 4, 12 * 4, uint8_t{255});
        ++overlays;
    };
    const PatternFrame frame(160, 96);
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flips " << c.flipH << c.flipV);
        log.clear();
        app::FlipState view;
        view.rotation = c.rotation, view.horizontal_flip = c.flipH, view.vertical_flip = c.flipV;
        context.view = view;
        overlays = 0;
        plugin->startCapture();
        ASSERT_TRUE(plugin->activeWorkspace()->isRecording());
        feed(frame, 12);
        stop();
        EXPECT_EQ(overlays, 12);
        EXPECT_EQ(frame.pixels, PatternFrame(160, 96).pixels) << "the overlay reached the camera's frame";

        const auto video = testsupport::decodeVideo(file);
        ASSERT_TRUE(video.opened);
        EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
        EXPECT_EQ(video.frames, 12);
        ASSERT_EQ(video.width, int(c.width));
        ASSERT_EQ(video.height, int(c.height));
        const int w = video.width, h = video.height;
        EXPECT_NEAR(video.lumaAt(w / 8, h / 8), luma(c.topLeft), 12);
        EXPECT_NEAR(video.lumaAt(w - w / 8, h / 8), luma(c.topRight), 12);
        EXPECT_NEAR(video.lumaAt(w - w / 8, h - h / 8), luma(c.bottomRight), 12);
        EXPECT_GT(video.lumaAt(w / 2, h / 2), 220); // the overlay
        // The Start told the writer the frames as turned (but for the first Start, before any frame came): it was
        // not begun again for another size.
        for (const std::string& text : log.texts("info"))
            EXPECT_EQ(text.find("begun again"), std::string::npos) << text;
    }
}

// An overlay that throws (a plug-in's fault) costs its own frame only, told in the log: it is left out of the clip
// and counted nowhere, as a frame never recorded, and the recording goes on and ends as usual.
TEST_F(PluginAviTest, AnOverlayThatThrowsLeavesOutItsFrameAndTheRecordingGoesOn)
{
    std::atomic<int> calls{0};
    context.overlay = [&](const vyn::DeviceInfo&, const kelpix::image_descriptor&) {
        if (++calls % 2 == 0)
            throw std::runtime_error("the overlay broke");
    };
    const PatternFrame frame(160, 96);
    testsupport::LogCapture log;
    plugin->startCapture();
    ASSERT_TRUE(plugin->activeWorkspace()->isRecording());
    feed(frame, 6);
    stop();
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 3);
    EXPECT_EQ(camera->controller->aviFramesDropped(), 0);
    EXPECT_EQ(log.texts("error"), std::vector<std::string>(3, "AviWorkspace::addFrame: the overlay broke"));
}

TEST_F(PluginAviTest, PausedFramesAreLeftOutAndTheRibbonFollowsTheState)
{
    const PatternFrame frame(64, 48);
    EXPECT_EQ(ribbonStates(), "10011");
    plugin->togglePause(); // not recording: nothing
    EXPECT_FALSE(plugin->activeWorkspace()->isPaused());
    plugin->startCapture();
    plugin->processTimeouts(); // the queued refresh
    EXPECT_EQ(ribbonStates(), "01101");
    feed(frame, 5);
    plugin->togglePause();
    plugin->processTimeouts();
    EXPECT_TRUE(item("AviCapture/Pause").checked);
    feed(frame, 7);
    plugin->togglePause();
    plugin->processTimeouts();
    EXPECT_FALSE(item("AviCapture/Pause").checked);
    feed(frame, 4);
    stop();
    plugin->processTimeouts();
    EXPECT_EQ(ribbonStates(), "10011");
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 9);

    // Without a live view nothing is recorded, and without a selected device everything is disabled.
    context.view.reset();
    context.answer = true;
    plugin->startCapture();
    feed(frame, 3);
    EXPECT_EQ(plugin->activeWorkspace()->framesRecorded(), 0);
    stop();
    context.selected.reset();
    plugin->updateUI();
    EXPECT_EQ(ribbonStates(), "00000");
    EXPECT_FALSE(context.ribbon.lists.at(L"AviCapture/Codec")->enabled);
}

// An overlay that takes its time (a script up to its limit) holds up only its own frame: Pause, the settings and
// Stop go on meanwhile, and the frame being drawn is still recorded.
TEST_F(PluginAviTest, ASlowOverlayDoesNotHoldUpPauseSettingsOrStop)
{
    std::mutex m;
    std::condition_variable cv;
    bool drawing = false, released = false;
    context.overlay = [&](const vyn::DeviceInfo&, const kelpix::image_descriptor&) {
        std::unique_lock lock(m);
        drawing = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    const auto release = [&] {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    };
    const PatternFrame frame(64, 48);
    const auto workspace = plugin->activeWorkspace();
    plugin->startCapture();
    std::thread frameThread([&] { plugin->frameReceived(device(), frame.descriptor); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return drawing; }));
    }
    std::atomic<bool> done{false};
    std::thread gui([&] {
        plugin->togglePause();
        workspace->setQuality(40);
        plugin->togglePause();
        done = true;
    });
    const bool unblocked = eventually([&] { return done.load(); }, 30000);
    release(); // whatever happened, nothing stays blocked
    gui.join();
    frameThread.join();
    EXPECT_TRUE(unblocked) << "Pause and the settings waited for the overlay";
    EXPECT_EQ(workspace->quality(), 40);
    stop();
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 1);
}

// Stop finishes the clip (the encoder drains, the file is closed) without holding what the camera's frame thread
// takes: a frame that arrives meanwhile passes through at once, so the live view and the other plug-ins go on.
TEST_F(PluginAviTest, StopFinishesTheClipWithoutHoldingUpTheFramesThatArriveMeanwhile)
{
    const PatternFrame frame(64, 48);
    const auto workspace = plugin->activeWorkspace();
    std::atomic<bool> passed{false}, asked{false}, passedWhileClosing{false};
    // Raised by the controller while it closes the recording, inside Stop.
    camera->controller->aviStoppedCallback = [&](app::VideoDeviceController&) {
        asked = true;
        std::thread frameThread([&] {
            plugin->frameReceived(device(), frame.descriptor);
            passed = true;
        });
        passedWhileClosing = eventually([&] { return passed.load(); }, 20000);
        frameThread.detach(); // waited for below, through passed, whatever happened here
    };
    plugin->startCapture();
    feed(frame, 3);
    stop();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(passedWhileClosing) << "a frame waited for Stop to finish the clip";
    ASSERT_TRUE(eventually([&] { return passed.load(); }, 30000));
    EXPECT_FALSE(workspace->isRecording());
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 3);
}

// Stop returns before the encoder has drained and the file is finished (a 20 MP clip takes a second or more): the
// ribbon shows the recording ending meanwhile, nothing to stop or pause and no Start, so that a new recording never
// waits for the old file, and it follows once the file is finished.
TEST_F(PluginAviTest, StopReturnsBeforeTheFileIsFinishedAndNothingStartsUntilItIs)
{
    const PatternFrame frame(64, 48);
    const auto workspace = plugin->activeWorkspace();
    std::mutex m;
    std::condition_variable cv;
    bool finishing = false, released = false;
    // Raised inside the close, after the file's finish: the ending is held there until released.
    camera->controller->aviStoppedCallback = [&](app::VideoDeviceController&) {
        std::unique_lock lock(m);
        finishing = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    };
    plugin->startCapture();
    feed(frame, 3);
    plugin->stopCapture();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return finishing; }));
        EXPECT_FALSE(released) << "Stop waited for the file's finish";
    }
    plugin->processTimeouts();
    EXPECT_TRUE(workspace->isEnding());
    EXPECT_EQ(ribbonStates(), "00001");
    EXPECT_FALSE(item("AviCapture/Start").enabled);
    plugin->startCapture(); // also when asked for otherwise: no recording before the file is finished
    EXPECT_FALSE(workspace->isRecording());
    {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
    workspace->waitForEnding();
    EXPECT_FALSE(workspace->isEnding());
    plugin->processTimeouts();
    EXPECT_EQ(ribbonStates(), "10011");
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 3);
    plugin->startCapture();
    EXPECT_TRUE(workspace->isRecording());
    stop();
}

// The ending thread's listeners are a boundary: one that throws is logged with the operation, the workspace still
// leaves its ending (the next recording starts), the listener after it is still told, and the file plays.
TEST_F(PluginAviTest, AListenerThatThrowsOnTheEndingThreadIsLoggedAndTheEndingStillCompletes)
{
    const PatternFrame frame(64, 48);
    const auto workspace = plugin->activeWorkspace();
    plugin->startCapture();
    feed(frame, 3);
    testsupport::LogCapture log;
    // Only on the ending thread: the Stop's own call on this thread is the caller's to guard.
    const auto caller = std::this_thread::get_id();
    workspace->setStateChanged([caller](app::AviWorkspace&) {
        if (std::this_thread::get_id() != caller)
            throw std::runtime_error("the state listener broke");
    });
    std::atomic<bool> told{false};
    ASSERT_TRUE(workspace->endRecording([&](const std::optional<app::AviWorkspace::Recorded>& recorded) {
        told = recorded.has_value() && recorded->kept == 3;
        throw std::runtime_error("the ended listener broke");
    }));
    workspace->waitForEnding();
    EXPECT_TRUE(told);
    EXPECT_FALSE(workspace->isEnding());
    const std::vector<std::string> errors = log.texts("error");
    for (const char* expected : {"AviWorkspace::endRecording() failed: the state listener broke",
                                 "AviWorkspace::endRecording() failed: the ended listener broke"})
        EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end()) << expected;
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 3);
    workspace->setStateChanged({});
    EXPECT_TRUE(workspace->startRecording());
    EXPECT_TRUE(workspace->isRecording());
    stop();
}

// The turned and overlaid copy that the plug-in records keeps the capture time of its frame: the clip keeps the
// camera's spacing, however fast the frames come in.
TEST_F(PluginAviTest, TheRecordedCopyKeepsTheCaptureTimeOfItsFrame)
{
    for (const float rotation : {90.0f, 0.0f}) { // copied turned, or copied by the recording alone
        SCOPED_TRACE(testing::Message() << "rotation " << rotation);
        app::FlipState view;
        view.rotation = rotation;
        context.view = view;
        PatternFrame frame(160, 96);
        const std::vector<int64_t> capturedMs = {5000, 5100, 5150, 5400, 5433};
        plugin->startCapture();
        ASSERT_TRUE(plugin->activeWorkspace()->isRecording());
        for (const int64_t ms : capturedMs) {
            frame.descriptor.capture_ns = ms * 1'000'000;
            feed(frame, 1);
        }
        stop();

        expectSpacedLikeTheirCaptures(testsupport::decodeVideo(file).ptsSeconds, capturedMs);
    }
}

// A camera that delivers 10 frames a second against its target of 30: the clip keeps each frame's own time, so
// it plays as long as the recording ran, and a pause is cut out, the first frame after it following the last
// one before by one period of the clip's rate.
TEST_F(PluginAviTest, TheClipLastsTheRecordedTimeWithThePauseCutOut)
{
    configure(R"({"devices":[{"model":"Slow","serial":"S1","delivered_rate":10}]})");
    camera = std::make_shared<OpenCamera>(open());
    ASSERT_TRUE(camera->controller->isValid());
    context.devices = {camera};
    context.selected = camera;
    auto& c = *camera->controller;
    c.grabber()->devicePropertyMap().findFloat("AcquisitionFrameRate").setValue(30.0);
    plugin->deviceOpened(device());
    const auto workspace = plugin->activeWorkspace();
    workspace->setFilename(file.wstring());

    std::mutex m;
    // When each recorded frame was captured, as the controller hands it out: a frame that waited in the library's
    // queue behind a slow one (the encoder starting) still counts from when the camera made it.
    std::vector<int64_t> recorded;
    std::atomic<int> seen{0};
    c.imageReadyCallback = [&](app::VideoDeviceController&, const kelpix::image_descriptor& d) {
        const int64_t captured = d.capture_ns;
        const int64_t before = workspace->framesRecorded();
        plugin->frameReceived(device(), d);
        if (workspace->framesRecorded() > before) {
            std::lock_guard lock(m);
            recorded.push_back(captured);
        }
        ++seen;
    };
    const auto recordedCount = [&] {
        std::lock_guard lock(m);
        return static_cast<int>(recorded.size());
    };
    plugin->startCapture();
    c.start();
    ASSERT_TRUE(eventually([&] { return recordedCount() >= 12; }, 30000));
    plugin->togglePause();
    const int pausedAt = seen;
    ASSERT_TRUE(eventually([&] { return seen >= pausedAt + 8; }, 30000)); // about 0.8 s left out
    const int beforePause = recordedCount();
    plugin->togglePause();
    ASSERT_TRUE(eventually([&] { return recordedCount() >= beforePause + 12; }, 30000));
    c.stop();
    stop();

    // A machine too slow for the writer (a sanitizer's build on a loaded one) may drop a frame the recording took,
    // counted: the clip holds every other one, and its spacings still tell the pause from the camera's frames.
    const auto video = testsupport::decodeVideo(file);
    const auto dropped = static_cast<int>(c.aviFramesDropped());
    ASSERT_EQ(video.frames + dropped, recordedCount()) << "every frame taken is in the clip or counted";
    ASSERT_GT(video.frames, beforePause);
    const double delivered = 0.1, clipPeriod = 1.0 / 30;
    const double recordedSeconds =
        double(recorded[beforePause - 1] - recorded.front() + recorded.back() - recorded[beforePause]) * 1e-9 +
        clipPeriod + delivered;
    EXPECT_NEAR(video.durationSeconds, recordedSeconds, delivered * (1 + dropped));
    const auto& at = video.ptsSeconds;
    std::vector<double> gaps, pauses;
    for (size_t i = 1; i < at.size(); ++i)
        (at[i] - at[i - 1] < delivered / 2 ? pauses : gaps).push_back(at[i] - at[i - 1]);
    ASSERT_EQ(pauses.size(), 1u) << "the pause is cut out, and no frame of the camera's comes that soon";
    EXPECT_NEAR(pauses.front(), clipPeriod, 0.002) << "the pause is cut out";
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], delivered, 0.01) << "frames keep their own spacing";
}

TEST_F(PluginAviTest, ARecordingEndsPlayableWhenItsDeviceClosesOrTheProgramEnds)
{
    using Localization::fillIn, Localization::getString;
    const PatternFrame frame(64, 48);
    const struct {
        const char* name;
        bool unload;
        int frames;
    } cases[] = {{"device closed", false, 10}, {"closed before the first frame", false, 0}, {"program ends", true, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.closeNotes.clear();
        plugin->deviceOpened(device());
        plugin->activeWorkspace()->setFilename(file.wstring());
        plugin->startCapture();
        ASSERT_TRUE(plugin->activeWorkspace()->isRecording());
        feed(frame, c.frames);
        // The host drops the device from its list before it tells the plug-ins.
        context.devices.clear();
        if (c.unload)
            plugin->onUnload();
        else
            plugin->deviceClosed(device());
        EXPECT_FALSE(camera->controller->aviIsRunning());
        if (c.frames > 0) {
            const auto video = testsupport::decodeVideo(file);
            EXPECT_TRUE(video.opened);
            EXPECT_EQ(video.frames, c.frames);
        } else {
            EXPECT_FALSE(std::filesystem::exists(file)) << "no frame came, yet a file was begun";
        }
        // The user did not stop it: a closed device's recording is told with the close, once; the end of the
        // program tells nobody.
        ASSERT_EQ(context.closeNotes.size(), c.unload ? 0u : 1u);
        if (c.unload)
            continue;
        EXPECT_EQ(context.closeNotes.front(),
                  c.frames == 0 ? getString("Messages/RecordingNothing")
                                : fillIn(getString("Messages/RecordingFinished"), file.wstring()) + L" " +
                                      fillIn(getString("Messages/RecordingFramesKept"), L"10") + L" " +
                                      fillIn(getString("Messages/RecordingFramesDropped"), L"0"));
        context.devices = {camera};
        std::filesystem::remove(file);
    }
    // A device closed while it does not record has nothing to tell.
    context.closeNotes.clear();
    plugin->deviceOpened(device());
    plugin->deviceClosed(device());
    EXPECT_TRUE(context.closeNotes.empty());
}

TEST_F(PluginAviTest, StartAsksBeforeOverwritingAndRefusesAFolderItCannotWrite)
{
    {
        std::ofstream(file) << "earlier video";
    }
    context.answer = false;
    plugin->startCapture();
    ASSERT_EQ(context.questions.size(), 1u);
    EXPECT_EQ(context.questions[0], L"Info: The file clip.mp4 does already exist. Do you really want to overwrite "
                                    L"this previously recorded video?");
    EXPECT_FALSE(plugin->activeWorkspace()->isRecording());
    EXPECT_EQ(helper::readFile(file.wstring()), "earlier video");

    EXPECT_TRUE(PluginAvi::checkTargetWritable(file.wstring()));
    EXPECT_EQ(helper::readFile(file.wstring()), "earlier video");

    // The probe for a new file takes a name of its own and leaves the folder as it was, a file of the user's
    // that happens to have a probe's name included.
    std::ofstream(home->path() / ".tmp_write_test") << "the user's";
    const auto listing = [&] {
        std::set<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(home->path()))
            names.insert(entry.path().filename());
        return names;
    };
    const auto before = listing();
    EXPECT_TRUE(PluginAvi::checkTargetWritable((home->path() / "new.mp4").wstring()));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(helper::readFile((home->path() / ".tmp_write_test").wstring()), "the user's");

    // A folder that is missing or cannot take a file is named in the box, and nothing is made.
    struct Case {
        std::filesystem::path file;
        std::wstring text;
    };
    const std::wstring gone = (home->path() / "missing").wstring();
    const Case cases[] = {
        {home->path() / "missing" / "clip.mp4",
         L"Error: The directory '" + gone +
             L"' for the file 'clip.mp4' does not exist.\nChoose another file name or create the directory. "},
        // Not even the superuser makes files in /proc.
        {"/proc/clip.mp4", L"Error: The file 'clip.mp4' or the directory '/proc' is not writeable.\nCheck the write "
                           L"permissions for this file or directory. "},
    };
    for (const Case& c : cases) {
        context.messages.clear();
        plugin->activeWorkspace()->setFilename(c.file.wstring());
        testing::internal::CaptureStderr();
        plugin->startCapture();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(context.messages, std::vector<std::wstring>{c.text});
        EXPECT_FALSE(plugin->activeWorkspace()->isRecording());
    }
    EXPECT_FALSE(std::filesystem::exists(gone));
}

// A fresh account has no Documents folder: the first Start makes it and records there.
TEST_F(PluginAviTest, TheFirstRecordingOfAFreshAccountMakesTheDocumentsFolder)
{
    const std::filesystem::path documents = home->path() / "Documents";
    // Forget the fixture's file name: the device's next workspace starts from the defaults.
    const std::wstring settings = plugin->activeWorkspace()->settingsPath();
    plugin->deviceClosed(device());
    std::filesystem::remove(settings);
    plugin->deviceOpened(device());
    const auto ws = plugin->activeWorkspace();
    ASSERT_EQ(std::filesystem::path(ws->filename()).parent_path(), documents);
    ASSERT_FALSE(std::filesystem::exists(documents));

    plugin->startCapture();
    EXPECT_TRUE(context.messages.empty());
    ASSERT_TRUE(ws->isRecording());
    feed(PatternFrame(64, 48), 5);
    stop();
    EXPECT_EQ(testsupport::decodeVideo(ws->filename()).frames, 5);
}

TEST_F(PluginAviTest, SettingsKeepTheirFileAndTheWritersLimits)
{
    auto ws = plugin->activeWorkspace();
    // A fresh device: the defaults, the serial in the file name, the writer's own bit rate within its limits.
    EXPECT_EQ(ws->codec(), "H264");
    EXPECT_EQ(ws->quality(), 75);
    EXPECT_FALSE(ws->useBitRate());
    EXPECT_FALSE(ws->hardwareEncoding());
    int64_t minimum = 0, maximum = 0, value = 0;
    ASSERT_TRUE(ws->queryBitRateRange(minimum, maximum, value));
    EXPECT_EQ(ws->bitRate(), value);
    EXPECT_LT(minimum, maximum);

    // The codec keeps the extension ".mp4"; the quality sets the bit rate unless it is given.
    ws->setFilename((home->path() / "clip.avi").wstring());
    plugin->selectCodec(L"H265");
    EXPECT_EQ(ws->filename(), (home->path() / "clip.mp4").wstring());
    EXPECT_EQ(context.ribbon.lists.at(L"AviCapture/Codec")->checkedText, L"H265");
    ws->setFilename((home->path() / "plain").wstring());
    plugin->selectCodec(L"H264");
    EXPECT_EQ(ws->filename(), (home->path() / "plain.mp4").wstring());
    ws->setQuality(40);
    EXPECT_EQ(ws->bitRate(), ws->computeBitRate());
    ws->setUseBitRate(true);
    ws->setBitRate(maximum + 1000); // clamped to the writer's limits
    EXPECT_EQ(ws->bitRate(), maximum);
    ws->setQuality(90);
    EXPECT_EQ(ws->bitRate(), maximum);

    // Closing the device writes the file; the next workspace of the device reads it.
    plugin->deviceClosed(device());
    const auto path = ws->settingsPath();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), userData());
    ws->setQuality(10); // a workspace someone still holds never writes again
    ws.reset();
    plugin->deviceOpened(device());
    ws = plugin->activeWorkspace();
    EXPECT_EQ(ws->quality(), 90);
    EXPECT_TRUE(ws->useBitRate());
    EXPECT_EQ(ws->filename(), (home->path() / "plain.mp4").wstring());
    EXPECT_EQ(nlohmann::json::parse(plugin->serialize(device())), nlohmann::json::parse(helper::readFile(path)));

    // A damaged file is kept beside itself and the values stay.
    plugin->deviceClosed(device());
    ws.reset();
    helper::writeFile(path, "{\"parameters\": ");
    plugin->deviceOpened(device());
    EXPECT_EQ(plugin->activeWorkspace()->quality(), 75);
    EXPECT_EQ(helper::readFile(path + L".broken"), "{\"parameters\": ");
}

TEST_F(PluginAviTest, DeviceNamesThatAreNoFileNamesGiveFilesInTheUserFolder)
{
    configure(R"({"devices":[{"model":"VC","serial":"../../x","unique_name":"../cam/1"}]})");
    auto odd = std::make_shared<OpenCamera>(open());
    ASSERT_TRUE(odd->controller->isValid());
    auto ws = std::make_shared<app::AviWorkspace>(&context, odd->deviceInfo());
    ws->setDevice(odd->deviceInfo());
    EXPECT_EQ(std::filesystem::path(ws->settingsPath()).parent_path(), userData());
    EXPECT_EQ(std::filesystem::path(ws->filename()).parent_path().filename(), "Documents");
    ws.reset();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(userData()), {}), 1);
}

TEST_F(PluginAviTest, TheSettingsPageFollowsTheRecording)
{
    plugin->showSettingsPage();
    plugin->showSettingsPage(); // raised, not built again
    ASSERT_EQ(context.docks.size(), 1u);
    auto& page = *context.docks[0];
    EXPECT_EQ(page.raised, 2);
    auto* quality = page.row<fakeview::Range>(L"AviCapture/Quality");
    auto* bitRate = page.row<fakeview::Range>(L"AviCapture/BitRate");
    auto* useBitRate = page.row<fakeview::Switch>(L"AviCapture/BitRateEnabled");
    auto* codec = page.row<fakeview::List>(L"AviCapture/Codec");
    ASSERT_TRUE(quality && bitRate && useBitRate && codec);
    EXPECT_TRUE(quality->enabled);
    EXPECT_FALSE(bitRate->enabled);
    EXPECT_EQ(bitRate->increment, std::floor((bitRate->maximum - bitRate->minimum) / 100));

    quality->setValue(30);
    EXPECT_EQ(plugin->activeWorkspace()->quality(), 30);
    EXPECT_EQ(bitRate->value, plugin->activeWorkspace()->computeBitRate());
    useBitRate->setValue(true);
    EXPECT_FALSE(quality->enabled);
    EXPECT_TRUE(bitRate->enabled);
    codec->select(L"H265");
    EXPECT_EQ(plugin->activeWorkspace()->codec(), "H265");

    plugin->startCapture();
    plugin->updateUI();
    for (const auto& row : page.rows) {
        if (row->label != L"AviCapture/BitRateEnabled") {
            EXPECT_FALSE(row->enabled) << helper::toUtf8(row->label);
        }
    }
    stop();

    page.closeView();
    EXPECT_EQ(plugin->settingsPage(), nullptr);
    plugin->showSettingsPage();
    EXPECT_EQ(context.docks.size(), 2u);
    context.selected.reset();
    plugin->updateUI(); // no device: the page closes
    EXPECT_TRUE(context.docks[1]->closed);
}

} // namespace
