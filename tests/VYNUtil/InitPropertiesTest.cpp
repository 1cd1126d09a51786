#include "ModelFixture.h"

#include "VYNUtil/InitProperties.h"
#include "VYNUtil/PlacementTables.h"
#include "VYNUtil/PropertyNames.h"
#include "VYNUtil/PropertyOnOffSwitch.h"
#include "VYNUtil/PropertyWhiteBalanceRange.h"

#include <algorithm>

using namespace VYNUtil;

namespace {

using Model = std::vector<std::shared_ptr<PropertyItem>>;

std::shared_ptr<PropertyItem> groupOf(const Model& model, const std::string& key)
{
    for (const auto& g : model)
        if (g->key() == key)
            return g;
    return nullptr;
}

std::vector<std::string> elementKeys(const PropertyItem& group)
{
    std::vector<std::string> keys;
    for (const auto& e : group.elements())
        keys.push_back(e.lock()->key());
    return keys;
}

std::shared_ptr<PropertyInterfaceBase> first(const std::shared_ptr<PropertyItem>& group, const std::string& key)
{
    auto element = group->find_element(key).lock();
    if (!element || element->interfaces().empty())
        return nullptr;
    return element->interfaces().front().lock();
}

// Groups, rows and the number of wrappers per row: what the panel would show.
std::vector<std::string> shapeOf(const Model& model)
{
    std::vector<std::string> shape;
    for (const auto& g : model)
        for (const auto& e : g->elements())
            shape.push_back(g->key() + "/" + e.lock()->key() + "#" + std::to_string(e.lock()->interfaces().size()));
    return shape;
}

std::vector<std::string> shapeOfCamera(const std::string& extra)
{
    EXPECT_TRUE(vyn_test_configure_virtual_devices(
        (R"({"devices":[{"model":"VC","serial":"1","unique_name":"VC 1","color":true)" + extra + "}]}").c_str()));
    vyn::Error err;
    auto devices = vyn::DeviceEnum::enumerateDevices(err);
    vyn::Grabber grabber;
    if (devices.empty() || !grabber.deviceOpen(devices.front()))
        return {};
    return shapeOf(init_properties(grabber));
}

} // namespace

TEST_F(ModelFixture, FeaturesLandInTheirGroupsAndRows)
{
    Model model = init_properties(*grabber);
    ASSERT_FALSE(model.empty());

    auto exposure = groupOf(model, names::Exposure);
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->display_name(), "Exposure");
    // ExposureAuto has "Off", "Once" and "Continuous": a switch row, then the one-push row right after it.
    std::vector<std::string> keys = elementKeys(*exposure);
    auto autoRow = std::find(keys.begin(), keys.end(), names::Auto);
    ASSERT_NE(autoRow, keys.end());
    ASSERT_NE(autoRow + 1, keys.end());
    EXPECT_EQ(*(autoRow + 1), names::OnePush);
    auto push = exposure->find_element(names::OnePush).lock();
    EXPECT_EQ(push->name(), "Push");
    EXPECT_EQ(push->display_name(), "One Push");
    EXPECT_EQ(push->interfaces().front().lock()->kind(), KindPush);
    EXPECT_EQ(push->find_interface(KindPush).lock(), push->interfaces().front().lock());
    EXPECT_TRUE(push->find_interface(KindSwitch).expired());
    EXPECT_TRUE(std::dynamic_pointer_cast<PropertyOnOffSwitch>(first(exposure, names::Auto)));
    // ExposureTime is shown in seconds.
    auto time = std::dynamic_pointer_cast<PropertyFloat>(first(exposure, names::Value));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->unit(), "Sec");

    auto trigger = groupOf(model, names::TriggerMode);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->display_name(), "IO");
    EXPECT_TRUE(first(trigger, names::SoftwareTrigger));

    // Skipped features have no row anywhere; unknown ones are logged as missing.
    for (const auto& g : model)
        for (const auto& e : g->elements())
            for (const char* skipped : {"Width", "PixelFormat", "AcquisitionFrameRate", "OffsetX"})
                EXPECT_NE(e.lock()->name(), skipped);
    EXPECT_EQ(countLog("Missing: Width"), 0u);
    EXPECT_EQ(countLog("info Missing: UserSetSelector"), 1u);

    // A category without a title of its own is titled after the device category of its first feature.
    auto focus = groupOf(model, names::Focus);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->display_name(), "FocusControl");
}

