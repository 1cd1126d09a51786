// Recording MP4 files (a full disk, failures, the listeners, the frames' times), device-state blocks, filter files
// and the flip state.
#include "DeviceFixture.h"

#include "filter/FilterBase.h"
#include "filter/FilterPipeline.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "support/VideoProbe.h"
#include "vyn/PropertyMap.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

namespace {
std::shared_ptr<filter::FilterBase> filterNamed(app::VideoDeviceController& c, const std::wstring& name)
{
    for (auto& f : c.filters().filters())
        if (f->name() == name)
            return f;
    return nullptr;
}

// What the controller's recording callbacks told, from whichever thread: "started", "stopped" and each error's
// text.
class RecordingEvents {
public:
    explicit RecordingEvents(app::VideoDeviceController& c)
    {
        c.aviStartedCallback = [this](app::VideoDeviceController&) { note("started"); };
        c.aviStoppedCallback = [this](app::VideoDeviceController&) { note("stopped"); };
        c.aviErrorCallback = [this](app::VideoDeviceController&, const std::string& e) { note(e); };
    }
    std::vector<std::string> list()
    {
        std::lock_guard lock(m_);
        return events_;
    }

private:
    void note(const std::string& e)
    {
        std::lock_guard lock(m_);
        events_.push_back(e);
    }
    std::mutex m_;
    std::vector<std::string> events_;
};
} // namespace

TEST_F(DeviceTest, RecordsFramesIntoAnMp4ThatDecodesBack)
{
    auto& c = openController();
    RecordingEvents events(c);
    std::atomic<int> offered{0}, taken{0}, format{0};
    c.imageReadyCallback = [&](app::VideoDeviceController& self, const kelpix::image_descriptor& d) {
        format = d.format;
        if (self.aviIsRunning()) {
            ++offered;
            if (self.aviAddFrame(d))
                ++taken;
        }
    };
    const auto file = home->path() / "clip.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 2000));
    EXPECT_FALSE(c.aviStart(file.wstring(), "H264", false, 0));
    EXPECT_EQ(countLog("Failed to start AVI capture: Avi capture still running."), 1u);
    c.start();
    ASSERT_TRUE(eventually([&] { return taken >= 20; }));
    // The listeners get the camera's BayerRG8 frames while it records, as before the start: the live view keeps its
    // picture and its buffers, and the writer takes the mosaic as it is.
    EXPECT_EQ(format, 5);
    c.stop(); // no frame comes while the recording closes
    c.aviStop();
    c.aviStop(); // nothing open any more: no second callback
    EXPECT_EQ(events.list(), (std::vector<std::string>{"started", "stopped"}));
    // A frame the encoder had no room or time for is counted (answered false, or taken and given way to a newer
    // one); every other frame is in the file.
    EXPECT_LE(c.aviFramesAdded(), taken.load());
    EXPECT_EQ(c.aviFramesAdded() + c.aviFramesDropped(), offered.load());

    const testsupport::DecodedVideo video = testsupport::decodeVideo(file);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frames, c.aviFramesAdded());
    // Timed by the frames' capture times, so the clip's rate is the delivered one (the plug-in's tests check it).
    EXPECT_TRUE(video.ptsIncreasing);
}

// Frames handed in far faster than an encoder of 1080p frames takes them: the queue fills, frames are dropped,
// and each frame offered is either in the file or counted as dropped.
TEST_F(DeviceTest, EveryFrameOfferedIsInTheFileOrCountedAsDropped)
{
    auto& c = openController();
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 13 / 7);
    const kelpix::image_descriptor frame{2, 1920, 1080, 1920 * 4, false, pixels.data(), false};
    const auto file = home->path() / "burst.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
    const int offered = 40;
    int taken = 0;
    for (int i = 0; i < offered; ++i)
        taken += c.aviAddFrame(frame) ? 1 : 0;
    c.aviStop();
    EXPECT_LE(c.aviFramesAdded(), taken);
    EXPECT_EQ(c.aviFramesAdded() + c.aviFramesDropped(), offered);
    EXPECT_EQ(testsupport::decodeVideo(file).frames, c.aviFramesAdded());
    RecordProperty("dropped", static_cast<int>(c.aviFramesDropped()));
}

