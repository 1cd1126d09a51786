// Pixel formats, resolutions and offsets of the virtual cameras, and the binning as far as it changes them.
#include "DeviceFixture.h"

#include "vyn/PropertyMap.h"

// Drives a controller opened on a virtual camera and checks what it reports after changes of pixel
// format, size, offset and binning. A test that needs a particular sensor calls configure before
// openController; the others use the default camera, which starts at 640x480 in BayerRG8. Changes
// are awaited with eventually, because the controller's cached getters may follow a setter late.
// Frames are delivered once start is called, and from then on the format setters are refused.
TEST_F(DeviceTest, PixelFormatsAreGroupedAndSortedByBitsPerPixel)
{
    auto& c = openController();
    // Bits per pixel only order the names within a group: Mono8 comes last in spite of its 8 bits,
    // because the Bayer and the color formats go before it.
    EXPECT_EQ(c.pixelFormatNames(),
              (std::vector<std::string>{"BayerRG8", "BayerRG12p", "BayerRG16", "YUV422_8", "BGR8", "BGRa8", "Mono8"}));
    EXPECT_EQ(c.videoformat().text, "BayerRG8 (640x480)");
    EXPECT_EQ(c.videoformatName(), L"BayerRG8");
    EXPECT_EQ(c.getImageType(), 5);
    EXPECT_TRUE(c.videoformatsAvailable());

    // The polarization camera offers processed formats: the open switches them on and selects BGRa8.
    auto& m = openController("VM0001");
    EXPECT_EQ(m.pixelFormatNames(), (std::vector<std::string>{"BGRa8", "Mono8", "Mono10p", "Mono12p", "Mono16"}));
    EXPECT_EQ(m.pixelFormat(), VYN_PIXELFORMAT_BGRA8);
    EXPECT_TRUE(deviceMap().findBoolean("ProcessedPixelFormatsEnable").getValue());
}

TEST_F(DeviceTest, ResolutionsFollowRangeIncrementsAndBinning)
{
    configure(R"({"devices":[{"model":"Cam","serial":"1","sensor_width":2592,"sensor_height":1944}]})");
    auto& c = openController();
    // The list rises by pixel count, not by width: 2568x1440 (3,697,920 pixels) comes before
    // 2560x1920 (4,915,200). The full sensor size closes it.
    EXPECT_EQ(unpack(c.resolutions()), (std::vector<std::pair<int64_t, int64_t>>{{160, 120},
                                                                                 {320, 240},
                                                                                 {640, 480},
                                                                                 {1024, 768},
                                                                                 {1032, 768},
                                                                                 {1280, 720},
                                                                                 {1280, 960},
                                                                                 {1600, 1200},
                                                                                 {1608, 1200},
                                                                                 {1920, 1080},
                                                                                 {2048, 1536},
                                                                                 {2568, 1440},
                                                                                 {2560, 1920},
                                                                                 {2568, 1920},
                                                                                 {2592, 1944}}));
    // Widths step by 8 and heights by 4 on this camera: 1284x720 and 2052x1536 are left out.
    // The probe of the binning modes at the open left the size alone.
    EXPECT_EQ(c.width(), 2592);
    EXPECT_EQ(c.height(), 1944);

    int64_t w = 1000, h = 701;
    // Both arguments are changed in place. 1000 is a multiple of 8 and stays; 701 is no multiple
    // of 4 and becomes 700.
    c.fitResolution(w, h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 700);
    w = 5000, h = 5;
    // Out of range on both sides: the width is cut to the sensor's 2592, the height raised to the
    // minimum of 16.
    c.fitResolution(w, h);
    EXPECT_EQ(w, 2592);
    EXPECT_EQ(h, 16);

    std::atomic<int> binning{0};
    c.setCallback(&app::VideoDeviceController::binningSkippingChangedCallback,
                  [&](app::VideoDeviceController&) { ++binning; });
    c.setBinningSkippingValue("Binning 2x");
    // Binning by 2 halves both sides: 2592/2 = 1296 and 1944/2 = 972. The callback may come more
    // than once, so the count is only a lower bound.
    ASSERT_TRUE(eventually([&] { return c.width() == 1296 && c.height() == 972 && binning >= 1; }));
    EXPECT_EQ(c.currentBinningSkippingText(), "Binning 2x");
    // The factor 2 enters the code twice, once times 256 and once plain: 4096 + 512 + 2 = 4610.
    // Disabled gives 0.
    EXPECT_EQ(c.binningSkippingValue().toCode(), 4096 + 2 * 256 + 2);
    // The list is asked for again because binning shrinks the range: 1600x1200 and larger no
    // longer fit, so 1280x960 is the last preset before the full binned size.
    const auto sizes = unpack(c.resolutions());
    EXPECT_EQ(sizes.back(), (std::pair<int64_t, int64_t>{1296, 972}));
    EXPECT_EQ(sizes[sizes.size() - 2], (std::pair<int64_t, int64_t>{1280, 960}));
    c.setBinningSkippingValue("Disabled");
    ASSERT_TRUE(eventually([&] { return c.width() == 2592 && c.binningSkippingValue().toCode() == 0; }));
}