TEST_F(ModelFixture, OneWhiteBalanceRowPerBalanceRatioChannel)
{
    Model model = init_properties(*grabber);
    auto wb = groupOf(model, names::WhiteBalance);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->display_name(), "Color");
    vyn::PropEnumeration selector = map.findEnumeration("BalanceRatioSelector");
    std::vector<vyn::PropEnumEntry> channels = selector.entries();
    ASSERT_GE(channels.size(), 2u);
    std::string before = selector.selectedEntryName();

    std::vector<std::shared_ptr<PropertyWhiteBalanceRange>> rows;
    for (const auto& entry : channels) {
        auto row = std::dynamic_pointer_cast<PropertyWhiteBalanceRange>(first(wb, "WhiteBalance" + entry.name()));
        ASSERT_TRUE(row) << entry.name();
        EXPECT_EQ(wb->find_element("WhiteBalance" + entry.name()).lock()->name(), entry.name());
        rows.push_back(row);
    }

    // Each row reads its own channel and leaves the selector where it was.
    vyn::PropFloat ratio = map.findFloat("BalanceRatio");
    for (size_t i = 0; i < channels.size(); ++i) {
        selector.setValue(channels[i].name());
        ratio.setValue(ratio.minimum() + 0.25 * double(i + 1));
    }
    selector.setValue(before);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->update();
        EXPECT_NEAR(rows[i]->value(), ratio.minimum() + 0.25 * double(i + 1), 1e-9) << channels[i].name();
    }
    EXPECT_EQ(selector.selectedEntryName(), before);

    // Writing a channel leaves the selector where it was, too.
    rows.back()->set_value(ratio.minimum() + 0.1);
    EXPECT_EQ(selector.selectedEntryName(), before);
    selector.setValue(channels.back().name());
    EXPECT_NEAR(ratio.getValue(), ratio.minimum() + 0.1, 1e-9);
}

TEST_F(VirtualCameraTest, AFailedWhiteBalanceUpdateKeepsTheGroupFollowingTheDevice)
{
    // The selector refuses to switch channels: an update of a channel that is not selected fails half-way, after
    // the group's notifications were suspended.
    configure(R"({"devices":[{"model":"VC","serial":"1","unique_name":"VC 1","color":true,
                              "fail":"write:BalanceRatioSelector"}]})");
    auto grabber = open();
    ASSERT_TRUE(grabber);
    vyn::PropertyMap map = grabber->devicePropertyMap();
    Model model = init_properties(*grabber);
    auto wb = groupOf(model, names::WhiteBalance);
    ASSERT_TRUE(wb);
    vyn::PropEnumeration selector = map.findEnumeration("BalanceRatioSelector");
    std::string other;
    for (const auto& entry : selector.entries())
        if (entry.name() != selector.selectedEntryName())
            other = entry.name();
    auto row = first(wb, "WhiteBalance" + other);
    ASSERT_TRUE(row);
    row->update();
    EXPECT_GE(countLog("PropertyWhiteBalanceRange::update - "), 1u);

    auto balanceAuto = first(wb, names::Auto);
    ASSERT_TRUE(balanceAuto);
    Waiter changes;
    balanceAuto->set_change_callback([&](PropertyInterfaceBase*) { changes.hit(); });
    map.findEnumeration("BalanceWhiteAuto").setValue("Continuous");
    EXPECT_TRUE(changes.waitFor(1));
    balanceAuto->set_change_callback({});
    map.findEnumeration("BalanceWhiteAuto").setValue("Off");
}

// A broken camera description that lists a category inside its own sub-category must not send the walk round
// for ever; the loop adds nothing to the panel.
TEST_F(VirtualCameraTest, ACategoryLoopIsWalkedOnce)
{
    std::vector<std::string> plain = shapeOfCamera("");
    size_t plainMissing = countLog("Missing: DeviceUserID");
    std::vector<std::string> cyclic = shapeOfCamera(R"(,"cyclic_category":true)");
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(cyclic, plain);
    // The one feature inside the loop is met once more, not once per round.
    EXPECT_EQ(countLog("Missing: DeviceUserID"), 2 * plainMissing + 1);
}

// One feature that refuses its change notification costs only its own wrapper: the rest of the panel is built.
TEST_F(VirtualCameraTest, AFeatureRefusingNotificationsCostsOnlyItsOwnWrapper)
{
    std::vector<std::string> plain = shapeOfCamera("");
    std::vector<std::string> refused = shapeOfCamera(R"(,"fail":"add_notification:ExposureTime")");
    ASSERT_FALSE(plain.empty());
    std::vector<std::string> expected = plain;
    auto row = std::find(expected.begin(), expected.end(), names::Exposure + "/" + names::Value + "#1");
    ASSERT_NE(row, expected.end());
    *row = names::Exposure + "/" + names::Value + "#0";
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(countLog("[ExposureTime]"), 1u);
}

TEST_F(VirtualCameraTest, NoDeviceMapGivesAnEmptyModelSilently)
{
    vyn::Grabber closed;
    EXPECT_TRUE(init_properties(closed).empty());
    EXPECT_EQ(countLog("error"), 0u);
}