// The writer refuses a frame (another size than the clip's): the user is told the writer's own text once, the
// recording ends, and the frames before it are in the file.
TEST_F(DeviceTest, AWriterFailureTellsItsTextOnceAndKeepsTheFramesBefore)
{
    auto& c = openController();
    RecordingEvents events(c);
    std::vector<uint8_t> pixels(64 * 4 * 48, 90);
    const kelpix::image_descriptor frame{2, 64, 48, 64 * 4, false, pixels.data(), false};
    const kelpix::image_descriptor smaller{2, 32, 24, 32 * 4, false, pixels.data(), false};
    const auto file = home->path() / "cut.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(c.aviAddFrame(frame));
    c.aviAddFrame(smaller);
    ASSERT_TRUE(eventually([&] { return events.list().size() == 3; }));
    c.aviStop();
    const auto told = events.list();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2], "stopped");
    EXPECT_NE(told[1].find("image type differs"), std::string::npos) << told[1]; // the library's own text
    EXPECT_EQ(c.aviFramesAdded(), 5);
    EXPECT_EQ(c.aviFramesDropped(), 1);
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 5);
}

TEST_F(DeviceTest, AFrameTheWriterCannotTakeEndsTheRecording)
{
    auto& c = openController();
    std::vector<std::string> events;
    c.aviStoppedCallback = [&](app::VideoDeviceController&) { events.push_back("stopped"); };
    c.aviErrorCallback = [&](app::VideoDeviceController&, const std::string& e) { events.push_back(e); };
    ASSERT_TRUE(c.aviStart((home->path() / "x.mp4").wstring(), "H265", false, 0));
    std::vector<uint8_t> pixels(64 * 8);
    kelpix::image_descriptor frame{16, 64, 8, 64, false, pixels.data(), false}; // a packed layout
    EXPECT_FALSE(c.aviAddFrame(frame));
    EXPECT_FALSE(c.aviIsRunning());
    EXPECT_EQ(events, (std::vector<std::string>{
                          "VideoDeviceController::aviAddFrame: orvix::PixelFormat is not implemented: ", "stopped"}));
    EXPECT_FALSE(c.aviAddFrame(frame)); // closed: nothing happens
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(DeviceTest, DeviceStateBlocksRoundTrip)
{
    auto& c = openController();
    std::vector<uint8_t> block;
    ASSERT_TRUE(c.saveDeviceState(block));
    EXPECT_NO_THROW(nlohmann::json::parse(block.begin(), block.end())); // kept as JSON in the configuration
    deviceMap().setValue("Width", int64_t(320));
    ASSERT_TRUE(eventually([&] { return c.width() == 320; }));
    ASSERT_TRUE(c.loadDeviceState(block));
    EXPECT_TRUE(eventually([&] { return c.width() == 640; }));
    EXPECT_FALSE(c.loadDeviceState({'{', 'x'}));
    EXPECT_EQ(countLog("error loadDeviceState failed: "), 1u);

    const auto file = home->path() / "state.json";
    c.saveDeviceState(file.wstring());
    EXPECT_TRUE(std::filesystem::exists(file));

    app::VideoDeviceController closed;
    std::vector<uint8_t> untouched{1, 2, 3};
    EXPECT_FALSE(closed.saveDeviceState(untouched));
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(countLog("saveDeviceState failed (failed to get PropertyMap): "), 1u);
}

TEST_F(DeviceTest, FilterSettingsSurviveClosingAndReopening)
{
    {
        auto& c = openController();
        filterNamed(c, L"Invert")->setBool(L"Enabled", true);
        filterNamed(c, L"BrightnessContrast")->setInt(L"Brightness", 20);
        c.closeDevice();
    }
    const auto folder = home->configDir() / "Vantrel 4";
    for (const char* name : {"Invert", "Sobel", "BrightnessContrast", "Perspective Correction"})
        EXPECT_TRUE(std::filesystem::exists(folder / ("Virtual Color Camera-VC0001_" + std::string(name) + "_.json")))
            << name;
    // A broken file costs only its own filter.
    helper::writeFile((folder / "Virtual Color Camera-VC0001_Invert_.json").wstring(), "{broken");
    auto& again = openController();
    EXPECT_FALSE(filterNamed(again, L"Invert")->isEnabled());
    EXPECT_EQ(filterNamed(again, L"BrightnessContrast")->getInt(L"Brightness"), 20);
}

TEST_F(DeviceTest, FilterFilesOfCamerasWhoseNamesFlattenAlikeStayApartAndAnEarlierNameIsRead)
{
    configure(R"({"devices":[{"model":"Cam","serial":"1","unique_name":"Cam:1"},)"
              R"({"model":"Cam","serial":"2","unique_name":"Cam/1"}]})");
    const auto folder = home->configDir() / "Vantrel 4";
    // What an earlier version wrote for the first camera, under the name without the hash.
    std::filesystem::create_directories(folder);
    {
        filter::FilterPipeline pipeline;
        for (auto& f : pipeline.filters())
            if (f->name() == L"BrightnessContrast") {
                f->setInt(L"Brightness", 30);
                helper::writeFile((folder / "Cam_1_BrightnessContrast_.json").wstring(), f->toJson());
            }
    }
    {
        auto& first = openController("1");
        EXPECT_EQ(filterNamed(first, L"BrightnessContrast")->getInt(L"Brightness"), 30);
        filterNamed(first, L"BrightnessContrast")->setInt(L"Brightness", 40);
        first.closeDevice();
    }
    {
        // The second camera's name flattens to the same text: the earlier file was its file too, and it starts
        // from there, not from what the first one saved since.
        auto& second = openController("2");
        EXPECT_EQ(filterNamed(second, L"BrightnessContrast")->getInt(L"Brightness"), 30);
        filterNamed(second, L"BrightnessContrast")->setInt(L"Brightness", -10);
        second.closeDevice();
    }
    for (const auto& [serial, brightness] : {std::pair{"1", 40}, std::pair{"2", -10}}) {
        auto& c = openController(serial);
        EXPECT_EQ(filterNamed(c, L"BrightnessContrast")->getInt(L"Brightness"), brightness) << serial;
        c.closeDevice();
    }

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find("_BrightnessContrast_.json") != std::string::npos)
            names.push_back(entry.path().filename().string());
    std::vector<std::string> expected{"Cam_1_BrightnessContrast_.json"};
    for (const char* unique : {"Cam:1", "Cam/1"})
        expected.push_back(helper::toUtf8(helper::deviceFileBaseName(unique)) + "_BrightnessContrast_.json");
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "the earlier file stays as it was, beside one file per camera";
}

