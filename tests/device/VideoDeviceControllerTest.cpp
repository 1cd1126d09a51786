// Opening, streaming, the filter pass, snapshots, pause and the pixel query on the virtual cameras.
#include "DeviceFixture.h"

#include "filter/FilterBase.h"
#include "helper/FileUtil.h"
#include "vyn/PropertyMap.h"
#include "vyn/VYNException.h"

#include <cstring>
#include <filesystem>

namespace {
// Sets the switch on each filter with this name. A name that matches none changes nothing and is
// not reported, so a misspelt one shows up only in the test's later checks.
void enableFilter(app::VideoDeviceController& c, const std::wstring& name, bool on)
{
    for (auto& f : c.filters().filters())
        if (f->name() == name)
            f->setBool(L"Enabled", on);
}
} // namespace

TEST_F(DeviceTest, OpensByModelNameFirstAndByUniqueName)
{
    // Both devices share the model name and differ in serial and unique name. Opening "Cam"
    // therefore has two candidates and must take the first, while "Cam-2" can match only by unique
    // name.
    configure(R"({"devices":[{"model":"Cam","serial":"1","unique_name":"Cam-1"},)"
              R"({"model":"Cam","serial":"2","unique_name":"Cam-2"}]})");
    app::VideoDeviceController c;
    ASSERT_TRUE(c.openDevice(std::wstring(L"Cam")));
    EXPECT_EQ(c.grabber()->device().serial(), "1");
    EXPECT_EQ(countLog("info Device Opened: Cam(1)"), 1u);
    EXPECT_EQ(c.deviceText(), "Cam (1)");
    ASSERT_TRUE(c.openDevice(std::wstring(L"Cam-2")));
    EXPECT_EQ(c.deviceName(), "Cam-2");

    // No match: no grabber any more, and every device operation says so.
    EXPECT_FALSE(c.openDevice(std::wstring(L"cam")));
    EXPECT_FALSE(c.isValid());
    EXPECT_EQ(what([&] { c.start(); }), "vyn::Grabber is NULL.");
    EXPECT_EQ(what([&] { c.pause(); }), "vyn::Grabber is NULL.");
    EXPECT_EQ(what([&] { c.resume(); }), "vyn::Grabber is NULL.");
}

TEST_F(DeviceTest, AnOpenThatFailsIsReportedAsAFailure)
{
    configure(R"({"devices":[{"model":"Cam","serial":"1","fail":"open"}]})");
    app::VideoDeviceController c;
    // A device that is found but cannot be opened throws, whereas an empty pointer or a grabber
    // without an open device just returns false. The controller is left invalid either way.
    EXPECT_THROW(c.openDevice(std::wstring(L"Cam")), vyn::VYNException);
    EXPECT_FALSE(c.isValid());
    EXPECT_FALSE(c.openDevice(std::shared_ptr<vyn::Grabber>()));
    EXPECT_FALSE(c.openDevice(std::make_shared<vyn::Grabber>())); // nothing open on it
    EXPECT_FALSE(c.isValid());
}

TEST_F(DeviceTest, HandingBackTheHeldGrabberKeepsItsDeviceOpen)
{
    auto& c = openController();
    auto grabber = open("VM0001"); // the second virtual camera
    ASSERT_TRUE(c.openDevice(grabber));
    // The second call passes the grabber the controller already holds. Closing the previous device
    // as for an ordinary switch would close the very device being handed over, so the test goes on
    // to stream from it.
    ASSERT_TRUE(c.openDevice(grabber));
    EXPECT_TRUE(grabber->isDeviceOpen());
    EXPECT_TRUE(c.isValid());
    c.start();
    EXPECT_TRUE(waitFrames(2));
}

TEST_F(DeviceTest, ARefusedNotificationFailsTheOpen)
{
    configure(R"({"devices":[{"model":"Cam","serial":"1","fail":"add_notification:Width"}]})");
    app::VideoDeviceController c;
    EXPECT_EQ(what([&] { c.openDevice(std::wstring(L"Cam")); }), "The device refused notifications of 'Width'");
}

