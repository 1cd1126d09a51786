/*
 * Checks the wrappers that present camera features as ranges, switches, lists, texts and buttons,
 * each against the same feature reached directly through the map. Most tests build a wrapper with
 * wrap(), change one side and look at the other. Because a wrapper caches its value, the order of
 * device writes, update() and set_value() decides the outcome. Change callbacks are awaited
 * through a Waiter, not expected at once.
 */
#include "ModelFixture.h"

#include "VYNUtil/PropertyExposureImpl.h"
#include "VYNUtil/PropertyFloatImpl.h"
#include "VYNUtil/PropertyListImpl.h"
#include "VYNUtil/PropertyOnOffSwitch.h"
#include "VYNUtil/PropertyOnceButton.h"
#include "VYNUtil/PropertyPushImpl.h"
#include "VYNUtil/PropertyRangeImpl.h"
#include "VYNUtil/PropertyStringImpl.h"
#include "VYNUtil/PropertySwitchImpl.h"

#include <cmath>
#include <thread>

using namespace VYNUtil;

TEST_F(ModelFixture, RangeCachesTheFeatureAndWritesOnlyChanges)
{
    vyn::PropInteger width = map.findInteger("Width");
    auto range = wrap<PropertyRangeImpl>(width);
    EXPECT_EQ(range->kind(), KindRange);
    EXPECT_EQ(range->value(), width.getValue());
    EXPECT_EQ(range->min(), width.minimum());
    EXPECT_EQ(range->max(), width.maximum());
    EXPECT_EQ(range->increment(), width.increment());
    EXPECT_TRUE(range->valid_value_set().empty());

    // The cached value is not written again: change the device behind the wrapper, then "write" the cached value.
    int64_t cached = range->value();
    // One of the two limits is taken, so the value is valid and, as long as the limits differ, not
    // the cached one.
    int64_t other = cached == width.minimum() ? width.maximum() : width.minimum();
    width.setValue(other);
    range->set_value(cached);
    EXPECT_EQ(width.getValue(), other);

    // Now the cache holds the other value, so the same set_value() call counts as a change and
    // reaches the device.
    range->update();
    range->set_value(cached);
    EXPECT_EQ(width.getValue(), cached);
    EXPECT_EQ(range->value(), cached);

    // Out of range goes to the device unchanged; its refusal is logged, the cache stays, nothing is thrown.
    EXPECT_NO_THROW(range->set_value(width.maximum() + 1));
    EXPECT_EQ(range->value(), cached);
    EXPECT_GE(countLog("error "), 1u);
}

TEST_F(ModelFixture, RangeWithAValueSetReportsStepOneAndTheSet)
{
    vyn::PropInteger binning = map.findInteger("BinningHorizontal");
    ASSERT_EQ(binning.incrementMode(), vyn::PropIncrementMode::ValueSet);
    auto range = wrap<PropertyRangeImpl>(binning);
    // A value set has no fixed step, so an increment of 1 alone would mislead: 3 lies between 1
    // and 4 but is not in the set. Callers have to look at valid_value_set() as well.
    EXPECT_EQ(range->increment(), 1);
    EXPECT_EQ(range->valid_value_set(), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(binning.validValueSet(), range->valid_value_set());
}

TEST_F(ModelFixture, ExposureShowsSecondsForValueLimitsAndStep)
{
    vyn::PropFloat exposure = map.findFloat("ExposureTime");
    ASSERT_TRUE(exposure.setValue(10000.0));
    // The raw wrapper supplies the device's microseconds to compare with: 10000 there is 10000 /
    // 1e6 = 0.01 seconds here.
    auto seconds = wrap<PropertyExposureImpl>(exposure);
    auto raw = wrap<PropertyFloatImpl>(exposure);

    EXPECT_DOUBLE_EQ(seconds->value(), 0.01);
    EXPECT_DOUBLE_EQ(seconds->min(), raw->min() / 1e6);
    EXPECT_DOUBLE_EQ(seconds->max(), raw->max() / 1e6);
    EXPECT_DOUBLE_EQ(seconds->increment(), raw->increment() / 1e6);
    EXPECT_EQ(seconds->unit(), "Sec");
    EXPECT_EQ(seconds->representation(), 1);

    // 0.0100005 s is 10000.5 microseconds, half a microsecond away from the cached 10000.
    seconds->set_value(0.0100005); // within a microsecond: not written
    EXPECT_DOUBLE_EQ(exposure.getValue(), 10000.0);
    seconds->set_value(0.02);
    // Needs a tolerance, because the seconds are converted back in floating point.
    EXPECT_NEAR(exposure.getValue(), 20000.0, 1e-6);
    EXPECT_DOUBLE_EQ(seconds->value(), 0.02);
}

TEST_F(ModelFixture, FloatWithoutFixedStepUsesAHundredthOfTheRange)
{
    vyn::PropFloat gain = map.findFloat("Gain");
    auto f = wrap<PropertyFloatImpl>(gain);
    // Both branches are valid, depending on what the camera offers for Gain: its own step, or a
    // hundredth of the range, which for limits of 0 and 50 would be 0.5.
    if (gain.incrementMode() == vyn::PropIncrementMode::Increment)
        EXPECT_DOUBLE_EQ(f->increment(), gain.increment());
    else
        EXPECT_DOUBLE_EQ(f->increment(), (gain.maximum() - gain.minimum()) / 100);
    EXPECT_EQ(f->unit(), gain.unit());
}

TEST_F(ModelFixture, EnumerationsAsSwitchListAndOnceButton)
{
    vyn::PropEnumeration exposureAuto = map.findEnumeration("ExposureAuto");
    ASSERT_TRUE(exposureAuto.setValue("Off"));
    auto onOff = wrap<PropertyOnOffSwitch>(exposureAuto);
    EXPECT_FALSE(onOff->value());
    onOff->set_value(true); // "Continuous" wins over "On"
    EXPECT_EQ(exposureAuto.selectedEntryName(), "Continuous");
    // Reads the entry back from the device: Continuous has to count as on, not just an entry named
    // On.
    onOff->update();
    EXPECT_TRUE(onOff->value());
    onOff->set_value(false);
    EXPECT_EQ(exposureAuto.selectedEntryName(), "Off");

    // Button and switch share one feature: a push on the button changes it, and the switch hears
    // of that through its own callback.
    auto once = wrap<PropertyOnceButton>(exposureAuto);
    Waiter changes;
    onOff->set_change_callback([&](PropertyInterfaceBase*) { changes.hit(); });
    once->push();
    EXPECT_TRUE(changes.waitFor(1));
    // The lambda refers to the local Waiter, while the element keeps the wrapper alive until
    // TearDown, so the callback must go before the test ends.
    onOff->set_change_callback({});

    vyn::PropEnumeration trigger = map.findEnumeration("TriggerMode");
    auto list = wrap<PropertyListImpl>(trigger);
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"Off", "On"}));
    list->set_value("On");
    EXPECT_EQ(trigger.selectedEntryName(), "On");
    list->set_value("Sometimes"); // no such entry: nothing written
    EXPECT_EQ(list->value(), "On");
    EXPECT_EQ(trigger.selectedEntryName(), "On");
    trigger.setValue("Off");
}

