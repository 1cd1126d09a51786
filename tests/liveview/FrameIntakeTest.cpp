#include "FakeLiveView.h"

#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"
#include "support/LogCapture.h"
#include "vyn/ImageBuffer.h"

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

TEST(DisplayThrottleTest, DropsFramesSoonAfterTheLastShownAndCountsThem)
{
    DisplayThrottle t;
    const int64_t ms = 1'000'000, us = 1000;
    const int64_t t0 = 5000 * ms;
    EXPECT_TRUE(t.allowFrame(1000, 1, t0));
    EXPECT_FALSE(t.allowFrame(1000, 1, t0 + 10 * ms));
    EXPECT_EQ(t.droppedCount, 1);
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 16'666 * us)) << "exactly one interval after the last shown";
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 33'300 * us)) << "a 60 Hz camera's frame, 32 us early";
    EXPECT_EQ(t.shownCount, 3);
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 500 * ms)) << "after a pause";
    EXPECT_FALSE(t.allowFrame(1000, 1, t0 + 505 * ms)) << "a pause buys no burst";
    EXPECT_TRUE(t.allowFrame(1000, 1, t0 + 516 * ms)) << "0.67 ms early";
    EXPECT_FALSE(t.allowFrame(1000, 1, t0 + 517 * ms));
    EXPECT_EQ(t.shownCount, 5);
    EXPECT_EQ(t.droppedCount, 3);
}