TEST_F(DeviceTest, StreamSetUpAndStartFailuresKeepTheControllerStopped)
{
    configure(R"({"devices":[{"model":"A","serial":"1","fail":"stream_setup"},)"
              R"({"model":"B","serial":"2","fail":"acquisition_start"}]})");
    auto& a = openController("1");
    // The two devices fail at different stages: A while the stream is being set up, B only when
    // acquisition starts. B therefore has a stream left over although isRunning is false, and
    // needs the stop below.
    EXPECT_EQ(what([&] { a.start(); }),
              "live_prepare: failed to prepare graph - The virtual device failed on purpose: stream_setup");
    EXPECT_FALSE(a.isRunning());
    auto& b = openController("2");
    EXPECT_EQ(what([&] { b.start(); }),
              "Failed to start live: The virtual device failed on purpose: acquisition_start");
    EXPECT_FALSE(b.isRunning());
    b.stop(); // tears the stream down that stayed set up
    EXPECT_FALSE(b.grabber()->isStreaming());
}

TEST_F(DeviceTest, FramesReachTheCallbackInTheDevicesFormatUnlessAFilterRuns)
{
    auto& c = openController();
    c.start();
    ASSERT_TRUE(waitFrames(3));
    EXPECT_EQ(lastFormat, 5); // BayerRG8 stays a mosaic: no copy without a filter
    EXPECT_EQ(lastWidth, 640u);
    EXPECT_EQ(lastHeight, 480u);
    enableFilter(c, L"Invert", true);
    // Frames already on their way can still arrive as a mosaic after the filter is switched on, so
    // the test waits for the converted format, 2, instead of checking the next frame.
    ASSERT_TRUE(eventually([&] { return lastFormat == 2; }));
    EXPECT_EQ(lastWidth, 640u);
    c.stop();
    EXPECT_FALSE(c.grabber()->isStreaming());
    EXPECT_EQ(countLog("error"), 0u);
}

TEST_F(DeviceTest, SnapshotsArePlainImagesAndPauseFreezesThem)
{
    auto& c = openController();
    EXPECT_EQ(c.snapImage().format, 0); // no frame yet
    c.start();
    ASSERT_TRUE(waitFrames(2));
    kelpix::image_descriptor snap = c.snapImage();
    EXPECT_EQ(snap.format, 2); // BayerRG8 demosaiced to BGRa8
    EXPECT_EQ(snap.width, 640u);
    EXPECT_EQ(snap.height, 480u);

    c.pause();
    EXPECT_TRUE(c.isPaused());
    kelpix::image_descriptor first = c.snapImage();
    // The bytes are copied because the descriptor only points at them. Comparing the two
    // descriptors' memory would compare one buffer with itself and miss a frame written over it.
    std::vector<uint8_t> pixels(first.data, first.data + first.stride * first.height);
    const int before = frames;
    // At the nominal 30 frames a second, 150 ms is time for about four frames, enough for a stream
    // that had not paused to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kelpix::image_descriptor second = c.snapImage();
    EXPECT_EQ(second.data, first.data);
    EXPECT_EQ(0, std::memcmp(second.data, pixels.data(), pixels.size()));
    EXPECT_EQ(frames, before); // no frame is processed while paused

    // A stop and start around a setting keeps the stream paused.
    c.stop();
    c.start();
    EXPECT_TRUE(c.isPaused());
    // The stream is set up again after the start, but acquisition must stay off until resume, and
    // the frozen snapshot must still be the same buffer.
    EXPECT_FALSE(c.grabber()->isAcquisitionActive());
    EXPECT_EQ(c.snapImage().data, first.data);
    c.resume();
    EXPECT_FALSE(c.isPaused());
    EXPECT_TRUE(waitFrames(2));
    c.pause();
    c.pause(); // twice: nothing more
    c.resume();
    c.resume();
    EXPECT_FALSE(c.isPaused());
}

TEST_F(DeviceTest, AHeldSnapshotOutlivesAClearFromTheNotificationThread)
{
    auto& c = openController();
    c.start();
    ASSERT_TRUE(waitFrames(2));
    std::shared_ptr<vyn::ImageBuffer> holder;
    // This overload also hands out shared ownership of the buffer behind the descriptor, so
    // snap.data stays valid as long as holder does, whatever the controller clears.
    kelpix::image_descriptor snap = c.snapImage(holder);
    ASSERT_TRUE(holder);
    EXPECT_EQ(snap.data, holder->ptr());
    c.clearSnapImage();
    EXPECT_EQ(holder.use_count(), 2); // the caller's and the one kept aside until the next snapshot
    // Taking a new snapshot lets go of the buffer set aside by the first clear. The two clears
    // after it concern the new buffer, so holder's count falls from 2 to 1, the caller's own.
    kelpix::image_descriptor plain = c.snapImage();
    c.clearSnapImage();
    c.clearSnapImage();
    EXPECT_NE(plain.data, nullptr);
    EXPECT_EQ(holder.use_count(), 1);
}

