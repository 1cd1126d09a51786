// The controller on Aravis's fake GigE Vision camera, served by its own process on loopback: its frame rate, and its
// loss when killed mid-stream.
#include "DeviceFixture.h"

#include "helper/TextUtil.h"
#include "support/FakeGigEDevice.h"
#include "support/GenICamDescriptions.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/VideoProbe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

using testsupport::fakeCamerasRunning;

// Aravis's fake camera served for the test (its registers described by the given GenICam file, or by its own) and
// found by the discovery.
class FakeGigE : public DeviceTest {
protected:
    void TearDown() override
    {
        controller.reset();
        if (fake)
            EXPECT_TRUE(fake->waitUntilReleased()) << "the camera's connection did not end";
        fake.reset();
        DeviceTest::TearDown();
    }
    // The reason to skip when the test cannot have a camera of its own; empty once the camera serves.
    std::string serve(const std::string& genicamFile = {})
    {
        if (std::string why = testsupport::fakeCameraUnavailable(); !why.empty())
            return why;
        fake = std::make_unique<testsupport::FakeGigECamera>(genicamFile);
        EXPECT_TRUE(fake->running());
        configure(R"({"aravis":true,"devices":[]})");
        return {};
    }
    // A new controller on the camera, once the discovery lists it.
    bool openListed()
    {
        const vyn::DeviceInfo listed = testsupport::listedFakeCamera();
        controller = std::make_shared<app::VideoDeviceController>();
        return !listed.isEmpty() && controller->openDevice(helper::toWide(listed.uniqueName()));
    }

    std::unique_ptr<testsupport::FakeGigECamera> fake;
};

TEST_F(FakeGigE, FakeGigECameraStreamsSnapsAndIsClosedWhenItsProcessDies)
{
    if (const std::string why = serve(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(openListed());
    auto& c = *controller;
    EXPECT_EQ(c.transportLayerType(), 1);                    // GigE Vision
    auto lostEvents = std::make_shared<std::atomic<int>>(0); // the handler lasts as long as the grabber
    c.grabber()->eventAddDeviceLost([lostEvents](vyn::Grabber&) { ++*lostEvents; });
    EXPECT_FALSE(c.pixelFormatNames().empty());
    EXPECT_GT(c.width(), 0);
    EXPECT_GT(c.height(), 0);
    std::atomic<int> frames{0};
    c.imageReadyCallback = [&](app::VideoDeviceController&, const kelpix::image_descriptor& d) {
        if (d.width == uint32_t(c.width()) && d.data)
            ++frames;
    };
    if (const std::string why = testsupport::startFakeStream(c); !why.empty())
        GTEST_SKIP() << why;
    // The meter starts from the nominal rate; a rate the camera has not told yet is not a rate to show.
    EXPECT_GE(c.measuredFramerate(), 0.0f);
    ASSERT_TRUE(eventually([&] { return frames >= 3; }, 15000)) << frames;
    const kelpix::image_descriptor snap = c.snapImage();
    EXPECT_NE(snap.format, 0);
    EXPECT_EQ(int64_t(snap.width), c.width());
    EXPECT_EQ(int64_t(snap.height), c.height());

    // The controller watches features, which the library re-reads from the camera while it streams: once the
    // camera is gone, those reads must not keep its loss from being noticed.
    fake->stop();
    bool shared = false;
    const bool lost = eventually(
        [&] {
            shared = shared || fakeCamerasRunning() > 0; // ours has ended
            return c.isDeviceLost();
        },
        60000); // a silent camera is told from a slow one by requests without answer, seconds apart
    if (!lost && shared)
        GTEST_SKIP() << "another fake GigE camera on this computer answered for the killed one";
    ASSERT_TRUE(lost);
    EXPECT_FALSE(c.isValid());
    closeLostDevice(c);
    EXPECT_EQ(*lostEvents, 1);
    EXPECT_FALSE(c.grabber()->isDeviceOpen());
    EXPECT_FALSE(c.grabber()->isStreaming());
    const auto folder = home->configDir() / "Vantrel 4";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.path().filename().string().find("_Invert_.json") != std::string::npos;
    EXPECT_EQ(files, 1u);
}

// A configured camera of a transport that lists at once is found without the GigE Vision discovery being asked,
// even while a GigE camera serves; a GigE camera is still found.
TEST_F(DeviceTest, FindingACameraLooksAtGigEVisionLast)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    configure(R"({"aravis":true,"devices":[{"unique_name":"Find-Cam","serial":"FC01"}]})");

    std::vector<std::string> seen;
    const auto found = app::VideoDeviceController::findDevice([&](const vyn::DeviceInfo& d) {
        seen.push_back(d.serial());
        return d.serial() == "FC01";
    });
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->serial(), "FC01");
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "GV01"), seen.end()) << "the GigE list was not needed";

    std::optional<vyn::DeviceInfo> gige;
    ASSERT_TRUE(eventually(
        [&] {
            gige =
                app::VideoDeviceController::findDevice([](const vyn::DeviceInfo& d) { return d.serial() == "GV01"; });
            return gige.has_value();
        },
        15000));
    EXPECT_FALSE(app::VideoDeviceController::findDevice([](const vyn::DeviceInfo&) { return false; }).has_value());
}

