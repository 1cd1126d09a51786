#include "../vyn/VirtualCameras.h"
#include "../vyn/Waiter.h"

#include "device/VideoDeviceController.h"
#include "vyn/PropertyMap.h"

#include <thread>

class ControllerTest : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        if (HasFatalFailure())
            return;
        auto grabber = open();
        ASSERT_TRUE(grabber);
        controller = std::make_unique<app::VideoDeviceController>();
        controller->openDevice(grabber);
    }
    void TearDown() override
    {
        controller.reset();
        VirtualCameraTest::TearDown();
    }
    std::unique_ptr<app::VideoDeviceController> controller;
};

TEST_F(ControllerTest, RegistrationsAreKeptByNameAndRemovedTogether)
{
    // A missing feature gives no token and no log line.
    EXPECT_EQ(controller->addPropertyNotification("PolarizationVisualizationMode", [](vyn::Property&) {}), nullptr);
    EXPECT_EQ(countLog("Failed to register"), 0u);

    Waiter first, second;
    vyn::NotificationToken a = controller->addPropertyNotification("Width", [&](vyn::Property&) { first.hit(); });
    // A typed id of the same name lands in the same entry, replacing the token.
    vyn::NotificationToken b =
        controller->addPropertyNotification(vyn::FeatureId::Width, [&](vyn::Property&) { second.hit(); });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);

    vyn::PropInteger width = controller->grabber()->devicePropertyMap().findInteger("Width");
    toggle(width);
    ASSERT_TRUE(second.waitFor(1));
    ASSERT_TRUE(first.waitFor(1));

    // Only the stored (second) token is removed by the controller; the first registration stays the caller's.
    controller->unregisterPropertyEvents();
    int n = second.count();
    int before = first.count();
    toggle(width);
    ASSERT_TRUE(first.waitFor(before + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(second.count(), n);
    width.eventRemoveNotification(a);
}

// A refused registration is the caller's missing registration, not an exception: one error line, no token kept.
TEST_F(VirtualCameraTest, ARefusedRegistrationIsLoggedAndGivesNoToken)
{
    configure(R"({"devices":[{"model":"VC","serial":"1","unique_name":"VC 1","fail":"add_notification:Width"}]})");
    app::VideoDeviceController controller;
    controller.openDevice(open());
    EXPECT_EQ(controller.addPropertyNotification("Width", [](vyn::Property&) {}), nullptr);
    EXPECT_EQ(countLog("error Failed to register device notification: "), 1u);
    EXPECT_EQ(countLog("[Width]"), 1u);
    // The next feature is registered as usual.
    EXPECT_NE(controller.addPropertyNotification("Height", [](vyn::Property&) {}), nullptr);
}

TEST_F(ControllerTest, ControllerAnswersTheQueueSink)
{
    auto sink = vyn::QueueSink::create(*controller);
    ASSERT_TRUE(controller->grabber()->streamSetup(sink, nullptr, vyn::StreamSetupOption::AcquisitionStart));
    for (int i = 0; i < 100 && controller->grabber()->streamStatistics().counters[6] < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(controller->grabber()->streamStatistics().counters[6], 3u);
    controller->grabber()->streamStop();
    EXPECT_EQ(countLog("framesQueued"), 0u);
}

TEST_F(ControllerTest, PropertyModelIsBuiltOnceAndKept)
{
    auto groups = controller->properties();
    ASSERT_FALSE(groups.empty());
    auto again = controller->properties();
    ASSERT_EQ(again.size(), groups.size());
    EXPECT_EQ(again.front().lock(), groups.front().lock());
}

// Adopting a second device closes the first: its rows and registrations must not stand for the new one.
TEST_F(VirtualCameraTest, OpeningAnotherDeviceClosesTheFormerOne)
{
    configure(R"({"devices":[{"model":"VC","serial":"1","unique_name":"VC 1"},)"
              R"({"model":"VC","serial":"2","unique_name":"VC 2"}]})");
    app::VideoDeviceController controller;
    auto first = open("1");
    ASSERT_TRUE(first);
    controller.openDevice(first);
    auto rows = controller.properties();
    ASSERT_FALSE(rows.empty());
    ASSERT_NE(controller.addPropertyNotification("Width", [](vyn::Property&) {}), nullptr);

    controller.openDevice(open("2"));
    EXPECT_FALSE(first->isDeviceOpen());
    EXPECT_EQ(controller.grabber()->device().serial(), "2");
    auto again = controller.properties();
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again.front().lock(), rows.front().lock());
}
