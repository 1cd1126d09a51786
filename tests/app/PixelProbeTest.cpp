/*
 * Checks the handover of a pixel's colour from the frame thread to the GUI thread. The GUI side
 * places the probe with moveTo, the frame side reads the device's pixel with sample, and
 * takeSample fetches the result on the GUI side. The first test goes through these steps in order,
 * the second runs both sides at once.
 */
#include "FakeDevice.h"

#include "app/PixelProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// FakeDevice's pixel at (x, y) has red x and green y.
TEST(PixelProbe, AFrameSampleIsHandedOverOnceAndOnlyAfterTheProbeWasPlaced)
{
    app::PixelProbe probe;
    FakeDevice device;
    orvix::Vec2<float> p;
    orvix::Color color;
    EXPECT_FALSE(probe.enabled()) << "frames take no lock before the pointer was over a view";
    EXPECT_FALSE(probe.takeSample(p, color));

    // The position comes back unrounded as 5.9, but the pixel read is the one it lies in: 5.9
    // gives column 5 and 3.2 gives row 3.
    probe.moveTo({5.9f, 3.2f});
    EXPECT_TRUE(probe.enabled());
    // Joining at once makes the order certain: both samples are complete before takeSample runs.
    std::thread([&] {
        probe.sample(device);
        probe.sample(device);
    }).join();
    ASSERT_TRUE(probe.takeSample(p, color));
    EXPECT_EQ(p.x, 5.9f);
    EXPECT_EQ(color.r, 5);
    EXPECT_EQ(color.g, 3);
    EXPECT_FALSE(probe.takeSample(p, color)) << "two frames between two ticks give one sample";
}

TEST(PixelProbe, SamplesOfTheFrameThreadMeetMovesAndTicksOfTheGuiThread)
{
    app::PixelProbe probe;
    FakeDevice device;
    probe.moveTo({0.0f, 2.0f});
    std::atomic<bool> done{false};
    std::thread frames([&] {
        while (!done.load())
            probe.sample(device);
    });
    orvix::Vec2<float> p;
    orvix::Color color;
    int taken = 0;
    // The loop goes on past 2000 rounds until a sample was taken. Otherwise a frame thread that
    // starts late would leave the checks inside unused.
    for (int i = 0; i < 2000 || taken == 0; ++i) {
        // x runs from 0 to 49 and y stays 2, so green must be 2 and red below 50 whichever move a
        // sample belongs to.
        probe.moveTo({static_cast<float>(i % 50), 2.0f});
        if (probe.takeSample(p, color)) {
            ++taken;
            EXPECT_EQ(color.g, 2);
            EXPECT_LT(color.r, 50) << "the colour was read at a position the GUI placed";
        }
    }
    // Must come before the join, which would otherwise wait for ever.
    done = true;
    frames.join();
}

} // namespace