TEST(FlipState, JsonTextRoundTripsAndRefusesBadZoom)
{
    app::FlipState state;
    const std::string defaults = R"({"changed":false,"horizontal_flip":false,"rotation":0.0,"scroll_x":0.0,)"
                                 R"("scroll_y":0.0,"vertical_flip":false,"zoom":1.0})";
    EXPECT_EQ(state.serialize(), defaults);
    state.deserialize(R"({"changed":true,"zoom":2.5})");
    EXPECT_TRUE(state.changed);
    EXPECT_EQ(state.zoom, 2.5f);
    EXPECT_EQ(state.rotation, 0.0f);
    state.deserialize(R"({"zoom":true,"rotation":90,"horizontal_flip":true})");
    EXPECT_EQ(state.zoom, 1.0f);
    EXPECT_EQ(state.rotation, 90.0f);
    EXPECT_TRUE(state.horizontal_flip);
    for (const char* bad : {R"({"zoom":0})", R"({"zoom":-2})", R"({"zoom":1e300})"}) {
        state.deserialize(bad);
        EXPECT_EQ(state.zoom, 1.0f) << bad;
    }
    state.deserialize("[1,2]"); // not an object: nothing changes
    EXPECT_EQ(state.rotation, 90.0f);
    EXPECT_THROW(state.deserialize(R"({"changed":1})"), nlohmann::json::type_error);
    EXPECT_THROW(state.deserialize("{"), nlohmann::json::parse_error);
    app::FlipState copy;
    copy.deserialize(state.serialize());
    EXPECT_EQ(copy.serialize(), state.serialize());
}

