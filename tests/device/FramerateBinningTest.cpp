// Frame rates, binning and decimation and the analog input settings of the virtual cameras.
#include "DeviceFixture.h"

#include <clocale>

// Checks what the controller derives from a virtual camera's features: binning modes, frame rates
// and analog inputs, with their texts and codes. Most tests open a camera through the fixture, and
// changes are awaited with eventually() before the controller's new values are relied on. The rate
// steps and the binning codes are checked by direct calls, without opening a camera. Where caching
// matters, the log serves as the counter: a listing of the rates writes a line that countLog can
// find.
TEST_F(DeviceTest, BinningAndDecimationModesAreFoundByTryingThem)
{
    auto& c = openController();
    EXPECT_EQ(c.binningSkippingTexts(),
              (std::vector<std::string>{"Disabled", "Binning 2x Vertical", "Binning 4x Vertical",
                                        "Binning 2x Horizontal", "Binning 2x", "Binning 4x Vertical 2x Horizontal",
                                        "Binning 4x Horizontal", "Binning 2x Vertical 4x Horizontal", "Binning 4x",
                                        "Decimation 2x Vertical", "Decimation 2x Horizontal", "Decimation 2x"}));
    EXPECT_TRUE(c.isBinningSkippingAvailable());
    EXPECT_EQ(c.currentBinningSkippingText(), "Disabled");
    EXPECT_EQ(c.width(), 640);
}