// The fake camera's frame rate sits in none of its categories: the controller still knows it at open, offers the
// camera's range for the frame-rate menu, and a rate it sets is the one the camera keeps.
TEST_F(FakeGigE, FakeGigECameraTellsItsFrameRateAndKeepsTheOneSet)
{
    if (const std::string why = serve(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(openListed());
    auto& c = *controller;
    ASSERT_TRUE(c.framerateAvailable());
    EXPECT_EQ(c.framerate(), 25.0) << "the target rate the status bar shows and a recording is encoded with";
    const std::vector<double> rates = c.framerates();
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.front(), 0.1);
    EXPECT_EQ(rates.back(), 1000.0);
    EXPECT_NE(std::find(rates.begin(), rates.end(), 25.0), rates.end());
    EXPECT_EQ(c.reasonableFramerate(), 60.0);

    std::atomic<int> told{0};
    c.setCallback(&app::VideoDeviceController::framerateChangedCallback, [&](app::VideoDeviceController&) { ++told; });
    c.setFramerate(10.0);
    ASSERT_TRUE(eventually([&] { return c.framerate() == 10.0; })) << c.framerate();
    EXPECT_TRUE(eventually([&] { return told > 0; })) << "the frame-rate menu is told of the change";
    EXPECT_EQ(c.readFramerate(), 10.0);

    // The camera holds a rate as its frame period in microseconds: 60 becomes 60.0024, still the one entry 60.
    c.setFramerate(60.0);
    ASSERT_TRUE(eventually([&] { return std::abs(c.framerate() - 60.0) < 0.01; })) << c.framerate();
    EXPECT_NE(c.framerate(), 60.0) << "the camera no longer rounds its rate; this check proves nothing";
    const std::vector<double> after = c.framerates();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](double r) { return std::abs(r - 60.0) < 0.005; }), 1);
    c.setFramerate(10.0);
    ASSERT_TRUE(eventually([&] { return c.framerate() == 10.0; })) << c.framerate();
    c.closeDevice();

    // Another connection to the camera finds the rate that was set.
    ASSERT_TRUE(openListed());
    EXPECT_EQ(controller->framerate(), 10.0);
}