TEST_F(DeviceTest, AnEncoderFailureEndsTheRecordingAndANewOneStartsFresh)
{
    auto& c = openController();
    RecordingEvents events(c);
    std::vector<uint8_t> pixels(64 * 4 * 48, 128);
    const kelpix::image_descriptor frame{2, 64, 48, 64 * 4, false, pixels.data(), false};
    // The file cannot be begun: the encoder reports it from its own thread.
    ASSERT_TRUE(c.aviStart((home->path() / "missing" / "x.mp4").wstring(), "H264", false, 0));
    c.aviAddFrame(frame);
    ASSERT_TRUE(eventually([&] { return events.list().size() == 3; }));
    EXPECT_EQ(events.list().back(), "stopped");
    EXPECT_FALSE(c.aviIsRunning());

    const auto file = home->path() / "y.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(c.aviAddFrame(frame));
    c.aviStop();
    EXPECT_EQ(c.aviFramesAdded(), 5);
    EXPECT_EQ(testsupport::decodeVideo(file).frames, 5);
}

// A recording whose file cannot be begun fails on the encoder's thread while the user stops it and starts the
// next: whichever comes first, the failed recording is closed once and the next one records whole.
TEST_F(DeviceTest, AStopRacingAFailureLeavesTheNextRecordingWhole)
{
    auto& c = openController();
    std::atomic<int> errors{0}, stops{0};
    c.aviStoppedCallback = [&](app::VideoDeviceController&) { ++stops; };
    c.aviErrorCallback = [&](app::VideoDeviceController&, const std::string&) { ++errors; };
    std::vector<uint8_t> pixels(64 * 4 * 48, 128);
    const kelpix::image_descriptor frame{2, 64, 48, 64 * 4, false, pixels.data(), false};
    const int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(c.aviStart((home->path() / "missing" / "x.mp4").wstring(), "H264", false, 0));
        ASSERT_TRUE(c.aviAddFrame(frame));
        // Half the rounds stop at once; the others as soon as the failure is closing the recording.
        if (round % 2 == 1) {
            ASSERT_TRUE(eventually([&] { return !c.aviIsRunning(); }));
        }
        c.aviStop();
        EXPECT_EQ(c.aviFramesAdded() + c.aviFramesDropped(), 1);

        const auto file = home->path() / ("round" + std::to_string(round) + ".mp4");
        ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(c.aviAddFrame(frame));
        c.aviStop();
        EXPECT_EQ(c.aviFramesAdded(), 5);
        EXPECT_EQ(c.aviFramesDropped(), 0);
        EXPECT_EQ(testsupport::decodeVideo(file).frames, 5);
    }
    EXPECT_EQ(errors.load(), rounds);
    EXPECT_EQ(stops.load(), 2 * rounds);
}

TEST_F(DeviceTest, AControllerDestroyedWhileRecordingFinishesTheFile)
{
    const auto file = home->path() / "z.mp4";
    {
        auto& c = openController();
        c.imageReadyCallback = [](app::VideoDeviceController& self, const kelpix::image_descriptor& d) {
            self.aviAddFrame(d);
        };
        ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
        c.start();
        ASSERT_TRUE(eventually([&] { return c.aviFramesAdded() >= 3; }));
        controller.reset();
    }
    const testsupport::DecodedVideo video = testsupport::decodeVideo(file);
    EXPECT_TRUE(video.opened);
    EXPECT_GE(video.frames, 3);
}

namespace {
std::string quotedForShell(const std::string& s)
{
    return "'" + s + "'"; // the tests' paths hold no quote
}

// A frame of grain, another for every i, that the encoder cannot make small.
struct GrainFrame {
    explicit GrainFrame(uint32_t width, uint32_t height) : pixels(size_t(width) * height * 4)
    {
        descriptor = {2, width, height, width * 4, false, pixels.data(), false};
    }
    const kelpix::image_descriptor& next(uint32_t i)
    {
        uint32_t x = i * 2654435761u + 1;
        for (auto& p : pixels) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            p = static_cast<uint8_t>(x);
        }
        return descriptor;
    }
    std::vector<uint8_t> pixels;
    kelpix::image_descriptor descriptor;
};
} // namespace

