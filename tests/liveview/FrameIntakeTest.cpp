#include "FakeLiveView.h"

#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

using app::DisplayThrottle;
using app::LiveViewController;

TEST(DisplayThrottleTest, IntervalFollowsFrameSizeAndDeviceCount)
{
    struct Case {
        uint64_t bytes;
        int32_t rate;
        int64_t interval;
    };
    const Case cases[] = {
        {1920 * 1080 * 4, 1, 16666},    // one device: 60 per second
        {16666ull * 512, 2, 16666},     // 2 devices: 8333 computed, the lower bound holds
        {16666ull * 512, 8, 2 * 16666}, // 8 devices: the shared budget lengthens the interval
        {100, 0, 16666},                // no rate set yet
        {100, -3, 16666},               // nonsense rate
        {5000000, 4096, 5000000},       // more devices than bytes per microsecond: one byte each
        {5000000, 2048, 5000000},
    };
    for (const auto& c : cases) {
        DisplayThrottle t;
        EXPECT_EQ(t.minimumInterval(c.bytes, c.rate), c.interval) << c.bytes << " bytes, rate " << c.rate;
    }
    DisplayThrottle fixed;
    fixed.interval = 1000;
    EXPECT_EQ(fixed.minimumInterval(1u << 30, 1), 1000) << "a set interval needs no lower bound";
}

TEST(DisplayThrottleTest, DropsFramesBeforeTheirDueTimeAndCountsThem)
{
    DisplayThrottle t;
    const int64_t ms = 1000000;
    const int64_t t0 = 5000 * ms;
    EXPECT_TRUE(t.allowFrame(1000, 1, t0));
    EXPECT_FALSE(t.allowFrame(1000, 1, t0 + 8 * ms)) << "more than half an interval before its due time";
    EXPECT_EQ(t.droppedCount, 1);
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 12 * ms)) << "a jitter early";
    EXPECT_EQ(t.shownCount, 2);
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 40 * ms)) << "a jitter late";
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 43 * ms)) << "due at 50 ms, by the schedule, not 40 + 16.7";
    EXPECT_FALSE(t.allowFrame(1000, 1, t0 + 55 * ms)) << "due at 66.7 ms";
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 500 * ms)) << "after a pause";
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 505 * ms)) << "the schedule moved to the late frame, less the allowance";
    EXPECT_FALSE(t.allowFrame(1000, 1, t0 + 510 * ms)) << "a pause buys no more than that";
    EXPECT_FALSE(t.allowFrame(1000, 1, t0 + 515 * ms));
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 518 * ms)) << "due at 525 ms";
}

// Cameras of several rates with their frames early and late by a jitter: a camera at the display rate keeps
// every frame, and no camera ever gets more than the display rate.
TEST(DisplayThrottleTest, ShowsACameraAtTheDisplayRateWholeAndBoundsFasterOnes)
{
    struct Case {
        double cameraFps;
        int64_t jitterUs;
        double minShownFps, maxShownFps;
    };
    const Case cases[] = {
        {60.0, 0, 59.9, 60.0},    {60.0, 3000, 59.5, 60.0},  {59.94, 3000, 59.4, 59.94},
        {30.0, 3000, 29.9, 30.0}, {120.0, 1500, 59.0, 60.0}, {1000.0, 200, 59.0, 60.0},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        DisplayThrottle t;
        std::uniform_int_distribution<int64_t> jitter(-c.jitterUs * 1000, c.jitterUs * 1000);
        const int64_t periodNs = int64_t(1e9 / c.cameraFps);
        const int frames = int(c.cameraFps * 20); // 20 seconds
        const int64_t t0 = 1000 * periodNs;
        for (int i = 0; i < frames; ++i)
            t.allowFrame(1920 * 1080, 1, t0 + i * periodNs + (c.jitterUs ? jitter(rng) : 0));
        const double shownFps = double(t.shownCount) / 20.0;
        EXPECT_GE(shownFps, c.minShownFps) << c.cameraFps << " fps camera, jitter " << c.jitterUs << " us";
        EXPECT_LE(shownFps, c.maxShownFps + 0.1) << c.cameraFps << " fps camera, jitter " << c.jitterUs << " us";
        EXPECT_EQ(t.shownCount + t.droppedCount, frames);
    }
}

