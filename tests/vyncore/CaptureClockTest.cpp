#include "aravis/CaptureClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using vyncore::CaptureClock;

// A camera's timestamps follow its own clock from the host time of the first timestamped frame: the arrival
// jitter of later frames does not move them, a frame is never placed after its arrival, a camera without timestamps gets arrival times, and a camera clock
// that starts over (reset, or a new stream) anchors afresh instead of going back in time.
TEST(CaptureClockTest, CameraTimestampsAreAnchoredToTheHostClock)
{
    struct Step {
        uint64_t deviceNs;
        int64_t arrivalNs, expectedNs;
        bool restartBefore = false;
    } steps[] = {
        {0, 5'000, 5'000},                         // no timestamp: the arrival time
        {1'000'000, 9'000'000, 9'000'000},         // the first timestamp anchors: offset 8 ms
        {1'100'000, 9'400'000, 9'100'000},         // late arrival: the camera's spacing holds
        {0, 9'500'000, 9'500'000},                 // a frame without one in between
        {1'200'000, 9'210'000, 9'200'000},         // still the first anchor
        {1'300'000, 9'250'000, 9'250'000},         // through faster than the first: never after its arrival,
        {1'400'000, 9'390'000, 9'350'000},         // and the camera's spacing from that frame on
        {50'000, 9'300'000, 9'300'000},            // the camera's clock went back: a new anchor
        {150'000, 9'450'000, 9'400'000},           //
        {7'000'000, 20'000'000, 20'000'000, true}, // a new stream anchors again
    };
    CaptureClock clock;
    for (const Step& s : steps) {
        if (s.restartBefore)
            clock.restart();
        EXPECT_EQ(clock.captureTime(s.deviceNs, s.arrivalNs), s.expectedNs) << "device " << s.deviceNs;
    }
}

// A camera clock slower than the host's: the frames' times follow the arrivals over an hour of 30 frames/s instead of
// falling behind them (half a thousandth slow: 1.8 s by the hour's end), they keep rising at about the camera's
// spacing, and a camera with a sound clock keeps its own times. A stream thread held up for seconds, every arrival
// late, moves the times by milliseconds only.
TEST(CaptureClockTest, ASlowCameraClockIsFollowedAndAHeldUpStreamBarelyMovesTheTimes)
{
    struct Case {
        const char* name;
        double cameraRate; // camera ns per host ns
        int64_t mostBehindNs, mostShiftNs;
    } cases[] = {{"sound clock", 1.0, 5'000'000, 0}, {"half a thousandth slow", 0.9995, 25'000'000, 20'000'000}};
    constexpr int64_t periodNs = 33'333'333;
    for (const Case& c : cases) {
        CaptureClock clock;
        int64_t previous = 0, mostBehind = 0, mostShift = 0;
        for (int64_t i = 0; i < 30 * 3600; ++i) {
            const int64_t hostNs = 1'000'000'000 + i * periodNs;
            const auto deviceNs = static_cast<uint64_t>(double(i * periodNs) * c.cameraRate) + 1;
            const int64_t arrival = hostNs + 1'000'000 + (i * 7919 % 13) * 300'000; // transport 1-4.6 ms
            const int64_t t = clock.captureTime(deviceNs, arrival);
            ASSERT_LE(t, arrival) << c.name << " frame " << i;
            if (i > 0) {
                ASSERT_GT(t, previous) << c.name << " frame " << i;
                mostShift = std::max(mostShift, t - previous - static_cast<int64_t>(periodNs * c.cameraRate) - 1);
            }
            mostBehind = std::max(mostBehind, arrival - t);
            previous = t;
        }
        EXPECT_LE(mostBehind, c.mostBehindNs) << c.name;
        EXPECT_LE(mostShift, c.mostShiftNs) << c.name;
    }

    // Held up from 5 s to 35 s, every frame arriving 2 s late, then the held frames come in a burst.
    CaptureClock held;
    int64_t arrival = 0;
    for (int64_t i = 0; i < 1800; ++i) {
        const int64_t hostNs = i * periodNs;
        arrival = i >= 150 && i < 1050 ? hostNs + 2'001'000'000 : std::max(arrival + 1'000'000, hostNs + 1'000'000);
        const int64_t t = held.captureTime(static_cast<uint64_t>(hostNs) + 1, arrival);
        EXPECT_LE(t - hostNs, 1'000'000 + 35'000'000) << "frame " << i;
    }
}