TEST_F(DeviceTest, PeekPixelReadsTheFrameAroundThePoint)
{
    auto& c = openController();
    EXPECT_EQ(c.peekPixel(1, 1).value(), 0xFF000000u); // no frame yet: opaque black
    // BGR8 needs no demosaicing, so the peeked colour can be compared exactly with the three
    // snapshot bytes. The stream is stopped while the format is set.
    c.setPixelformat("BGR8");
    c.start();
    ASSERT_TRUE(waitFrames(2));
    c.stop(); // no frame pops after this: the snapshot and the peek read the same one
    auto snap = c.snapImage();
    ASSERT_EQ(snap.format, 1);
    for (auto [x, y] : {std::pair{0, 0}, {100, 50}, {639, 479}, {5, 477}}) {
        // Three bytes a pixel: the point (100, 50) lies 300 bytes into row 50. The format has no
        // alpha, so the peek must supply 255 itself.
        const uint8_t* px = snap.data + y * snap.stride + x * 3;
        orvix::Color color = c.peekPixel(x, y);
        EXPECT_EQ(color.b, px[0]) << x << "," << y;
        EXPECT_EQ(color.g, px[1]) << x << "," << y;
        EXPECT_EQ(color.r, px[2]) << x << "," << y;
        EXPECT_EQ(color.a, 255);
    }
    // Points outside the frame answer its nearest corner.
    EXPECT_EQ(c.peekPixel(-5, -5), c.peekPixel(0, 0));
    // Each coordinate is clamped on its own: 700 becomes 639 and 900 becomes 479 in a 640 x 480
    // frame.
    EXPECT_EQ(c.peekPixel(700, 900), c.peekPixel(639, 479));
}

TEST_F(DeviceTest, PeekPixelKeepsTheBayerPhaseNearTheBottom)
{
    auto& c = openController();
    c.start();
    ASSERT_TRUE(waitFrames(2));
    c.stop();
    auto snap = c.snapImage(); // the whole frame demosaiced
    ASSERT_EQ(snap.format, 2);
    // The Bayer pattern repeats every two rows, so a region cut out from an odd row instead of an
    // even one would mix up the colours. Even and odd rows are tried in mid-frame and close to the
    // last row, 479, where the region around the point runs into the edge.
    for (int y : {50, 51, 474, 477, 478, 479}) {
        const uint8_t* px = snap.data + y * snap.stride + 200 * 4;
        orvix::Color color = c.peekPixel(200, y);
        // The peek and the snapshot may round differently when they interpolate, so 2 levels are
        // allowed. A wrong phase shows up as a larger difference wherever the channels lie further
        // apart.
        EXPECT_NEAR(color.r, px[2], 2) << y;
        EXPECT_NEAR(color.g, px[1], 2) << y;
        EXPECT_NEAR(color.b, px[0], 2) << y;
    }
}

TEST_F(DeviceTest, ClosingALostDeviceStillSavesRemovesAndCloses)
{
    configure(R"({"devices":[{"model":"Cam","serial":"1","unique_name":"Cam/1","lose_after_frames":5},)"
              R"({"model":"Cam","serial":"2","unique_name":"Cam-2"}]})");
    auto& c = openController("1");
    auto grabber = std::shared_ptr<vyn::Grabber>(c.grabber(), [](vyn::Grabber*) {});
    enableFilter(c, L"Sobel", true);
    c.start();
    // The virtual device drops out after 5 frames. From then on isValid is false, yet the grabber
    // is still there, and the cleanup below works through it.
    ASSERT_TRUE(eventually([&] { return c.isDeviceLost(); }));
    EXPECT_FALSE(c.isValid());
    closeLostDevice(c);
    EXPECT_FALSE(c.grabber()->isDeviceOpen());
    EXPECT_FALSE(c.grabber()->isStreaming());
    // The unique name's slash does not end up in the file name.
    const auto file = home->configDir() / "Vantrel 4" / (helper::deviceFileBaseName("Cam/1") + L"_Sobel_.json");
    EXPECT_TRUE(std::filesystem::exists(file)) << file;

    // The same controller opens another device, which is not "lost".
    ASSERT_TRUE(c.openDevice(open("2")));
    // The lost state belongs to the device that went away and has to be reset by the next
    // successful open.
    EXPECT_FALSE(c.isDeviceLost());
}

