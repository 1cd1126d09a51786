/*
 * Reads, writes and watches the features of an opened virtual camera through its property map and
 * the typed wrappers. A lookup yields a wrapper, which is empty if the lookup failed, and several
 * wrappers can refer to the same feature, so the tests often write through one and read through
 * another. Calls given an Error object leave the reason for a failure there, and the tests check
 * it together with the returned value. Two tests close the device midway to see how wrappers found
 * earlier behave.
 */
#include "VirtualCameras.h"
#include "Waiter.h"

#include "vyn/PropertyMap.h"
#include "vyn/VYNException.h"

#include <thread>

using namespace std::chrono_literals;

class PropertyTest : public OpenedCameraTest {
protected:
    void SetUp() override
    {
        OpenedCameraTest::SetUp();
        // If the camera could not be opened, `grabber` is null and the map stays empty.
        if (grabber)
            map = grabber->devicePropertyMap();
    }
    void TearDown() override
    {
        // Let go before the base fixture tears down, so that the test's map does not outlive the
        // opened camera.
        map = {};
        OpenedCameraTest::TearDown();
    }
    vyn::PropertyMap map;
};

TEST_F(PropertyTest, LookupsAndCastsFollowTheFeatureKind)
{
    vyn::PropInteger width = map.find(vyn::FeatureId::Width);
    ASSERT_FALSE(width.isEmpty());
    EXPECT_EQ(width.name(), "Width");
    EXPECT_EQ(width.type(), vyn::PropType::Integer);
    EXPECT_GT(width.getValue(), 0);

    vyn::Property exposure = map.find("ExposureTime");
    vyn::Error err;
    // ExposureTime is a float feature, so the integer cast fails with its own code; the float cast
    // then succeeds and clears the same error object.
    EXPECT_TRUE(exposure.castToInteger(err).isEmpty());
    EXPECT_EQ(err.code(), 103);
    EXPECT_EQ(err.message(), "Property is not of type Integer");
    EXPECT_FALSE(exposure.castToFloat(err).isEmpty());
    EXPECT_FALSE(err.isError());

    // A typed lookup of another kind and a missing feature both give an empty wrapper and a recorded failure.
    EXPECT_TRUE(map.findBoolean("Width", err).isEmpty());
    EXPECT_TRUE(err.isError());
    EXPECT_TRUE(map.find("NoSuchFeature", err).isEmpty());
    EXPECT_TRUE(err.isError());
    EXPECT_THROW(map.find("NoSuchFeature"), vyn::VYNException);

    // A message longer than the first 256-byte read arrives whole, without its terminating zero.
    std::string longName(300, 'N');
    map.find(longName, err);
    EXPECT_NE(err.message().find(longName), std::string::npos);
    EXPECT_GT(err.message().size(), 300u);
    EXPECT_EQ(err.message().find('\0'), std::string::npos);

    // Copies of an empty wrapper are empty and harmless.
    vyn::Property empty;
    vyn::Property copy = empty;
    EXPECT_TRUE(copy.isEmpty());
}

TEST_F(PropertyTest, ValuesAreWrittenAndReadThroughEveryPath)
{
    vyn::PropInteger width = map.findInteger("Width");
    // One increment above the minimum lies on the feature's step grid and differs from the
    // minimum: a range from 16 in steps of 8 gives 24.
    int64_t wanted = width.minimum() + width.increment();
    ASSERT_TRUE(width.setValue(wanted));
    // The value goes in through the wrapper and out through the map, then the other way round, so
    // both paths must reach the same feature.
    EXPECT_EQ(map.getValueInt64(vyn::FeatureId::Width), wanted);
    ASSERT_TRUE(map.setValue(vyn::FeatureId::Width, width.maximum()));
    EXPECT_EQ(width.getValue(), width.maximum());

    vyn::Error err;
    EXPECT_FALSE(width.setValue(width.maximum() + 1, err));
    EXPECT_TRUE(err.isError());
    EXPECT_FALSE(err.message().empty());

    vyn::PropEnumeration trigger = map.find(vyn::FeatureId::TriggerMode);
    ASSERT_TRUE(trigger.setValue("On"));
    EXPECT_EQ(trigger.selectedEntryName(), "On");
    ASSERT_TRUE(map.setValue("TriggerMode", "Off"));
    EXPECT_EQ(map.getValueString("TriggerMode"), "Off");
    std::vector<vyn::PropEnumEntry> entries = trigger.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name(), "Off");
}

TEST_F(PropertyTest, TextsRoundTripUpToTheirMaximumLength)
{
    vyn::PropString userId = map.find(vyn::FeatureId::DeviceUserID);
    ASSERT_FALSE(userId.isEmpty());
    std::string longest(size_t(userId.maxLength()), 'u');
    // The cases are an empty text, one with braces that a format string would take for a
    // placeholder, and one of exactly the maximum length.
    for (const std::string& text : {std::string(), std::string("cam {1}"), longest}) {
        ASSERT_TRUE(userId.setValue(text));
        EXPECT_EQ(userId.getValue(), text);
        EXPECT_EQ(map.getValueString(vyn::FeatureId::DeviceUserID), text);
    }
    vyn::Error err;
    // One character too many is refused as a whole, not cut to fit, so the earlier text stays.
    EXPECT_FALSE(userId.setValue(longest + "x", err));
    EXPECT_TRUE(err.isError());
    EXPECT_EQ(userId.getValue(), longest);
}

