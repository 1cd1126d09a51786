// Autofocus, polarization, the default user set and the device events of the virtual cameras.
#include "DeviceFixture.h"

#include "vyn/PropertyMap.h"

// Drives a VideoDeviceController against virtual cameras opened by the fixture and checks the
// outcome through the controller's getters or in the device's own property map. openController()
// without an argument gives the colour camera; "VM0001" names one that has polarization modes but
// no autofocus, and two tests open both to compare them. Effects that arrive through callbacks are
// awaited with eventually() and counted in atomics, because they may come from another thread. The
// last test needs no camera and feeds the events controller by hand.
TEST_F(DeviceTest, AutofocusSetsARegionAroundThePointAndRunsOnce)
{
    auto& c = openController();
    EXPECT_NE(c.transportLayerType(), 0); // the GenICam vocabulary
    EXPECT_TRUE(c.hasAutofocus());
    // The region is 32 x 32 around the point, so its left and top edges would be 10 - 16 = -6.
    c.startAutoFocus(10, 10);
    auto map = deviceMap();
    EXPECT_TRUE(map.findBoolean("AutoFocusROIEnable").getValue());
    EXPECT_EQ(map.getValueInt64("AutoFocusROILeft"), 0); // -6 lands on the minimum
    EXPECT_EQ(map.getValueInt64("AutoFocusROITop"), 0);
    EXPECT_EQ(map.getValueInt64("AutoFocusROIWidth"), 32);
    EXPECT_EQ(map.getValueInt64("AutoFocusROIHeight"), 32);
    EXPECT_EQ(map.findEnumeration("FocusAuto").selectedEntryName(), "Once");
    // Away from the border nothing is clamped: 300 - 16 = 284.
    c.startAutoFocus(300, 200);
    EXPECT_EQ(map.getValueInt64("AutoFocusROILeft"), 284);
    c.setAutoFocusROI(false);
    EXPECT_FALSE(map.findBoolean("AutoFocusROIEnable").getValue());

    auto& mono = openController("VM0001");
    EXPECT_FALSE(mono.hasAutofocus());
    // Without the feature the call is refused with a message naming it, not silently ignored.
    EXPECT_EQ(what([&] { mono.setAutoFocusROI(true); }),
              "Focus_Enable_Region_of_Interest / AutoFocusROIEnable is not available.");
}

TEST_F(DeviceTest, SetIntegerClampedFollowsTheIncrementGrid)
{
    auto& c = openController();
    auto offset = deviceMap().findInteger("OffsetX"); // increment 2 from 0
    // A narrower image leaves OffsetX room to move, and with auto centring off the camera does not
    // set the offset itself.
    deviceMap().setValue("Width", int64_t(320));
    deviceMap().setValue("OffsetAutoCenter", "Off");
    // 31 lies between the grid values 30 and 32; the lower one is taken, and the adjustment still
    // counts as success.
    EXPECT_TRUE(app::VideoDeviceController::setIntegerClamped(offset, 31));
    EXPECT_EQ(offset.getValue(), 30);
    EXPECT_TRUE(app::VideoDeviceController::setIntegerClamped(offset, 100000));
    EXPECT_EQ(offset.getValue(), offset.maximum());
    // A default-constructed property stands for no feature, which is answered with false.
    vyn::PropInteger none;
    EXPECT_FALSE(app::VideoDeviceController::setIntegerClamped(none, 1));
    (void)c;
}

TEST_F(DeviceTest, PolarizationModesOfAPolarizationCamera)
{
    auto& colour = openController();
    // A camera without polarization gives empty answers here, no exception.
    EXPECT_EQ(colour.polarizationMode(), "");
    EXPECT_TRUE(colour.polarizationModes().empty());

    auto& c = openController("VM0001");
    EXPECT_EQ(c.polarizationModes(),
              (std::vector<std::string>{"Intensity", "Angle of Linear Polarization", "Degree of Linear Polarization"}));
    EXPECT_EQ(c.polarizationMode(), "Intensity");
    std::atomic<int> changed{0};
    c.setCallback(&app::VideoDeviceController::polarizationChangedCallback,
                  [&](app::VideoDeviceController&) { ++changed; });
    c.setPolarizationMode("Degree of Linear Polarization");
    EXPECT_TRUE(eventually([&] { return changed == 1; }));
    EXPECT_EQ(c.polarizationMode(), "Degree of Linear Polarization");
    // An unknown mode is ignored: the call does not throw and the mode set before stays.
    c.setPolarizationMode("No such mode");
    EXPECT_EQ(c.polarizationMode(), "Degree of Linear Polarization");
}

