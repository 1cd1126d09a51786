// The frame-rate meter on its own: where it starts and what a change of trigger mode does to it.
#include "device/FrameRateMeter.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
struct StartCase {
    const char* name;
    double nominal; // the camera's rate, -1 while unknown
    bool triggered;
    float expected;
};
} // namespace

TEST(FrameRateMeter, StartsAtTheCamerasRateInFreeRunAndFromNothingOtherwise)
{
    const StartCase cases[] = {
        {"free run, rate known", 25.0, false, 25.0f},
        {"free run, rate unknown", -1.0, false, 0.0f},
        {"triggered, rate known", 25.0, true, 0.0f},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<double> nominal{c.nominal};
        app::FrameRateMeter meter(nominal);
        meter.setTriggerMode(c.triggered);
        meter.reset();
        EXPECT_EQ(meter.measured(), c.expected);
        EXPECT_EQ(meter.lastSecondRate(), 0.0f);
        meter.update(); // no silence yet: nothing changes
        EXPECT_EQ(meter.measured(), c.expected);
    }
}

TEST(FrameRateMeter, FollowsTheCamerasRateAsItChangesAndStartsOverWhenTriggered)
{
    std::atomic<double> nominal{30.0};
    app::FrameRateMeter meter(nominal);
    meter.reset();
    EXPECT_EQ(meter.measured(), 30.0f);
    nominal = 15.0; // read at each reset, not kept from the construction
    meter.reset();
    EXPECT_EQ(meter.measured(), 15.0f);

    meter.triggerModeChanged(true);
    EXPECT_TRUE(meter.triggerMode());
    EXPECT_EQ(meter.measured(), 0.0f);
    meter.triggerModeChanged(false);
    EXPECT_FALSE(meter.triggerMode());
    EXPECT_EQ(meter.measured(), 15.0f);
}
