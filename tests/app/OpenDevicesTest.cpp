/*
 * Checks how the list of open cameras keeps its order and its selection. The fixture opens two
 * fake devices with the details of the configured cameras and keeps the same pointers in a vector
 * of its own. names() turns a list of devices into letters by their place in that vector, so the
 * tests compare orders as short strings such as "BA". The cases cover reordering, removal,
 * selection and taking all cameras out.
 */
#include "FakeDevice.h"
#include "PluginFixture.h"

#include "app/OpenDevices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using app::OpenDevices;

// The two listed cameras A and B over scripted devices; the factory is only asked about availability.
class OpenDeviceList : public TwoCameras {
protected:
    void SetUp() override
    {
        TwoCameras::SetUp();
        if (HasFatalFailure())
            return;
        for (const auto& info : {first, second}) {
            auto d = std::make_shared<FakeDevice>();
            d->info = info;
            cameras.push_back(d);
            list.add(d);
        }
    }
    // The cameras' names in the list's order, "A" for the first camera made.
    std::string names(const std::vector<OpenDevices::DevicePtr>& devices) const
    {
        std::string text;
        // Devices are compared by pointer: the first in cameras gives 'A' + 0, the second 'A' + 1.
        // A pointer that is not in cameras would come out as 'C'.
        for (const auto& d : devices)
            text += static_cast<char>('A' + (std::find(cameras.begin(), cameras.end(), d) - cameras.begin()));
        return text;
    }

    std::vector<OpenDevices::DevicePtr> cameras;
    OpenDevices list{std::make_shared<FakeFactory>()};
};

TEST_F(OpenDeviceList, ReorderingFollowsTheGivenOrderAndHandsBackTheCamerasLeftOut)
{
    // Left as constructed, it matches no open camera, so reorder has to pass over it.
    const vyn::DeviceInfo unknown;
    struct Case {
        std::string order; // letters of cameras; '?' a camera that is not open
        std::string listed;
        std::string dropped;
    };
    // "BB" lists B once and hands back A, which was not named. "BABA" takes each camera at its
    // first mention and gives "BA". An empty order closes nothing by itself but leaves both out,
    // so both come back.
    for (const Case& c :
         std::vector<Case>{{"BA", "BA", ""}, {"BB", "B", "A"}, {"?A?", "A", "B"}, {"", "", "AB"}, {"BABA", "BA", ""}}) {
        // Each case needs a list of its own, because reorder drops cameras from it.
        OpenDevices reordered{std::make_shared<FakeFactory>()};
        for (const auto& d : cameras)
            reordered.add(d);
        std::vector<vyn::DeviceInfo> order;
        for (char letter : c.order)
            order.push_back(letter == '?' ? unknown : cameras[letter - 'A']->deviceInfo());
        const auto dropped = reordered.reorder(order);
        EXPECT_EQ(names(reordered.all()), c.listed) << c.order;
        EXPECT_EQ(names(dropped), c.dropped) << c.order;
    }
}

TEST_F(OpenDeviceList, OnlyRemovingTheSelectedCameraClearsTheSelection)
{
    list.select(cameras[1]);
    // The result tells whether the selection was lost, not whether a camera was removed: A goes
    // here, but B stays selected.
    EXPECT_FALSE(list.remove(cameras[0]));
    EXPECT_EQ(list.selected(), cameras[1]);
    EXPECT_TRUE(list.remove(cameras[1]));
    EXPECT_EQ(list.selected(), nullptr);
    EXPECT_EQ(names(list.all()), "");
    list.add(cameras[1]);
    EXPECT_TRUE(list.isOpen(cameras[1]->deviceName()));
    EXPECT_FALSE(list.isOpen(cameras[0]->deviceName()));

    // Selected again so that takeAll has a selection to clear.
    list.select(cameras[1]);
    EXPECT_EQ(names(list.takeAll()), "B");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.selected(), nullptr) << "nothing stays selected that is no longer listed";
}

} // namespace