TEST_F(ModelFixture, SwitchStringAndCommand)
{
    vyn::PropString userId = map.findString("DeviceUserID");
    auto text = wrap<PropertyStringImpl>(userId);
    // The braces must come through as plain characters and not be taken for a format placeholder.
    text->set_value("bench {0} camera");
    EXPECT_EQ(userId.getValue(), "bench {0} camera");
    EXPECT_EQ(text->value(), "bench {0} camera");
    EXPECT_GT(text->max_length(), 0u);
    // Longer than the maximum: passed on unchanged; the device's refusal is logged and the cached text stays.
    std::string tooLong(size_t(text->max_length()) + 1, 'z');
    // Counted beforehand, so that an earlier error cannot pass for the one expected here.
    size_t errors = countLog("error ");
    text->set_value(tooLong);
    EXPECT_EQ(text->value(), "bench {0} camera");
    EXPECT_GE(countLog("error "), errors + 1);

    vyn::PropBoolean reverse = map.findBoolean("ReverseX");
    auto sw = wrap<PropertySwitchImpl>(reverse);
    bool before = sw->value();
    sw->set_value(!before);
    EXPECT_EQ(reverse.getValue(), !before);

    auto push = wrap<PropertyPushImpl>(map.findCommand("TriggerSoftware"));
    EXPECT_EQ(push->kind(), KindPush);
    EXPECT_NO_THROW(push->push());
}

TEST_F(ModelFixture, ChangeCallbackFollowsTheFeatureUntilCleared)
{
    vyn::PropFloat gain = map.findFloat("Gain");
    auto f = wrap<PropertyFloatImpl>(gain);
    f->register_notification(); // already registered: nothing more
    Waiter changes;
    PropertyInterfaceBase* seen = nullptr;
    f->set_change_callback([&](PropertyInterfaceBase* w) {
        seen = w;
        changes.hit();
    });
    toggle(gain);
    // The callback sets seen before it calls hit(), so seen is valid once the wait has succeeded.
    ASSERT_TRUE(changes.waitFor(1));
    EXPECT_EQ(seen, f.get());

    f->set_change_callback({});
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a call that copied the callback before may end
    // Taken after the pause, since a late call may still raise the count; from here on a toggle
    // must leave it unchanged.
    int n = changes.count();
    toggle(gain);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(changes.count(), n);

    f->unregister_notification();
    f->unregister_notification(); // nothing registered: no library call, no error
    EXPECT_EQ(f->full_name(), "Exposure/ExposureTime");
}

TEST_F(ModelFixture, AFailingRemovalInTheDestructorIsLoggedOnce)
{
    // A wrapper whose token the library does not know: its removal fails.
    struct StaleToken : PropertyFloatImpl {
        using PropertyFloatImpl::PropertyFloatImpl;
        // Replaces the token with the object's own address. The real registration is ended first,
        // because without its token nothing could end it later.
        void forget()
        {
            unregister_notification();
            notification_token = this;
        }
    };
    vyn::PropFloat gain = map.findFloat("Gain");
    {
        // Made without wrap(), so that the end of the block destroys it and the log can be counted
        // afterwards. With no parent, both names around the slash are empty.
        StaleToken wrapper(nullptr, gain);
        EXPECT_EQ(wrapper.full_name(), "/");
        wrapper.forget();
    }
    EXPECT_EQ(countLog("~PropertyInterface(): No such notification"), 1u);
    // The wrapper let its feature go: the feature is still usable through the test's own reference only.
    EXPECT_EQ(gain.name(), "Gain");
}