TEST_F(DeviceTest, HandlersOfADestroyedControllerAreNeverCalled)
{
    auto grabber = open();
    {
        app::VideoDeviceController c;
        ASSERT_TRUE(c.openDevice(grabber));
        c.resolutionChangedCallback = [](app::VideoDeviceController&) {};
    }
    // The grabber outlives the controller; the device is closed, so reopen it and change what was watched.
    ASSERT_TRUE(grabber->deviceOpen(devices().front()));
    auto width = grabber->devicePropertyMap().findInteger("Width");
    // A handler still registered on the grabber would now run against the destroyed controller.
    // There is no value to check: the test passes when the change and the short wait for the
    // notification go by without a crash.
    toggle(width);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SUCCEED();
}

TEST_F(DeviceTest, TheVideoFormatAnnouncementReachesAListenerInstalledAfterTheOpen)
{
    auto& c = openController();
    // The stream runs on after the body ends: the callback owns its count.
    auto announced = std::make_shared<std::atomic<int>>(0);
    c.videoformatChangedCallback = [announced](app::VideoDeviceController&) { ++*announced; };
    EXPECT_TRUE(c.filters().isActive());
    c.start();
    // The announcement is held back at the open and delivered by the first start, which is why a
    // listener installed in between still gets it. The second start does not repeat it.
    EXPECT_EQ(*announced, 1);
    c.stop();
    c.start();
    EXPECT_EQ(*announced, 1);
}

TEST_F(DeviceTest, NotificationsKeepTheCachesAndRaiseTheCallbacks)
{
    auto& c = openController();
    EXPECT_EQ(c.width(), 640);
    EXPECT_EQ(c.height(), 480);
    EXPECT_EQ(c.pixelFormat(), VYN_PIXELFORMAT_BAYER_RG8);
    EXPECT_EQ(c.framerate(), 30.0);
    // Atomic because the callbacks raise these from a notification thread while the test polls
    // them.
    std::atomic<int> resolution{0}, format{0}, rate{0};
    c.setCallback(&app::VideoDeviceController::resolutionChangedCallback,
                  [&](app::VideoDeviceController&) { ++resolution; });
    c.setCallback(&app::VideoDeviceController::pixelformatChangedCallback,
                  [&](app::VideoDeviceController&) { ++format; });
    c.setCallback(&app::VideoDeviceController::framerateChangedCallback, [&](app::VideoDeviceController&) { ++rate; });
    auto map = deviceMap();
    map.setValue("Width", int64_t(320));
    map.setValue("Height", int64_t(240));
    // Setting a property returns before the controller has heard of it, so the cached sizes are
    // polled and not read once.
    ASSERT_TRUE(eventually([&] { return c.width() == 320 && c.height() == 240; }));
    // Width and Height notify separately, so one change of resolution raises the callback twice,
    // once for each.
    EXPECT_TRUE(eventually([&] { return resolution == 2; }));
    map.setValue("PixelFormat", "Mono8");
    ASSERT_TRUE(eventually([&] { return c.pixelFormat() == VYN_PIXELFORMAT_MONO8 && format == 1; }));
    map.findFloat("AcquisitionFrameRate").setValue(15.0);
    ASSERT_TRUE(eventually([&] { return c.framerate() == 15.0 && rate == 1; }));
    map.setValue("OffsetAutoCenter", "Off");
    map.setValue("OffsetX", int64_t(8));
    EXPECT_TRUE(eventually([&] { return c.offsetX() == 8; }));
    EXPECT_EQ(resolution, 2); // offsets raise nothing
}