// An older camera holds its rate under "AcquisitionFrameRateAbs" and keeps to it only with
// "AcquisitionFrameRateEnable" on, which it starts with off: setting a rate switches it on.
TEST_F(FakeGigE, AnOlderGigECameraHasItsRateUnderTheOlderNameAndIsSwitchedOnToKeepIt)
{
    if (const std::string why = serve(VANTREL_DEVICE_TEST_DATA "/older-frame-rate-camera.xml"); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(openListed());
    auto& c = *controller;
    ASSERT_TRUE(c.framerateAvailable());
    EXPECT_EQ(c.framerate(), 25.0);
    const vyn::PropBoolean enable = deviceMap().findBoolean("AcquisitionFrameRateEnable");
    EXPECT_FALSE(enable.getValue());

    c.setFramerate(10.0);
    EXPECT_TRUE(enable.getValue());
    EXPECT_TRUE(eventually([&] { return c.framerate() == 10.0; })) << c.framerate();
}

// The device controller opens cameras of 100 000 features and of categories 10 000 deep and builds its simple
// panel's model from them, telling what has no place in that panel in a bounded number of lines.
TEST_F(FakeGigE, CamerasOfHugeAndDeepDescriptionsOpenWithABoundedLog)
{
    testsupport::TempDir dir;
    const std::pair<const char*, std::string> cameras[] = {
        {"huge.xml", testsupport::hugeCategoryDescription(100000)},
        {"deep.xml", testsupport::deepCategoryDescription(10000)},
    };
    for (const auto& [file, description] : cameras) {
        SCOPED_TRACE(file);
        if (const std::string why = serve(testsupport::writeDescription(dir.path(), file, description).string());
            !why.empty())
            GTEST_SKIP() << why;
        testsupport::LogCapture log;
        ASSERT_TRUE(openListed());
        EXPECT_EQ(controller->width(), 512);
        controller->properties(); // as the property panel asks when it shows the camera
        const auto infos = log.texts("info");
        const auto missing = std::count_if(infos.begin(), infos.end(),
                                           [](const std::string& t) { return t.rfind("Missing: ", 0) == 0; });
        EXPECT_GT(missing, 0);
        EXPECT_LE(missing, 201);
        controller.reset();
        EXPECT_TRUE(fake->waitUntilReleased()) << "the camera's connection did not end";
        fake.reset();
    }
}

namespace {
// Records about three seconds at 640x480 and 25 frames per second with the automatic bit rate; the clip's bits per
// pixel and second (0 when it cannot be read).
double autoBitsPerPixelAndSecond(app::VideoDeviceController& c, const std::filesystem::path& file)
{
    c.setResolution(640, 480);
    c.setFramerate(25.0);
    c.imageReadyCallback = [](app::VideoDeviceController& self, const kelpix::image_descriptor& d) {
        if (self.aviIsRunning())
            self.aviAddFrame(d);
    };
    c.start();
    if (!c.aviStart(file.wstring(), "H264", false, 0))
        return 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    eventually([&] { return std::chrono::steady_clock::now() >= until && c.aviFramesAdded() >= 10; }, 30000);
    c.aviStop();
    c.stop();
    c.imageReadyCallback = nullptr;
    const testsupport::DecodedVideo video = testsupport::decodeVideo(file);
    if (!video.opened || video.width != 640 || video.height != 480 || video.durationSeconds <= 0)
        return 0;
    return double(std::filesystem::file_size(file)) * 8 / video.durationSeconds / (640.0 * 480.0);
}
} // namespace

// The automatic bit rate follows the camera's rate and size, not its kind: a GigE camera whose rate is a float
// feature gets the budget of a virtual camera at the same rate and size, 0.15 bits per pixel and frame at 25 frames
// per second. The encoder holds to a budget over a few seconds within about a fifth, and spends less where a picture
// needs less: the fake camera's grey ramp takes about 60 % of what the virtual camera's coloured pattern takes. A
// camera whose rate is lost gets the budget of 1 frame per second, under a tenth of it.
TEST_F(FakeGigE, AutomaticBitRateGivesEveryCameraTheSameBudgetPerPixel)
{
    const double budget = 0.15 * 25;
    const double virtualRate = autoBitsPerPixelAndSecond(openController(), home->path() / "virtual.mp4");
    EXPECT_NEAR(virtualRate / budget, 1.0, 0.3) << virtualRate << " bits/pixel/s";
    controller->closeDevice();
    if (const std::string why = serve(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(openListed());
    ASSERT_EQ(controller->framerate(), 25.0);
    const double gigeRate = autoBitsPerPixelAndSecond(*controller, home->path() / "gige.mp4");
    EXPECT_GE(gigeRate, 0.4 * budget) << gigeRate << " bits/pixel/s";
    EXPECT_LE(gigeRate, 1.3 * budget) << gigeRate << " bits/pixel/s";
    RecordProperty("gige_bits_per_pixel_second", std::to_string(gigeRate));
    RecordProperty("virtual_bits_per_pixel_second", std::to_string(virtualRate));
}

// A GigE camera's clip reads as the camera took it. The recording is armed before the stream starts, so that the
// clip begins with the frame the fake camera sends as its acquisition starts, off its schedule: FFmpeg, which puts
// each frame into the period of the clip's rate nearest its time from the first, found two frames in one period
// all along such a clip ("non monotonically increasing dts"), and still in 1 of 16 clips on a loaded machine, whose
// first frame came 0.55 of a period before the second. The clip keeps the frames' capture times, every packet is
// decoded after the one before and shown as it is decoded, every reader counts the frames the recording kept and
// gives the clip the same length. The fake camera stamps a frame when its thread gets to it: on a starved machine a
// frame stamped half a period late shares its successor's period in any reader's count, so FFmpeg's word on its
// periods is asked only of a camera that kept its schedule, in a clip that FFmpeg reads at its own rate; its word
// on the clip's own times always.
TEST_F(FakeGigE, AClipThatBeginsWithTheStreamReadsWithoutComplaintAndEveryReaderAgrees)
{
    if (const std::string why = serve(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(openListed());
    auto& c = *controller;
    c.setFramerate(30.0);
    std::mutex m;
    std::vector<int64_t> recordedNs; // the capture times of the frames the recording took
    c.imageReadyCallback = [&](app::VideoDeviceController& self, const kelpix::image_descriptor& d) {
        if (self.aviIsRunning() && self.aviAddFrame(d)) {
            std::lock_guard lock(m);
            recordedNs.push_back(d.capture_ns);
        }
    };
    const auto file = home->path() / "gige.mp4";
    ASSERT_TRUE(c.aviStart(file.wstring(), "H264", false, 0));
    if (const std::string why = testsupport::startFakeStream(c); !why.empty())
        GTEST_SKIP() << why;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ASSERT_TRUE(eventually([&] { return std::chrono::steady_clock::now() >= until && c.aviFramesAdded() >= 30; },
                           30000));
    c.aviStop();
    c.stop();
    c.imageReadyCallback = nullptr;

    const testsupport::DecodedVideo video = testsupport::decodeVideo(file);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.frames, c.aviFramesAdded());
    EXPECT_EQ(testsupport::framesByMediaInfo(file), video.frames);
    EXPECT_NEAR(video.durationSeconds, 10.0, 1.0);
    const std::map<std::string, double> lengths = testsupport::lengthsByReaders(file);
    for (const char* reader : {"ffprobe", "gst-discoverer-1.0", "mediainfo"}) {
        const auto found = lengths.find(reader);
        ASSERT_NE(found, lengths.end()) << reader << " (tools/packages.txt installs it)";
        EXPECT_NEAR(found->second, video.durationSeconds, 0.002) << reader;
    }
    EXPECT_EQ(testsupport::packetTimeFaults(file), "") << "(tools/packages.txt installs ffprobe)";
    int status = 0;
    EXPECT_EQ(testsupport::ffmpegComplaints(file, &status, testsupport::FfmpegTiming::StreamTimeBase), "");
    EXPECT_EQ(status, 0);
    // Every frame the recording took is in the file (unless a starved encoder dropped some), at its capture time from
    // the second frame, less a period when the first came sooner than three quarters of a period before it.
    ASSERT_GE(recordedNs.size(), 30u);
    RecordProperty("frames_dropped", static_cast<int>(c.aviFramesDropped()));
    if (c.aviFramesDropped() == 0) {
        ASSERT_EQ(video.ptsSeconds.size(), recordedNs.size());
    }
    const double periodS = 1 / c.framerate();
    const double gapS = (recordedNs[1] - recordedNs[0]) / 1e9;
    const bool firstKept = gapS >= periodS * 3 / 4;
    const double originS = recordedNs[1] / 1e9 - (firstKept ? gapS : periodS);
    RecordProperty("first_gap_periods", std::to_string(gapS / periodS));
    // Frames the camera stamped more than a fifth of a period off the second frame's schedule, or nearest the same
    // period of it as the frame before; the first frame counts where it keeps its time.
    int offSchedule = 0;
    double lastPeriod = -1; // the first frame's where it lies a period before the second
    for (size_t i = firstKept ? 0 : 1; i < recordedNs.size(); ++i) {
        if (i > 0 && c.aviFramesDropped() == 0) {
            EXPECT_NEAR(video.ptsSeconds[i], recordedNs[i] / 1e9 - originS, 2e-6) << "frame " << i;
        }
        const double periods = (recordedNs[i] - recordedNs[1]) / 1e9 / periodS;
        offSchedule += std::abs(periods - std::round(periods)) > 0.2 || (i > 0 && std::round(periods) == lastPeriod);
        lastPeriod = std::round(periods);
    }
    RecordProperty("frames_off_schedule", offSchedule);
    const std::string complaints = testsupport::ffmpegComplaints(file, &status);
    EXPECT_EQ(status, 0) << complaints << " (tools/packages.txt installs ffmpeg)";
    // FFmpeg guesses the clip's rate from its first frames' times and takes a standard rate they fit: the fake
    // camera's jitter of a millisecond fits 30000/1001 as well as 30 now and then, and 0.1 % slower periods than
    // the frames' own put two of them into one period some hundred frames in, whatever the clip says.
    const bool readAtItsRate = av_cmp_q(video.guessedRate, AVRational{30, 1}) == 0;
    RecordProperty("guessed_rate", std::to_string(video.guessedRate.num) + "/" + std::to_string(video.guessedRate.den));
    if (offSchedule == 0 && readAtItsRate) {
        EXPECT_EQ(complaints, "");
    }
}