TEST_F(PropertyTest, NotificationsArriveUntilRemovedThroughAnyWrapper)
{
    vyn::PropFloat gain = map.findFloat("Gain");
    Waiter first, second;
    std::string changedName;
    vyn::Property kept;
    // Both variables are written before hit(), so the test can read them once waitFor() has
    // returned.
    vyn::NotificationToken a = gain.eventAddNotification([&](vyn::Property& p) {
        changedName = p.name();
        kept = p; // the copy holds its own reference beyond the call
        first.hit();
    });
    vyn::NotificationToken b = gain.eventAddNotification([&](vyn::Property&) { second.hit(); });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);

    // Changed through a different wrapper from the one that registered: notifications belong to
    // the feature, not to the wrapper object.
    toggle(map.findFloat("Gain"));
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(changedName, "Gain");
    EXPECT_EQ(kept.name(), "Gain");

    // Removing one registration through a fresh lookup leaves the other one working.
    ASSERT_TRUE(map.find("Gain").eventRemoveNotification(a));
    // Later counts are compared with these, so it does not matter how many notifications the first
    // toggle caused.
    int firstCount = first.count();
    int secondCount = second.count();
    toggle(gain);
    ASSERT_TRUE(second.waitFor(secondCount + 1));
    // The second handler has run by now; the pause gives the removed one time to show up if it
    // were still registered.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(first.count(), firstCount);
    EXPECT_TRUE(gain.eventRemoveNotification(b));
}

TEST_F(PropertyTest, AThrowingHandlerIsLoggedAndTheLibraryGoesOn)
{
    vyn::PropFloat gain = map.findFloat("Gain");
    Waiter calls;
    // The braces in the text must reach the log unchanged. hit() comes before the throw, so the
    // calls are counted although each one fails.
    vyn::NotificationToken token = gain.eventAddNotification([&](vyn::Property&) {
        calls.hit();
        throw std::runtime_error("handler {} broke");
    });
    toggle(gain);
    ASSERT_TRUE(calls.waitFor(1));
    // A second call shows that the registration outlives the first exception.
    toggle(gain);
    ASSERT_TRUE(calls.waitFor(2));
    gain.eventRemoveNotification(token);
    EXPECT_GE(countLog("Property::notificationCallback() failed: handler {} broke"), 1u);
}

TEST_F(PropertyTest, StateRoundTripsThroughMemory)
{
    vyn::PropInteger width = map.findInteger("Width");
    int64_t original = width.getValue();
    std::vector<uint8_t> state;
    ASSERT_TRUE(map.serializeToMemory(state));
    EXPECT_FALSE(state.empty());
    // Moves to whichever end of the range differs from the original; if the value stayed the same,
    // the restore would pass without doing anything.
    width.setValue(original == width.minimum() ? width.maximum() : width.minimum());
    ASSERT_TRUE(map.deserializeFromMemory(state));
    EXPECT_EQ(width.getValue(), original);
}

TEST_F(PropertyTest, AFailedRegistrationHoldsNothingAndReturnsNull)
{
    // The library refuses a registration on an empty wrapper (a failed lookup).
    auto witness = std::make_shared<int>(0);
    vyn::Error err;
    // The handler's captured copy raises the witness count to 2 for as long as the handler exists,
    // so a registration that kept it would show in the count.
    EXPECT_EQ(vyn::PropFloat().eventAddNotification([witness](vyn::Property&) {}, err), nullptr);
    EXPECT_TRUE(err.isError());
    // The handler copy is gone: only the test still holds the witness.
    EXPECT_EQ(witness.use_count(), 1);

    // A feature of a closed device: its state went with the device, so the registration is refused too.
    vyn::PropInteger width = map.findInteger("Width");
    // The wrapper was found while the device was open, so it is not empty and the refusal must
    // have another cause than in the first case.
    ASSERT_TRUE(grabber->deviceClose());
    EXPECT_EQ(width.eventAddNotification([witness](vyn::Property&) {}, err), nullptr);
    EXPECT_TRUE(err.isError());
    EXPECT_EQ(witness.use_count(), 1);
}

TEST_F(PropertyTest, FailedReadsGiveNeutralValuesAndRecordWhy)
{
    vyn::PropBoolean reverse = map.findBoolean("ReverseX");
    vyn::PropInteger width = map.findInteger("Width");
    vyn::PropString userId = map.findString("DeviceUserID");
    vyn::PropCommand trigger = map.findCommand("TriggerSoftware");
    // Set to true so that the false read after closing must be the neutral value and not the
    // camera's last one.
    ASSERT_TRUE(reverse.setValue(true));
    ASSERT_TRUE(grabber->deviceClose()); // the handles stay, their reads now fail

    vyn::Error err;
    EXPECT_FALSE(reverse.getValue(err));
    EXPECT_TRUE(err.isError());
    // Cleared between reads, so that each isError() speaks for the read just before it.
    err.clear();
    EXPECT_EQ(width.getValue(err), 0);
    EXPECT_TRUE(err.isError());
    err.clear();
    EXPECT_EQ(userId.getValue(err), "");
    EXPECT_TRUE(err.isError());
    err.clear();
    // A failed query counts as done, so a loop that waits for the command to finish ends when the
    // device is gone.
    EXPECT_TRUE(trigger.isDone(err));
    EXPECT_TRUE(err.isError());
    EXPECT_THROW(width.getValue(), vyn::VYNException);
}