TEST_F(DeviceTest, SetPixelFormatResolutionAndOffset)
{
    auto& c = openController();
    c.setPixelformat("Mono8");
    ASSERT_TRUE(eventually([&] { return c.pixelFormat() == VYN_PIXELFORMAT_MONO8; }));
    c.setPixelformat("NoSuchFormat"); // nothing happens
    EXPECT_EQ(c.readPixelFormat(), VYN_PIXELFORMAT_MONO8);
    c.setResolution(320, 240);
    ASSERT_TRUE(eventually([&] { return c.width() == 320 && c.height() == 240; }));
    EXPECT_EQ(deviceMap().findEnumeration("OffsetAutoCenter").selectedEntryName(), "On");
    c.setOffset(16, 8);
    ASSERT_TRUE(eventually([&] { return c.offsetX() == 16 && c.offsetY() == 8; }));
    // An explicit offset switches the automatic centering off; the change of resolution before it
    // had left it on.
    EXPECT_EQ(deviceMap().findEnumeration("OffsetAutoCenter").selectedEntryName(), "Off");
    c.start();
    // The values checked next come from delivered frames, so they show that the settings reached
    // the stream and not just the controller's caches.
    ASSERT_TRUE(waitFrames(2));
    EXPECT_EQ(lastFormat, 4);
    EXPECT_EQ(lastWidth, 320u);
}

TEST_F(DeviceTest, SettingsAreRefusedWhileLive)
{
    auto& c = openController();
    c.start();
    // Setting the pixel format and setting the resolution are both expected to report the name
    // setVideoformat.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { c.setPixelformat("Mono8"); }, "setVideoformat: Option is not available in live mode"},
        {[&] { c.setResolution(320, 240); }, "setVideoformat: Option is not available in live mode"},
        {[&] { c.setOffset(0, 0); }, "setOffset: Option is not available in live mode"},
        {[&] { c.reasonableVideoformat(); }, "reasonableVideoformat: Option is not available in live mode"},
        {[&] { c.setFramerate(15); }, "setFramerate: Not available in live mode"},
        {[&] { c.setBinningSkippingValue("Binning 2x"); },
         "setBinningSkippingValue: Option is not available in live mode"},
        {[&] { c.set_inputchannel("S-Video"); }, "set_inputchannel: Option is not available in live mode"},
        {[&] { c.set_videonorm("NTSC"); }, "set_videonorm: Option is not available in live mode"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_EQ(what(call), message);
    // The refused calls must also have left the device as it was.
    EXPECT_EQ(c.readWidth(), 640);
    EXPECT_EQ(c.readPixelFormat(), VYN_PIXELFORMAT_BAYER_RG8);
}

TEST_F(DeviceTest, AReasonableFormatAndRateForAFreshDevice)
{
    auto& c = openController();
    // Moves away from the default first, so that BayerRG8 below cannot simply be the format
    // already selected.
    c.setPixelformat("Mono8");
    const app::VideoFormat format = c.reasonableVideoformat();
    EXPECT_EQ(format.pixelFormatName, "BayerRG8");
    EXPECT_EQ(format.width, 640);
    EXPECT_EQ(format.height, 480);
    EXPECT_EQ(c.reasonableFramerate(), 60.0);
    EXPECT_TRUE(c.framerateAvailable());
}

// The probe runs on its own thread while each frame reads the format caches. If the two waited on
// each other, the timed wait would see that the probe does not finish.
TEST_F(DeviceTest, TheValueSetProbeRestartsTheStreamWithoutBlockingTheFramePath)
{
    // Four widths and four heights given as explicit values, not as a range with a step.
    configure(R"({"devices":[{"model":"Cam","serial":"1","width_values":[160,320,480,640],)"
              R"("height_values":[120,240,360,480]}]})");
    auto& c = openController();
    // A frame listener that reads the format caches, as the live view and the plug-ins do. It owns its count:
    // frames keep coming after the test's body ends, until the controller goes.
    auto count = std::make_shared<std::atomic<int>>(0);
    c.imageReadyCallback = [count](app::VideoDeviceController& self, const kelpix::image_descriptor&) {
        (void)self.width();
        (void)self.pixelFormat();
        ++*count;
    };
    std::atomic<int>& seen = *count;
    c.start();
    ASSERT_TRUE(eventually([&] { return seen >= 2; }));
    std::atomic<bool> done{false};
    std::vector<uint64_t> list;
    std::thread probe([&] {
        list = c.resolutions();
        done = true;
    });
    const bool finished = eventually([&] { return done.load(); }, 20000);
    // Joined before the assertion, which leaves the test on failure: destroying a std::thread that
    // is still joinable ends the program. After the join, list can be read without a lock.
    probe.join();
    ASSERT_TRUE(finished) << "the probe and the frame path wait on each other";
    // Only three presets are among the 16 pairs the device takes: all pairs are offered instead.
    EXPECT_EQ(list.size(), 16u);
    EXPECT_TRUE(c.grabber()->isStreaming());
    EXPECT_TRUE(c.grabber()->isAcquisitionActive());
    EXPECT_EQ(c.readWidth(), 640);
    EXPECT_EQ(c.readHeight(), 480);
    // Counted from after the probe, so at least three new frames must arrive to show that the
    // stream really goes on.
    const int before = seen;
    EXPECT_TRUE(eventually([&] { return seen > before + 2; }));

    // The nearest pair the device takes.
    int64_t w = 500, h = 250;
    // Each side goes to its nearest listed value: 500 is 20 away from 480 but 140 from 640, and
    // 250 is 10 away from 240 but 110 from 360.
    c.fitResolution(w, h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 240);
}