TEST_F(DeviceTest, FrameRatesAreListedInTheCLocale)
{
    // A user locale with a decimal comma must not change how rates are read or written.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because the text setlocale returns may be overwritten by the next call.
    const std::string saved = previous ? previous : "C";
    // Where this locale is not installed, setlocale returns null and changes nothing, and the test
    // goes on in the locale it had.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    auto& c = openController();
    const std::vector<double> rates = c.framerates();
    EXPECT_EQ(rates, (std::vector<double>{1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30, 40, 50, 60, 80, 100}));
    EXPECT_EQ(countLog("info enumerate_framerates: [1.000000,2.000000,3.000000"), 1u);
    // 35 is equally far from 30 and 40; the lower rate wins.
    EXPECT_EQ(c.nearestFramerate(35), 30);
    EXPECT_EQ(c.maxFramerate(), 100);
    // 7.5 is not among the listed rates; once set, it joins the list.
    c.setFramerate(7.5);
    ASSERT_TRUE(eventually([&] { return c.framerate() == 7.5; }));
    EXPECT_EQ(c.framerates().front(), 1);
    EXPECT_NE(std::find(c.framerates().begin(), c.framerates().end(), 7.5), c.framerates().end());
    // The locale belongs to the whole process, so later tests would inherit it if it were not put
    // back.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(DeviceTest, FramerateRangeSteps)
{
    using V = std::vector<double>;
    // With step 0 the rates follow built-in steps, and the range's own ends are listed even when
    // they are not on them, as 0.5 here.
    EXPECT_EQ(app::VideoDeviceController::framerateRange(0.5, 60, 0),
              (V{0.5, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30, 40, 50, 60}));
    // With a step the rates are its multiples, not the minimum plus steps: 2.5 is followed by 4,
    // not 4.5.
    EXPECT_EQ(app::VideoDeviceController::framerateRange(2.5, 30, 2),
              (V{2.5, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}));
    // Equal ends give one entry, not the same rate twice.
    EXPECT_EQ(app::VideoDeviceController::framerateRange(5, 5, 0), (V{5}));
    const V big = app::VideoDeviceController::framerateRange(1, 1500, 0);
    EXPECT_EQ(V(big.end() - 6, big.end()), (V{400, 450, 500, 750, 1000, 1500}));
}

TEST_F(DeviceTest, AnalogInputChannelAndVideoNorm)
{
    // The configuration has to be in place before a camera is opened. Without an argument the
    // first device is opened, and "2" picks the other by its serial.
    configure(R"({"devices":[{"model":"Analog","serial":"1","analog":true,"color":false},)"
              R"({"model":"Colour","serial":"2"}]})");
    auto& c = openController();
    EXPECT_TRUE(c.inputChannelsAvailable());
    EXPECT_EQ(c.inputChannels(), (std::vector<std::string>{"Composite", "S-Video"}));
    EXPECT_EQ(c.videoNorm(), "PAL");
    c.set_videonorm("NTSC");
    EXPECT_EQ(c.videoNorm(), "NTSC");
    EXPECT_EQ(what([&] { c.set_inputchannel("HDMI"); }), "set_enum_value: value does not exist: HDMI");
    // A device with a video norm lists the analog presets only, besides its current size.
    for (auto [w, h] : unpack(c.resolutions()))
        EXPECT_TRUE(w <= 768 || (w == 800 && h == 600)) << w << "x" << h;
    auto& colour = openController("2");
    EXPECT_FALSE(colour.videoNormAvailable());
    // Only the start of the message is compared; the text after the colon is left open.
    EXPECT_EQ(what([&] { colour.getEnumValue("InputChannel"); }).rfind("getEnumValue with InputChannelfailed: ", 0),
              0u);
}

TEST(BinningSkippingValue, CodesAndTexts)
{
    using B = app::BinningSkippingValue;
    // The arguments are horizontal factor, vertical factor and kind. The code is vertical * 256 +
    // horizontal, plus 4096 for binning: 2 x 2 binning gives 4096 + 512 + 2 = 4610, and decimation
    // by 4 horizontally and 2 vertically gives 512 + 4 = 516.
    const std::tuple<B, int32_t, std::string> cases[] = {
        {B(2, 2, B::Binning), 4610, "Binning 2x"},
        {B(2, 2, B::Decimation), 514, "Decimation 2x"},
        {B(4, 2, B::Decimation), 516, "Decimation 2x Vertical 4x Horizontal"},
        {B(2, 1, B::Binning), 4096 + 256 + 2, "Binning 2x Horizontal"},
        {B(1, 4, B::Decimation), 4 * 256 + 1, "Decimation 4x Vertical"},
        {B(), 0, "Disabled"},
    };
    for (const auto& [mode, code, text] : cases) {
        EXPECT_EQ(mode.toCode(), code) << text;
        EXPECT_EQ(mode.toText(), text);
        EXPECT_EQ(B::fromCode(code).toCode(), code) << text;
    }
}

// The rate list is listed once per format: asked again it comes from the cache, and a new pixel format, size or
// binning, which the camera's rates depend on, lists it again.
TEST_F(DeviceTest, TheRateListIsListedAgainOnlyAfterTheFormatChanged)
{
    auto& c = openController();
    const auto listings = [&] { return countLog("info enumerate_framerates: ["); };
    (void)c.framerates();
    // Taken after the first request, so a listing made while the camera was opened does not
    // disturb the comparison.
    const size_t first = listings();
    (void)c.framerates();
    EXPECT_EQ(listings(), first) << "no change, no new listing";
    // Each change returns true once the controller reports the new value; asking for the rates
    // sooner could still meet the old format. The changes add up: binning is set on the 320 x 240
    // Mono8 image.
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"pixel format",
         [&] {
             c.setPixelformat("Mono8");
             return eventually([&] { return c.pixelFormat() == VYN_PIXELFORMAT_MONO8; });
         }},
        {"size",
         [&] {
             c.setResolution(320, 240);
             return eventually([&] { return c.width() == 320 && c.height() == 240; });
         }},
        {"binning",
         [&] {
             c.setBinningSkippingValue("Binning 2x");
             return eventually([&] { return c.currentBinningSkippingText() == "Binning 2x"; });
         }},
    };
    for (const auto& [name, change] : changes) {
        // Counted before the change, so a listing that the change itself sets off counts too;
        // hence "more than before" and not exactly one more.
        const size_t before = listings();
        ASSERT_TRUE(change()) << name;
        (void)c.framerates();
        EXPECT_GT(listings(), before) << name;
    }
}