// A disk that fills up under a recording, made in a private mount namespace with a small tmpfs (the test runs
// itself there: a namespace of its own needs a process of one thread). The writer took more frames than the cut
// file keeps; those count as dropped, so that every frame offered is either in the file or counted, and the frames
// added are those the file holds.
TEST_F(DeviceTest, AFullDiskKeepsEveryFrameOfferedInTheFileOrCountedAsDropped)
{
    const char* disk = std::getenv("VANTREL_TEST_FULL_DISK");
    if (!disk) {
        const auto mountPoint = home->path() / "disk";
        std::filesystem::create_directories(mountPoint);
        const std::string probe = "unshare -m sh -c " +
                                  quotedForShell("mount -t tmpfs -o size=64k tmpfs " + mountPoint.string()) +
                                  " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            GTEST_SKIP() << "a private mount namespace with a tmpfs cannot be made here (needs unshare -m and mount)";
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const std::string inner = "mount -t tmpfs -o size=3m tmpfs " + mountPoint.string() +
                                  " && exec env -u GTEST_OUTPUT VANTREL_TEST_FULL_DISK=" + mountPoint.string() + " " +
                                  std::filesystem::read_symlink("/proc/self/exe").string() +
                                  " --gtest_filter=" + test->test_suite_name() + "." + test->name();
        int status = 0;
        const std::string out = testsupport::commandOutput("unshare -m sh -c " + quotedForShell(inner), &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }

    auto& c = openController();
    // The producer offers frames until the failure is told, and the listener waits for it to see that before the
    // recording closes: every frame offered reached an open recording.
    std::mutex m;
    std::condition_variable cv;
    bool failing = false, producerStopped = false;
    std::vector<std::string> failures;
    std::vector<bool> failedWhileOpen;
    c.aviErrorCallback = [&](app::VideoDeviceController& self, const std::string& message) {
        std::unique_lock lock(m);
        failures.push_back(message);
        failedWhileOpen.push_back(self.aviIsOpen());
        failing = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return producerStopped; });
    };
    // What the box that tells the failure reads at the recording's stop.
    std::optional<std::pair<int64_t, int64_t>> atStop; // kept, dropped
    c.aviStoppedCallback = [&](app::VideoDeviceController& self) {
        std::lock_guard lock(m);
        if (!self.aviIsOpen())
            atStop = {self.aviFramesAdded(), self.aviFramesDropped()};
    };
    const auto file = std::filesystem::path(disk) / "clip.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 8000)); // 1 MB per second: a fragment is half of that
    GrainFrame grain(320, 240);
    int offered = 0;
    for (uint32_t i = 0; i < 3000; ++i) {
        {
            std::lock_guard lock(m);
            if (failing)
                break;
        }
        // Frames captured at 30 per second, handed in as fast as the recording takes them.
        kelpix::image_descriptor frame = grain.next(i);
        frame.capture_ns = int64_t(i + 1) * 33'333'333;
        ++offered;
        c.aviAddFrame(frame);
    }
    {
        std::unique_lock lock(m);
        producerStopped = true;
        cv.notify_all();
        ASSERT_TRUE(failing) << "the disk never filled up";
    }
    ASSERT_TRUE(eventually([&] { return !c.aviIsRunning(); }));
    c.aviStop(); // waits for the close on the encoder's thread

    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.front().find("No space left on device"), std::string::npos) << failures.front();
    const int added = c.aviFramesAdded();
    EXPECT_GT(added, 0);
    EXPECT_EQ(added + c.aviFramesDropped(), offered);
    EXPECT_EQ(testsupport::decodeVideo(file).frames, added);
    // The box: the failures of the open recording are told with its stop, whose counts are the final ones, and the
    // frames the failure says the file keeps and the frames dropped make up every frame offered.
    EXPECT_EQ(failedWhileOpen, std::vector<bool>(failures.size(), true));
    ASSERT_TRUE(atStop.has_value()) << "the stop came while the recording still counted";
    EXPECT_EQ(atStop->first, added);
    EXPECT_EQ(atStop->first + atStop->second, offered);
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(failures.front(), kept, std::regex(R"(\(([0-9]+) frames\))"))) << failures.front();
    EXPECT_EQ(std::stoll(kept[1].str()), atStop->first);
}

