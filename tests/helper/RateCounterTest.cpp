/*
 * Checks the millisecond tick against the system clock, and the rate counter built on it. Tests
 * set the counter's start, count and rate directly, so a start in the past replaces sleeping.
 */
#include "helper/RateCounter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(TickMs, CountsWallClockMillisecondsSinceTheEpoch)
{
    // The live view and the GUI library compare these ticks with their own wall-clock ticks.
    using namespace std::chrono;
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto tick = helper::tickMs();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
}

TEST(RateCounter, KeepsCountingUntilASecondHasPassed)
{
    helper::RateCounter c{helper::tickMs() - 500, 17, 4.0f};
    EXPECT_FALSE(c.update());
    EXPECT_EQ(c.count, 17);
    EXPECT_EQ(c.rate, 4.0f);
}

TEST(RateCounter, StoresRateOverTheElapsedWindowAndRestarts)
{
    // 60 events in 2000 ms make 30 per second. The tolerance of 0.1 allows update to run about 6
    // ms late.
    helper::RateCounter c{helper::tickMs() - 2000, 60, 0.0f};
    const auto before = helper::tickMs();
    EXPECT_TRUE(c.update());
    EXPECT_NEAR(c.rate, 30.0f, 0.1f);
    EXPECT_EQ(c.count, 0);
    EXPECT_GE(c.startMs, before);
    // The event is counted although the new window is still open.
    EXPECT_FALSE(c.tick());
    EXPECT_EQ(c.count, 1);
}

} // namespace