TEST_F(DeviceTest, ResetToDefaultLoadsTheDefaultSetAndKeepsAPause)
{
    auto& c = openController();
    EXPECT_TRUE(c.resetAvailable());
    EXPECT_TRUE(c.hasLUT());
    EXPECT_TRUE(c.hasEventSelector());
    // Gives the reset something to undo: the width has to come back from 320 to 640.
    c.setResolution(320, 240);
    c.resetToDefault();
    EXPECT_TRUE(c.isRunning()); // started even though it was stopped before
    EXPECT_EQ(c.readWidth(), 640);
    ASSERT_TRUE(waitFrames(2));
    c.pause();
    c.resetToDefault();
    EXPECT_TRUE(c.isPaused());
    EXPECT_FALSE(c.grabber()->isAcquisitionActive());
    // Counted after the reset, so frames delivered before the pause do not matter; one arriving in
    // the next 100 ms would show that the reset had restarted the stream.
    const int before = frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames, before);
}

TEST_F(DeviceTest, DeviceEventsAreListedSwitchedAndReceivedAsLines)
{
    auto& c = openController();
    auto& events = c.events();
    const auto list = events.events();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "ExposureEnd");
    // The event's data category shares the prefix; it gives no value and so no text in the lines.
    EXPECT_EQ(list[0].features, (std::vector<std::string>{"EventExposureEndData", "EventExposureEnd",
                                                          "EventExposureEndTimestamp", "EventExposureEndFrameID"}));
    EXPECT_FALSE(list[0].enabled);
    // The selector is state on the device: listing leaves it on ExposureEnd, and switching
    // FrameStart on below leaves it on FrameStart.
    EXPECT_EQ(deviceMap().findEnumeration("EventSelector").selectedEntryName(), "ExposureEnd");

    std::atomic<int> lines{0};
    std::atomic<int> notificationChanges{0};
    events.addEventReceivedListener([&](app::IViewBase* view, const std::string&) {
        EXPECT_EQ(view, nullptr);
        ++lines;
    });
    events.addNotificationChangedListener([&](app::IViewBase*, const std::string& name, bool on) {
        if (name == "FrameStart" && on)
            ++notificationChanges;
    });
    events.setNotificationEnabled("FrameStart", true);
    EXPECT_EQ(deviceMap().findEnumeration("EventSelector").selectedEntryName(), "FrameStart");
    EXPECT_TRUE(eventually([&] { return notificationChanges >= 1; }));
    c.start();
    ASSERT_TRUE(eventually([&] { return lines >= 3; }));
    const auto received = events.receivedEvents();
    ASSERT_FALSE(received.empty());
    // rfind with position 0 can match at the start alone, so this is a test for the prefix.
    EXPECT_EQ(received[0].rfind("EventFrameStart -> Timestamp: ", 0), 0u) << received[0];
    EXPECT_NE(received[0].find(" FrameID: "), std::string::npos) << received[0];

    // A second binding keeps the lines and drops the listeners.
    c.stop();
    EXPECT_TRUE(events.reset(&c));
    // Read after the stop and the reset, so a later difference could come only from a listener
    // that survived the second binding.
    const int seen = lines;
    EXPECT_GE(events.receivedEvents().size(), received.size());
    c.start();
    // At least three lines more than in the earlier copy must be stored while the listener's count
    // stands still.
    EXPECT_TRUE(eventually([&] { return events.receivedEvents().size() > received.size() + 2; }));
    EXPECT_EQ(lines, seen);
    EXPECT_FALSE(events.reset(nullptr));
}

TEST(DeviceEvents, TheQueueKeepsTheLastThousandLines)
{
    app::VideoDeviceEventsController events;
    // One line more than the queue holds: "1" is dropped, and "2" to "1001" remain in order.
    for (int i = 1; i <= 1001; ++i)
        events.addReceivedEvent(std::to_string(i));
    const auto lines = events.receivedEvents();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "2");
    EXPECT_EQ(lines.back(), "1001");
}