// The recording's listeners run without its lock: one that asks the recording something from another thread,
// and waits for the answer, gets it, whether a failure closes the recording on the encoder's thread or the user
// stops it.
TEST_F(DeviceTest, RecordingListenersRunWithoutTheRecordingsLock)
{
    auto& c = openController();
    std::mutex m;
    std::vector<std::string> unanswered;
    std::vector<std::future<int64_t>> questions; // kept past the listener: a question it left behind still waits
    std::atomic<int> stops{0};
    const auto ask = [&](const std::string& listener) {
        auto answer = std::async(std::launch::async, [&c] { return c.aviFramesDropped() + c.aviFramesAdded(); });
        const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        std::lock_guard lock(m);
        if (!answered)
            unanswered.push_back(listener);
        questions.push_back(std::move(answer));
    };
    c.aviErrorCallback = [&](app::VideoDeviceController&, const std::string&) { ask("failed"); };
    c.aviStoppedCallback = [&](app::VideoDeviceController&) {
        ask("stopped");
        ++stops;
    };
    std::vector<uint8_t> pixels(64 * 4 * 48, 128);
    const kelpix::image_descriptor frame{2, 64, 48, 64 * 4, false, pixels.data(), false};
    // The file cannot be begun: the encoder fails, on its own thread.
    ASSERT_TRUE(c.aviStart((home->path() / "missing" / "x.mp4").wstring(), "H264", false, 0));
    c.aviAddFrame(frame);
    ASSERT_TRUE(eventually([&] { return stops == 1; }, 60000));
    ASSERT_TRUE(c.aviStart((home->path() / "y.mp4").wstring(), "H264", false, 0));
    c.aviAddFrame(frame);
    c.aviStop();
    EXPECT_EQ(stops, 2);
    for (auto& q : questions)
        q.wait();
    EXPECT_TRUE(unanswered.empty()) << "no answer while the listener ran: " << testing::PrintToString(unanswered);
}

// Each frame is shown at the capture time it carries, however fast it is handed in: the clip keeps the camera's
// spacing, not the encoder's.
TEST_F(DeviceTest, TheClipShowsEachFrameAtTheCaptureTimeItCarries)
{
    auto& c = openController();
    std::vector<uint8_t> pixels(64 * 4 * 48, 128);
    kelpix::image_descriptor frame{2, 64, 48, 64 * 4, false, pixels.data(), false};
    const std::vector<int64_t> capturedMs = {1000, 1100, 1150, 1400, 1433};
    const auto file = home->path() / "times.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
    for (const int64_t ms : capturedMs) {
        frame.capture_ns = ms * 1'000'000;
        ASSERT_TRUE(c.aviAddFrame(frame));
    }
    c.aviStop();

    expectSpacedLikeTheirCaptures(testsupport::decodeVideo(file).ptsSeconds, capturedMs);
}