TEST_F(DeviceTest, DeviceTextPropertiesAndFeatureNames)
{
    configure(R"({"devices":[{"model":"Cam","serial":"7","user_id":"left"}]})");
    auto& c = openController();
    EXPECT_EQ(c.deviceText(), "Cam (7) [left]");
    deviceMap().findString("DeviceUserID").setValue("right");
    // The text is rebuilt when the device notifies the new user ID; nothing in the test asks the
    // controller to refresh it.
    EXPECT_TRUE(eventually([&] { return c.deviceText() == "Cam (7) [right]"; }));
    EXPECT_TRUE(c.hasProperty("Width"));
    EXPECT_FALSE(c.hasProperty("width"));
    EXPECT_FALSE(c.hasProperty(""));
    auto rows = c.properties();
    ASSERT_FALSE(rows.empty());
    // The rows are weak pointers. A second call has to return the same objects instead of fresh
    // ones, and the controller is their owner: closing the device makes them expire even though
    // the caller still holds the list.
    EXPECT_EQ(c.properties().front().lock(), rows.front().lock());
    c.closeDevice();
    EXPECT_TRUE(rows.front().expired());
}

TEST_F(DeviceTest, TheStreamRestartRecordFeedsThisControllerFromItsOwnGrabberOnly)
{
    auto& c = openController();
    c.start();
    ASSERT_TRUE(waitFrames(1));
    c.pause();
    // Another camera's stream is none of this controller's: no sink of its own, and the pause stays.
    vyn::Grabber other;
    const vyn::ui::StreamRestartInfo foreign = c.streamRestartSetup(other);
    EXPECT_EQ(foreign.restart, 0);
    EXPECT_FALSE(foreign.sink);
    EXPECT_TRUE(c.isPaused());
    // What the GenICam controls do around a feature of the restart list the dock shares with this controller.
    const std::string& feature = app::VideoDeviceController::dockFormatFeatures.front();
    // The code below treats the first shared feature as the integer Width, so a reordered list
    // stops the test here.
    ASSERT_EQ(feature, "Width");
    vyn::PropInteger width = deviceMap().findInteger(feature);
    // One increment less than the current width stays on the grid of values the device accepts and
    // still differs from the old format.
    const int64_t narrower = width.getValue() - width.increment();
    c.grabber()->streamStop();
    width.setValue(narrower);
    // The order matters: the stream is stopped and the width set before the record is requested,
    // and only then is the stream set up with its sink. Asking with the controller's own grabber
    // also ends the pause, otherwise no frame would follow.
    const vyn::ui::StreamRestartInfo info = c.streamRestartSetup(*c.grabber());
    EXPECT_EQ(info.restart, 1);
    EXPECT_EQ(info.setupOption, 0);
    ASSERT_TRUE(info.sink);
    EXPECT_FALSE(info.display);
    EXPECT_FALSE(c.isPaused());
    ASSERT_TRUE(
        c.grabber()->streamSetup(info.sink, info.display, static_cast<vyn::StreamSetupOption>(info.setupOption)));
    EXPECT_TRUE(waitFrames(3));
    EXPECT_EQ(lastWidth, uint32_t(narrower)) << "the restarted stream reaches the controller in the new format";
}

// noFramesReceived answers false for three separate reasons here: the stream is stopped, the
// watchdog is switched off, or its interval has not run out yet.
TEST_F(DeviceTest, TheWatchdogStaysQuietWhenItMayNotReport)
{
    auto& c = openController();
    EXPECT_FALSE(c.noFramesReceived()); // stopped
    EXPECT_TRUE(c.isWatchdogEnabled());
    c.setFrameWatchdog(false);
    c.start();
    EXPECT_FALSE(c.noFramesReceived());
    c.setFrameWatchdog(true);
    EXPECT_FALSE(c.noFramesReceived());      // the check interval has only begun
    EXPECT_EQ(c.measuredFramerate(), 30.0f); // the meter starts at the nominal rate
}

TEST_F(DeviceTest, TheStatusTickRightAfterAStartKeepsTheNominalRate)
{
    auto& c = openController();
    c.start();
    c.updateFramerateMeter(); // the status bar's tick, before the first frame has arrived
    // No frame has been counted at this tick, so a rate worked out from it would drop towards 0.
    // The meter has to keep the nominal 30 instead.
    EXPECT_EQ(c.measuredFramerate(), 30.0f);
    c.stop();
}
