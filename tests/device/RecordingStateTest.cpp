// Recording MP4 files, device-state blocks, filter files and the flip state.
#include "DeviceFixture.h"

#include "filter/FilterBase.h"
#include "helper/FileUtil.h"
#include "support/VideoProbe.h"
#include "vyn/PropertyMap.h"

#include <filesystem>
#include <nlohmann/json.hpp>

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
    EXPECT_EQ(format, 2); // BayerRG8 frames reach a recording as BGRa8
    c.stop();             // no frame comes while the recording closes
    c.aviStop();
    c.aviStop(); // nothing open any more: no second callback
    EXPECT_EQ(events.list(), (std::vector<std::string>{"started", "stopped"}));
    // A frame the encoder had no room for is answered false and counted; every frame taken is in the file.
    EXPECT_EQ(c.aviFramesAdded(), taken.load());
    EXPECT_EQ(c.aviFramesAdded() + c.aviFramesDropped(), offered.load());

    const testsupport::DecodedVideo video = testsupport::decodeVideo(file);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frames, taken.load());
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
    EXPECT_EQ(c.aviFramesAdded(), taken);
    EXPECT_EQ(c.aviFramesAdded() + c.aviFramesDropped(), offered);
    EXPECT_EQ(testsupport::decodeVideo(file).frames, taken);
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