// A pause refuses the frames offered meanwhile and counts none of them as dropped; the clip holds no gap for it,
// the first frame after it following the last one before by one period of the clip's rate. A frame stamped as the
// one before still decodes after it.
TEST_F(DeviceTest, APauseRefusesItsFramesUncountedAndLeavesNoGapInTheClip)
{
    auto& c = openController();
    std::vector<uint8_t> pixels(64 * 4 * 48, 128);
    kelpix::image_descriptor frame{2, 64, 48, 64 * 4, false, pixels.data(), false};
    const auto add = [&](int64_t capturedMs) {
        frame.capture_ns = capturedMs * 1'000'000;
        return c.aviAddFrame(frame);
    };
    const auto file = home->path() / "paused.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
    EXPECT_TRUE(add(1000));
    EXPECT_TRUE(add(1100));
    c.aviPause();
    EXPECT_FALSE(add(1200));
    EXPECT_FALSE(add(1300));
    EXPECT_TRUE(c.aviIsRunning());
    c.aviResume();
    EXPECT_TRUE(add(5000));
    EXPECT_TRUE(add(5050));
    EXPECT_TRUE(add(5050));
    c.aviStop();

    EXPECT_EQ(c.aviFramesAdded(), 5);
    EXPECT_EQ(c.aviFramesDropped(), 0);
    const int64_t periodMs = std::llround(1000.0 / (c.framerate() > 0 ? c.framerate() : 30.0));
    expectSpacedLikeTheirCaptures(testsupport::decodeVideo(file).ptsSeconds,
                                  {1000, 1100, 1100 + periodMs, 1150 + periodMs, 1150 + periodMs});
    EXPECT_EQ(testsupport::packetTimeFaults(file), "") << "(tools/packages.txt installs ffprobe)";
}

// The virtual cameras stamp each frame with its slot in the camera's schedule, however late their thread gets to
// it, so a clip of theirs keeps the camera's rate: its stream tells the nominal rate, and a decoder reading it
// sees rising decoding times.
TEST_F(DeviceTest, VirtualCameraFramesKeepTheirScheduledTimesAndTheClipTellsTheNominalRate)
{
    auto& c = openController();
    auto rateFeature = c.grabber()->devicePropertyMap().findFloat("AcquisitionFrameRate");
    rateFeature.setValue(30.0);
    ASSERT_EQ(rateFeature.getValue(), 30.0);
    std::mutex m;
    std::vector<int64_t> stamps;
    c.imageReadyCallback = [&](app::VideoDeviceController& self, const kelpix::image_descriptor& d) {
        {
            std::lock_guard lock(m);
            stamps.push_back(d.capture_ns);
        }
        if (self.aviIsRunning())
            self.aviAddFrame(d);
    };
    const auto file = home->path() / "nominal.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
    c.start();
    ASSERT_TRUE(eventually([&] { return c.aviFramesAdded() >= 45; }, 60000));
    c.stop();
    c.aviStop();

    // 1/30 s in the steady clock's ticks: slots lie whole periods apart (a slot the camera's thread was too late
    // for is skipped).
    const int64_t periodNs = 33'333'333;
    for (size_t i = 1; i < stamps.size(); ++i) {
        const int64_t gap = stamps[i] - stamps[i - 1];
        EXPECT_GE(gap, periodNs - 1000) << "frame " << i;
        EXPECT_LE(std::abs(gap - (gap + periodNs / 2) / periodNs * periodNs), 1000) << "frame " << i << ": " << gap;
    }
    const std::string quoted = quotedForShell(file.string());
    int status = 0;
    const std::string rate = testsupport::commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1:nk=1 " + quoted,
        &status);
    ASSERT_EQ(status, 0) << rate << " (tools/packages.txt installs ffprobe)";
    EXPECT_EQ(rate, "30/1\n");
    EXPECT_EQ(testsupport::ffmpegComplaints(file, &status), "") << "ffmpeg reading the clip complains";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::packetTimeFaults(file), "");
}

