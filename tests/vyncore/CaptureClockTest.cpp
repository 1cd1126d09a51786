#include "aravis/CaptureClock.h"

#include <gtest/gtest.h>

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
