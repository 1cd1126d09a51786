/*
 * Checks how cameras are listed, identified and watched, with a JSON text standing in for the
 * attached devices. Each test that needs cameras calls configure() before it enumerates, so the
 * expected names, serials and order can be read off the JSON. The last test swaps the JSON while
 * an enumerator has a handler registered, and waits for that handler to be called.
 */
#include "VirtualCameras.h"
#include "Waiter.h"

#include "vyn/DeviceInterface.h"

using vyn::DeviceInfo;

namespace {
const char* threeCameras = R"({"devices":[
  {"model":"VC-1","serial":"1001","user_id":"left","unique_name":"VC-1 1001"},
  {"model":"VC-2","serial":"1002","user_id":"","unique_name":"VC-2 1002","color":true},
  {"model":"VC-3","serial":"1003","user_id":"right","unique_name":"VC-3 1003"}]})";
}

TEST_F(VirtualCameraTest, DevicesAreListedWithTheirIdentitiesInLibraryOrder)
{
    configure(threeCameras);
    vyn::Error err;
    std::vector<DeviceInfo> list = vyn::DeviceEnum::enumerateDevices(err);
    ASSERT_FALSE(err.isError()) << err.message();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].modelName(), "VC-1");
    EXPECT_EQ(list[0].serial(), "1001");
    EXPECT_EQ(list[0].userID(), "left");
    EXPECT_EQ(list[1].uniqueName(), "VC-2 1002");
    EXPECT_EQ(list[1].userID(), "");
    EXPECT_EQ(list[2].uniqueName(), "VC-3 1003");
    EXPECT_FALSE(list[0] == list[1]);

    // Goes from the device to its interface and back: the interface has to list an equal device,
    // and a separate enumerator has to list an equal interface.
    vyn::DeviceInterface itf = list[0].getInterface(err);
    ASSERT_FALSE(itf.isEmpty()) << err.message();
    EXPECT_FALSE(itf.displayName().empty());
    bool found = false;
    for (const DeviceInfo& d : itf.enumDevices())
        found = found || d == list[0];
    EXPECT_TRUE(found);

    vyn::DeviceEnum enumerator;
    bool listed = false;
    for (const vyn::DeviceInterface& i : enumerator.enumInterfaces())
        listed = listed || i == itf;
    EXPECT_TRUE(listed);
}

TEST_F(VirtualCameraTest, DeviceInfoCopiesShareTheDeviceAndMovesEmptyTheSource)
{
    configure(threeCameras);
    std::vector<DeviceInfo> list = devices();
    ASSERT_FALSE(list.empty());
    // Held on the heap so that the original can be destroyed at a chosen point; `copy` must still
    // answer once both the original and the list are gone.
    auto first = std::make_unique<DeviceInfo>(list[0]);
    DeviceInfo copy = *first;
    EXPECT_TRUE(copy == *first);
    first.reset();
    list.clear();
    EXPECT_EQ(copy.uniqueName(), "VC-1 1001");

    DeviceInfo moved = std::move(copy);
    // The moved-from object is read on purpose: a move has to leave it empty.
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(moved.serial(), "1001");

    // An empty object is a failed lookup: texts are empty, and a recording error says why.
    vyn::Error err;
    EXPECT_EQ(DeviceInfo().uniqueName(err), "");
    EXPECT_TRUE(err.isError());
}

TEST_F(VirtualCameraTest, EmptyDeviceListIsASuccess)
{
    configure(R"({"devices":[]})");
    vyn::Error err;
    // Without the stale code, isError() would be false even if a successful call left the object
    // untouched.
    err.set(9, "stale");
    EXPECT_TRUE(vyn::DeviceEnum::enumerateDevices(err).empty());
    EXPECT_FALSE(err.isError());
}

TEST_F(VirtualCameraTest, DeviceListChangesReachTheHandlerOnALibraryThread)
{
    configure(threeCameras);
    vyn::DeviceEnum enumerator;
    enumerator.enumDevices();
    Waiter changed;
    std::thread::id caller = std::this_thread::get_id(), handlerThread;
    // `handlerThread` is set before hit(), so it can be read once waitFor() has returned. The
    // throw comes last, so the wait succeeds and the exception's text must still turn up in the
    // log.
    ASSERT_NE(enumerator.eventAddDeviceListChanged([&](vyn::DeviceEnum& e) {
        handlerThread = std::this_thread::get_id();
        EXPECT_EQ(e.handle(), enumerator.handle());
        changed.hit();
        throw std::runtime_error("dialog gone");
    }),
              nullptr);
    // Let the library take note of the present list before it changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    configure(R"({"devices":[{"model":"VC-9","serial":"9","unique_name":"VC-9 9"}]})");
    ASSERT_TRUE(changed.waitFor(1, std::chrono::milliseconds(10000)));
    EXPECT_NE(handlerThread, caller);
    EXPECT_TRUE(waitForLog("DeviceEnum::deviceListChanged() failed: dialog gone"));
}