// A recording told its frames' format and size at the start begins its file and warms its encoder up at once, on
// the encoder's thread, and refuses frames until it is ready. On a camera at 5/s (a sliced encoder, which warms up
// with throw-away pictures): the clip begins with the first frame taken, as a key frame, holds every frame taken
// and none of the throw-away pictures, keeps the frames' times and the camera's rate, and still carries the
// encoder's own description of itself (which it puts before its first picture only). Frames of another size than
// told begin the file again for them; a recording given no frame leaves no file, as one not warmed up does.
TEST_F(DeviceTest, AWarmedUpRecordingBeginsWithItsFirstFrameTakenAsAKeyFrameAndHoldsEveryFrame)
{
    auto& c = openController();
    c.setFramerate(5.0);
    ASSERT_TRUE(eventually([&] { return c.framerate() == 5.0; })) << c.framerate();
    constexpr uint32_t width = 320, height = 240;
    constexpr int count = 10;
    // Each frame a grey level of its own, none of them the throw-away pictures' middle grey.
    const auto grey = [](int i) { return static_cast<uint8_t>(20 + 15 * i); };
    std::vector<std::vector<uint8_t>> pixels;
    for (int i = 0; i < count; ++i)
        pixels.emplace_back(size_t(width) * height * 4, grey(i));
    const auto luma = [](uint8_t g) { return 16 + g * 219 / 255; };
    struct Case {
        const char* name;
        uint32_t toldWidth, toldHeight;
        int frames;
    };
    const Case cases[] = {{"told alike", width, height, count},
                          {"told another size", 640, 480, count},
                          {"given no frame", width, height, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto file = home->path() / (std::string(k.name) + ".mp4");
        const size_t begunAgain = countLog("the file is begun again");
        const kelpix::image_descriptor told{2, k.toldWidth, k.toldHeight, k.toldWidth * 4, false, nullptr, false};
        ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0, told));
        const int64_t startNs = vyn::steadyTimeNs();
        std::vector<int64_t> capturedMs;
        const auto offer = [&](int i) {
            kelpix::image_descriptor frame{2, width, height, width * 4, false, pixels[size_t(i)].data(), false};
            frame.capture_ns = startNs + i * 200'000'000LL;
            return c.aviAddFrame(frame);
        };
        if (k.frames > 0) {
            // Offered again and again until the encoder is ready for it: the ones refused meanwhile count nowhere.
            ASSERT_TRUE(eventually([&] { return offer(0); }));
            capturedMs.push_back(0);
            for (int i = 1; i < k.frames; ++i) {
                ASSERT_TRUE(offer(i)) << "frame " << i;
                capturedMs.push_back(i * 200);
            }
        }
        c.aviStop();
        EXPECT_EQ(c.aviFramesAdded(), k.frames);
        EXPECT_EQ(c.aviFramesDropped(), 0);
        EXPECT_EQ(countLog("the file is begun again") - begunAgain, k.toldWidth == width ? 0u : 1u);
        if (k.frames == 0) {
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        const testsupport::DecodedVideo video = testsupport::decodeVideo(file);
        ASSERT_TRUE(video.opened);
        EXPECT_EQ(video.width, int(width));
        EXPECT_EQ(video.height, int(height));
        EXPECT_EQ(video.frames, k.frames);
        EXPECT_NEAR(video.lumaAt(width / 2, height / 2), luma(grey(0)), 3);
        ASSERT_EQ(video.lastLuma.size(), size_t(width) * height);
        EXPECT_NEAR(video.lastLuma[size_t(height / 2) * width + width / 2], luma(grey(k.frames - 1)), 3);
        expectSpacedLikeTheirCaptures(video.ptsSeconds, capturedMs);
        ASSERT_FALSE(video.ptsSeconds.empty());
        EXPECT_EQ(video.ptsSeconds.front(), 0.0);

        const std::string quoted = quotedForShell(file.string());
        int status = 0;
        // Each frame's key flag and picture type (the first one's side data, the encoder's description, left out).
        const std::string kinds = testsupport::commandOutput(
            "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,pict_type -of csv=p=0 " + quoted +
                " | cut -d, -f1,2 | grep .",
            &status);
        ASSERT_EQ(status, 0) << kinds;
        std::string expected = "1,I\n";
        for (int i = 1; i < k.frames; ++i)
            expected += "0,P\n";
        EXPECT_EQ(kinds, expected);
        const std::string rate = testsupport::commandOutput(
            "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1:nk=1 " + quoted);
        EXPECT_EQ(rate, "5/1\n");
        const std::string library =
            testsupport::commandOutput("mediainfo --Inform='Video;%Encoded_Library_Name%' " + quoted);
        EXPECT_EQ(library, "x264\n");
        EXPECT_EQ(testsupport::framesByMediaInfo(file), k.frames);
    }
}