namespace {

// Arrival times of one feed, in nanoseconds, rising.
using Arrivals = std::vector<int64_t>;

// A camera of the given period, each frame moved by offset(i).
Arrivals feed(int64_t periodNs, int frames, const std::function<int64_t(int)>& offset)
{
    Arrivals out;
    const int64_t t0 = 7'000'000'000;
    for (int i = 0; i < frames; ++i)
        out.push_back(t0 + i * periodNs + offset(i));
    std::sort(out.begin(), out.end());
    return out;
}

// Groups of size frames 1 ms apart, a group every periodNs.
Arrivals bursts(int64_t periodNs, int groups, int size)
{
    Arrivals out;
    for (int64_t start : feed(periodNs, groups, [](int) { return 0; }))
        for (int k = 0; k < size; ++k)
            out.push_back(start + k * 1'000'000);
    return out;
}

// A camera of the given period whose deliveries stall for stallNs at the start of every cycle of cycleFrames
// frames: the frames made meanwhile arrive together when the stall ends.
Arrivals stalled(int64_t periodNs, int frames, int cycleFrames, int64_t stallNs)
{
    const int64_t cycleNs = cycleFrames * periodNs;
    return feed(periodNs, frames, [=](int i) {
        const int64_t intoCycle = (i * periodNs) % cycleNs;
        return intoCycle < stallNs ? stallNs - intoCycle : 0;
    });
}

// The most frames shown in any one-second span, both ends included.
int64_t busiestSecond(const Arrivals& shown)
{
    int64_t most = 0;
    for (size_t i = 0, j = 0; i < shown.size(); ++i) {
        while (j < shown.size() && shown[j] <= shown[i] + 1'000'000'000)
            ++j;
        most = std::max<int64_t>(most, int64_t(j - i));
    }
    return most;
}

// Frames exactly one interval apart that a one-second span holds, counted out.
int64_t exactFramesPerSecond(int64_t intervalNs)
{
    int64_t n = 0;
    for (int64_t t = 0; t <= 1'000'000'000; t += intervalNs)
        ++n;
    return n;
}

} // namespace

// Feeds faster than, at and around the display interval, with frames late, early, in bursts or exact: no second
// ever shows more than frames one interval apart would fill, and a camera at the limit keeps its frames.
TEST(DisplayThrottleTest, NoSecondShowsMoreFramesThanFramesOneIntervalApart)
{
    const int64_t ms = 1'000'000;
    std::mt19937 rng(11);
    auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    struct Case {
        const char* name;
        int64_t intervalUs; // 0: the one-device interval, 16666 us
        Arrivals arrivals;
        double minShownShare; // of all frames: a throttle that drops too much fails too
    };
    const int64_t p60 = 16'666'667;
    const std::vector<Case> cases = {
        {"60 Hz exact", 0, feed(p60, 600, [](int) { return 0; }), 1.0},
        {"59.8 Hz jittered", 0, feed(16'722'408, 600, [&](int) { return uniform(-4 * ms, 4 * ms); }), 0.99},
        // A late frame moves the schedule, and the frame after it may pass at once: a feed that stalls again and
        // again must not collect one extra frame per stall.
        {"120 Hz stalling 20 ms every 10 frames", 0, stalled(p60 / 2, 360, 10, 20 * ms), 0.49},
        {"100 Hz stalling 20 ms every 30 frames", 0, stalled(10 * ms, 300, 30, 20 * ms), 0.59},
        {"120 Hz, every other frame late", 0, feed(p60 / 2, 1200, [&](int i) { return i % 2 ? 9 * ms : 0; }), 0.49},
        {"bursts of five every 80 ms", 0, bursts(80 * ms, 120, 5), 0},
        {"1000 Hz jittered", 0, feed(ms, 6000, [&](int) { return uniform(0, ms); }), 0},
        {"pauses and bursts", 0, feed(5 * ms, 2000, [&](int i) { return (i / 40) % 2 ? 0 : 150 * ms; }), 0},
        // Intervals that leave most of an interval over at the end of a second.
        {"16.7 ms interval, 120 Hz late", 16'700, feed(p60 / 2, 1200, [&](int i) { return i % 2 ? 9 * ms : 0; }), 0},
        {"30.3 ms interval, 1000 Hz", 30'300, feed(ms, 6000, [&](int) { return uniform(0, ms); }), 0},
        {"30.3 ms interval, exact", 30'300, feed(30'300'000, 300, [](int) { return 0; }), 1.0},
    };
    for (const auto& c : cases) {
        DisplayThrottle t;
        t.interval = c.intervalUs;
        const Arrivals& all = c.arrivals;
        Arrivals shown;
        for (int64_t at : all)
            if (t.allowFrame(1920 * 1080, 1, at))
                shown.push_back(at);
        const int64_t intervalNs = (c.intervalUs ? c.intervalUs : 16666) * 1000;
        EXPECT_LE(busiestSecond(shown), exactFramesPerSecond(intervalNs)) << c.name;
        EXPECT_GE(double(shown.size()), c.minShownShare * double(all.size())) << c.name;
        EXPECT_EQ(t.shownCount, int64_t(shown.size())) << c.name;
        EXPECT_EQ(t.shownCount + t.droppedCount, int64_t(all.size())) << c.name;
    }
}

TEST(FrameIntakeTest, BitsPerPixel)
{
    const std::pair<int, int> table[] = {{1, 24},  {2, 32},  {3, 64},  {4, 8},   {8, 8},   {9, 16},  {13, 16}, {14, 16},
                                         {15, 12}, {16, 12}, {17, 10}, {18, 12}, {27, 12}, {28, 10}, {31, 10}};
    for (auto [format, bits] : table)
        EXPECT_EQ(LiveViewController::bitsPerPixel(format), bits) << format;
    for (int bad : {0, 32, -1})
        EXPECT_THROW(LiveViewController::bitsPerPixel(bad), std::runtime_error) << bad;
}

namespace {

// A camera frame of w x h in a format, every byte numbered, rows stride bytes apart.
struct Frame {
    Frame(int format, uint32_t w, uint32_t h, uint32_t stride, uint8_t first = 0) : bytes(size_t(stride) * h)
    {
        std::iota(bytes.begin(), bytes.end(), first);
        d.format = format;
        d.width = w;
        d.height = h;
        d.stride = stride;
        d.data = bytes.data();
    }
    std::vector<uint8_t> bytes;
    kelpix::image_descriptor d;
};

class IntakeFixture : public ::testing::Test {
protected:
    IntakeFixture()
    {
        view = std::make_shared<lvtest::FakeLiveView>();
        controller = std::make_unique<LiveViewController>(view);
        controller->frameClockNs = [this] { return nowNs; };
        // Stand-ins for pixel buffer objects, so the intake works without an OpenGL context.
        controller->setGpuBufferFactory([this](int w, int h, int pitch, orvix::PixelFormat f) {
            ++gpuBuffers;
            return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
        });
    }
    // The frame arrives 20 ms after the previous one, so the throttle lets it through.
    void arrive(const Frame& f, bool force = false)
    {
        nowNs += 20'000'000;
        controller->updateImage(f.d, force);
    }
    // Pixels of the picture the view shows now.
    std::vector<uint8_t> shown()
    {
        auto frame = std::dynamic_pointer_cast<app::FullImageFrame>(controller->shownFrame());
        if (!frame)
            return {};
        return static_cast<lvtest::FakeLiveView::Image*>(frame->image().get())->pixels;
    }
    void paint() { view->paint(); }

    std::shared_ptr<lvtest::FakeLiveView> view;
    std::unique_ptr<LiveViewController> controller;
    int64_t nowNs = 1'000'000'000;
    int gpuBuffers = 0;
};

} // namespace

TEST_F(IntakeFixture, FirstFrameGoesDirectThenFramesGoThroughTheCollection)
{
    Frame a(orvix::RGB32, 4, 2, 16, 0), b(orvix::RGB32, 4, 2, 16, 100), c(orvix::RGB32, 4, 2, 16, 200);
    arrive(a);
    paint();
    EXPECT_EQ(controller->uploadCount(), 1u) << "the first frame is shown at once, from the direct buffer";
    EXPECT_EQ(shown(), a.bytes);
    EXPECT_EQ(gpuBuffers, 3) << "the pass that applied the format made the collection";
    paint();
    EXPECT_EQ(controller->uploadCount(), 1u) << "an unchanged direct buffer is not uploaded again";

    arrive(b);
    paint();
    EXPECT_EQ(controller->uploadCount(), 2u);
    EXPECT_EQ(shown(), b.bytes) << "the newest frame written, not the one before it";
    arrive(c);
    paint();
    EXPECT_EQ(shown(), c.bytes);
    paint();
    EXPECT_EQ(controller->uploadCount(), 3u) << "nothing new, nothing uploaded";

    // Inside the display interval: dropped.
    nowNs += 1'000'000;
    controller->updateImage(a.d, false);
    paint();
    EXPECT_EQ(shown(), c.bytes);
    EXPECT_EQ(controller->throttle().droppedCount, 1);
}

TEST_F(IntakeFixture, ForcedFramesAlwaysTakeTheDirectBufferUnthrottled)
{
    Frame a(orvix::MONO8, 8, 2, 8, 0), b(orvix::MONO8, 8, 2, 8, 50);
    arrive(a);
    paint();
    controller->updateImage(b.d, true);
    controller->updateImage(a.d, true);
    controller->updateImage(b.d, true);
    paint();
    EXPECT_EQ(shown(), b.bytes);
    EXPECT_EQ(controller->throttle().shownCount, 1) << "forced frames bypass the throttle and its counts";
    EXPECT_EQ(controller->throttle().droppedCount, 0);
    paint();
    EXPECT_EQ(controller->uploadCount(), 2u);
}

TEST_F(IntakeFixture, RowsAreCopiedTopDownWithTheBuffersPitch)
{
    Frame first(orvix::MONO8, 4, 3, 4);
    arrive(first);
    paint();
    // Same format and size, wider stride, stored bottom-up: the buffer keeps its pitch of 4.
    Frame wide(orvix::MONO8, 4, 3, 8);
    wide.d.bottom_up = true;
    arrive(wide);
    paint();
    const std::vector<uint8_t> expected = {16, 17, 18, 19, 8, 9, 10, 11, 0, 1, 2, 3};
    EXPECT_EQ(shown(), expected);
}

TEST_F(IntakeFixture, AFormatChangeRebuildsAndNoImageShowsTheBanner)
{
    Frame mono(orvix::MONO8, 4, 2, 4), colour(orvix::RGB24, 4, 2, 12);
    arrive(mono);
    paint();
    arrive(colour);
    paint();
    EXPECT_EQ(shown(), colour.bytes);
    EXPECT_EQ(controller->shownFrame()->format(), orvix::RGB24);

    kelpix::image_descriptor none{};
    controller->updateImage(none, false);
    EXPECT_TRUE(controller->noImage());
    paint();
    EXPECT_EQ(controller->messageText(L"InvalidImageType"), L"Unknown Pixel Format.");
    arrive(colour);
    paint();
    EXPECT_FALSE(controller->noImage());
    EXPECT_TRUE(controller->messageKeys().empty());
}

TEST_F(IntakeFixture, LargePicturesAreTiledFromMemoryBuffers)
{
    view = std::make_shared<lvtest::FakeLiveView>(800, 600, 4096);
    controller = std::make_unique<LiveViewController>(view);
    controller->setGpuBufferFactory([this](int w, int h, int pitch, orvix::PixelFormat f) {
        ++gpuBuffers;
        return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
    });
    Frame big(orvix::MONO8, 5000, 3000, 5000);
    controller->updateImage(big.d, false);
    paint();
    auto tiled = std::dynamic_pointer_cast<app::TiledImageFrame>(controller->shownFrame());
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->tilesAcross(), 5u);
    EXPECT_EQ(tiled->tilesDown(), 3u);
    EXPECT_EQ(tiled->tiles()[2][4]->size().x, 904);
    EXPECT_EQ(tiled->tiles()[2][4]->size().y, 952);
    // The bottom right tile reads up to the picture's last byte, never past it.
    EXPECT_EQ(static_cast<lvtest::FakeLiveView::Image*>(tiled->tiles()[2][4].get())->pixels.size(),
              951u * 5000u + 904u);
    EXPECT_EQ(gpuBuffers, 0) << "tiles are filled from memory buffers";
    // The tile at row 1, column 2 starts at picture pixel (2048, 1024).
    auto* tile = static_cast<lvtest::FakeLiveView::Image*>(tiled->tiles()[1][2].get());
    EXPECT_EQ(tile->pixels[0], uint8_t((1024 * 5000 + 2048) & 0xff));
    EXPECT_EQ(tile->offset().x, 2500.0f - 2048.0f);
    EXPECT_EQ(tile->offset().y, 1500.0f - 1024.0f);

    struct Case {
        float w, h;
        int format;
        bool tiled;
    };
    const Case cases[] = {{2048, 1536, 2, false}, {4096, 4096, 2, false}, {4097, 10, 2, true},  {5000, 10, 17, false},
                          {5000, 10, 23, true},   {5000, 10, 29, true},   {5000, 10, 15, false}};
    for (const auto& c : cases)
        EXPECT_EQ(LiveViewController::needsTiling(*view->graphicsObject, {c.w, c.h}, c.format), c.tiled)
            << c.w << "x" << c.h << " format " << c.format;
}

TEST_F(IntakeFixture, PackedTilesStartAtTheirBit)
{
    view = std::make_shared<lvtest::FakeLiveView>(800, 600, 1024);
    controller = std::make_unique<LiveViewController>(view);
    // 12-bit packed (GRBG12p): 2048 pixels make 3072 bytes a row.
    Frame packed(orvix::GRBG12P, 2048, 2, 3072);
    controller->updateImage(packed.d, false);
    paint();
    auto tiled = std::dynamic_pointer_cast<app::TiledImageFrame>(controller->shownFrame());
    ASSERT_TRUE(tiled);
    auto* second = static_cast<lvtest::FakeLiveView::Image*>(tiled->tiles()[0][1].get());
    EXPECT_EQ(second->pixels[0], uint8_t(1536 & 0xff)) << "column 1 starts 1024 x 1.5 bytes into the row";
    EXPECT_EQ(second->pixels.size(), 3072u + 1536u) << "the second row ends with the picture";
}

TEST_F(IntakeFixture, IntakeAndPaintOnTwoThreadsShowWholeFrames)
{
    // Alternating forced (direct) and throttled (collection) frames from a camera thread while the GUI thread
    // paints: every upload is one whole frame. Run under ThreadSanitizer for the data-race check.
    constexpr uint32_t w = 256, h = 64;
    std::vector<Frame> frames;
    for (int i = 0; i < 4; ++i) {
        frames.emplace_back(orvix::MONO8, w, h, w);
        std::fill(frames.back().bytes.begin(), frames.back().bytes.end(), uint8_t(10 + i));
    }
    controller->frameClockNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::atomic<bool> done{false};
    std::thread camera([&] {
        for (int n = 0; n < 3000; ++n)
            controller->updateImage(frames[size_t(n) % 4].d, n % 3 == 0);
        done = true;
    });
    bool torn = false;
    do {
        paint();
        for (auto& image : view->driver->images)
            for (uint8_t p : image->pixels)
                torn |= p != image->pixels[0];
    } while (!done);
    camera.join();
    paint();
    EXPECT_FALSE(torn);
    EXPECT_GT(controller->uploadCount(), 0u);
}