namespace {

// Arrival times of one feed, in nanoseconds, rising.
using Arrivals = std::vector<int64_t>;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t k60HzNs = 16'666'667;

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
            out.push_back(start + k * kMs);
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

// A 60 Hz camera for a second, then three times: nothing for pauseNs, then frames burstPeriodNs apart (each moved
// by up to jitterNs either way) for a second.
Arrivals pauseThenBurst(int64_t pauseNs, int64_t burstPeriodNs, int64_t jitterNs, std::mt19937& rng)
{
    Arrivals out = feed(k60HzNs, 60, [](int) { return 0; });
    std::uniform_int_distribution<int64_t> jitter(-jitterNs, jitterNs);
    for (int round = 0; round < 3; ++round) {
        const int64_t start = out.back() + pauseNs;
        for (int64_t at = 0; at < 1'000'000'000; at += burstPeriodNs)
            out.push_back(std::max(out.back(), start + at + (jitterNs ? jitter(rng) : 0)));
    }
    return out;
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

// Feeds faster than, at and around the display interval, with frames late, early, in bursts, after pauses or
// exact: every frame that comes a full interval after the last shown one is shown, none that comes within 3/5 of
// an interval of it (10 ms at 60 per second), and no second ever shows more than frames one interval apart would
// fill.
TEST(DisplayThrottleTest, EveryOnTimeFrameIsShownAndNoSecondHoldsMoreThanItsCount)
{
    std::mt19937 rng(11);
    auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    struct Case {
        std::string name;
        int64_t intervalUs; // 0: the one-device interval, 16666 us
        Arrivals arrivals;
        double minShownShare; // of all frames
    };
    std::vector<Case> cases = {
        {"60 Hz exact", 0, feed(k60HzNs, 600, [](int) { return 0; }), 1.0},
        {"59.8 Hz jittered", 0, feed(16'722'408, 600, [&](int) { return uniform(-4 * kMs, 4 * kMs); }), 0.95},
        {"30 Hz jittered", 0, feed(33'333'333, 300, [&](int) { return uniform(-3 * kMs, 3 * kMs); }), 1.0},
        {"120 Hz stalling 20 ms every 10 frames", 0, stalled(k60HzNs / 2, 360, 10, 20 * kMs), 0.4},
        {"100 Hz stalling 20 ms every 30 frames", 0, stalled(10 * kMs, 300, 30, 20 * kMs), 0.4},
        {"120 Hz, every other frame late", 0, feed(k60HzNs / 2, 1200, [&](int i) { return i % 2 ? 9 * kMs : 0; }), 0.3},
        {"bursts of five every 80 ms", 0, bursts(80 * kMs, 120, 5), 0.2},
        {"1000 Hz jittered", 0, feed(kMs, 6000, [&](int) { return uniform(0, kMs); }), 0},
        {"pauses and bursts", 0, feed(5 * kMs, 2000, [&](int i) { return (i / 40) % 2 ? 0 : 150 * kMs; }), 0},
        // Intervals that leave most of an interval over at the end of a second.
        {"16.7 ms interval, 120 Hz late", 16'700, feed(k60HzNs / 2, 1200, [&](int i) { return i % 2 ? 9 * kMs : 0; }),
         0},
        {"30.3 ms interval, 1000 Hz", 30'300, feed(kMs, 6000, [&](int) { return uniform(0, kMs); }), 0},
        {"30.3 ms interval, exact", 30'300, feed(30'300'000, 300, [](int) { return 0; }), 1.0},
    };
    // After a pause the first frame is on time at once; the burst that follows must neither pass too soon, nor
    // crowd out a later on-time frame, nor fill a second beyond its count.
    struct Burst {
        const char* name;
        int64_t periodNs, jitterNs;
    };
    const Burst shapes[] = {{"1000 Hz", kMs, 0},
                            {"120 Hz", k60HzNs / 2, 0},
                            {"one interval apart", 16'666'000, 0},
                            {"60 Hz jittered", k60HzNs, 4 * kMs},
                            {"40 Hz jittered", 25 * kMs, 6 * kMs}};
    for (const int64_t pauseMs : {20, 33, 50, 100, 250, 1000, 2500})
        for (const Burst& b : shapes)
            cases.push_back({"pause of " + std::to_string(pauseMs) + " ms, then " + b.name, 0,
                             pauseThenBurst(pauseMs * kMs, b.periodNs, b.jitterNs, rng), 0});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayThrottle t;
        t.interval = c.intervalUs;
        const int64_t intervalNs = (c.intervalUs ? c.intervalUs : 16666) * 1000;
        Arrivals shown;
        int early = 0, missed = 0;
        for (int64_t at : c.arrivals) {
            const bool onTime = shown.empty() || at - shown.back() >= intervalNs;
            const bool tooSoon = !shown.empty() && at - shown.back() <= intervalNs * 3 / 5;
            if (t.allowFrame(1920 * 1080, 1, at)) {
                early += tooSoon;
                shown.push_back(at);
            } else {
                missed += onTime;
            }
        }
        EXPECT_EQ(early, 0) << "frames shown within 3/5 of an interval of the last";
        EXPECT_EQ(missed, 0) << "on-time frames dropped";
        EXPECT_LE(busiestSecond(shown), exactFramesPerSecond(intervalNs));
        EXPECT_GE(double(shown.size()), c.minShownShare * double(c.arrivals.size()));
        EXPECT_EQ(t.shownCount, int64_t(shown.size()));
        EXPECT_EQ(t.shownCount + t.droppedCount, int64_t(c.arrivals.size()));
    }
}

// Cameras below, at and above the display rate, each frame moved by up to the jitter either way: a camera up to
// the display rate is shown at its own rate, every frame of it while the jitter stays within a millisecond, and a
// faster one at the display rate, evenly.
TEST(DisplayThrottleTest, JitteredCamerasAreShownAtTheirOwnRateUpToTheDisplayRate)
{
    std::mt19937 rng(43);
    for (const double fps : {1.0, 50.0, 59.94, 60.0, 61.0, 120.0}) {
        for (const double jitterMs : {0.01, 0.1, 1.0, 4.0}) {
            SCOPED_TRACE(std::to_string(fps) + " fps, jitter " + std::to_string(jitterMs) + " ms");
            const int64_t jitterNs = int64_t(jitterMs * 1e6);
            const int frames = fps < 5 ? 30 : int(fps * 60);
            std::uniform_int_distribution<int64_t> jitter(-jitterNs, jitterNs);
            const Arrivals arrivals = feed(int64_t(1e9 / fps), frames, [&](int) { return jitter(rng); });
            DisplayThrottle t;
            Arrivals shown;
            for (int64_t at : arrivals) {
                if (t.allowFrame(1920 * 1080, 1, at))
                    shown.push_back(at);
            }
            const double rate = double(shown.size()) * fps / double(frames);
            int64_t longestGap = 0;
            for (size_t i = 1; i < shown.size(); ++i)
                longestGap = std::max(longestGap, shown[i] - shown[i - 1]);
            EXPECT_LE(busiestSecond(shown), 61);
            if (fps <= 50 || (fps <= 60 && jitterMs <= 1)) {
                EXPECT_EQ(shown.size(), arrivals.size()) << "frames dropped";
            } else if (fps <= 60) {
                EXPECT_GE(rate, 58.0);
            } else {
                EXPECT_GE(rate, jitterMs <= 1 ? 59.0 : 58.0);
                EXPECT_LE(rate, 61.0);
            }
            if (fps != 61 && jitterMs <= 1) {
                EXPECT_LT(longestGap, std::max<int64_t>(25 * kMs, int64_t(1.5e9 / fps))) << "a hole in the picture";
            }
        }
    }
}

// More devices open, or a larger frame: the longer interval holds from the next frame, and the frames shown at
// the shorter one do not keep on-time frames of the longer one out.
TEST(DisplayThrottleTest, ALongerIntervalTakesOverWithoutAStall)
{
    DisplayThrottle t;
    const uint64_t large = 16666ull * 512; // 2 x 16666 us with 8 devices
    int64_t at = 9'000'000'000;
    for (int i = 0; i < 60; ++i, at += k60HzNs)
        ASSERT_TRUE(t.allowFrame(large, 1, at)) << i;
    int shown = 0;
    for (int i = 0; i < 60; ++i, at += k60HzNs)
        shown += t.allowFrame(large, 8, at);
    EXPECT_EQ(shown, 30) << "every second frame of the 60 Hz camera, from the first";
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

// The intake's own clock and throttle: a 60 Hz camera whose frames come up to a millisecond early or late is
// shown frame for frame, and a frame 10 ms after a shown one is still dropped.
TEST_F(IntakeFixture, AJitteredSixtyHertzCameraIsShownFrameForFrame)
{
    Frame a(orvix::MONO8, 8, 2, 8, 0), b(orvix::MONO8, 8, 2, 8, 50);
    arrive(a);
    paint();
    std::mt19937 rng(60);
    std::uniform_int_distribution<int64_t> jitter(-1'000'000, 1'000'000);
    const int64_t start = nowNs;
    for (int i = 1; i <= 120; ++i) {
        nowNs = start + i * k60HzNs + jitter(rng);
        controller->updateImage((i % 2 ? b : a).d, false);
        paint();
    }
    EXPECT_EQ(controller->uploadCount(), 121u);
    EXPECT_EQ(controller->throttle().droppedCount, 0);
    nowNs += 10'000'000;
    controller->updateImage(a.d, false);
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
    controller->frameClockNs = &vyn::steadyTimeNs;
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
