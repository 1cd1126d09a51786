/*
 * Exercises device enumeration through the C interface against virtual devices set up from JSON.
 * The tests configure the devices, refresh an enumerator's list, take device handles from it by
 * index, and open them through grabbers or compare them with what the interface's property map
 * says. Handles obtained along the way are counted references that the tests give back. The last
 * two tests cover closing a device when no thread can be started, and change reports that must end
 * with the enumerator.
 */
#include "VyncoreTest.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
// Refreshes the list before reading it, so a configuration set just before the call is what gets
// returned. The caller owns a reference to each device and gives them back with unrefAll.
std::vector<VYN_DEVICE_INFO*> listDevices(VYN_DEVICE_ENUM* e)
{
    std::vector<VYN_DEVICE_INFO*> out;
    EXPECT_TRUE(vyn_devenum_update_device_list(e));
    for (int i = 0; i < vyn_devenum_get_device_count(e); ++i) {
        VYN_DEVICE_INFO* d = nullptr;
        EXPECT_TRUE(vyn_devenum_get_devinfo(e, i, &d));
        out.push_back(d);
    }
    return out;
}
// Empties the vector as well, so no released handle can be used through it afterwards.
void unrefAll(std::vector<VYN_DEVICE_INFO*>& v)
{
    for (auto* d : v)
        vyn_devinfo_unref(d);
    v.clear();
}
} // namespace

class DeviceEnumTest : public VyncoreTest {};

TEST_F(DeviceEnumTest, DefaultSetupOffersAColourAndAMonoCamera)
{
    ASSERT_TRUE(vyn_test_configure_virtual_devices(R"({"aravis":false,"devices":[{"color":true},{"color":false}]})"));
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    auto devices = listDevices(e);
    ASSERT_EQ(devices.size(), 2u);
    // Equality goes by unique name, so differing names here and the inequality below belong
    // together.
    EXPECT_STRNE(vyn_devinfo_get_unique_name(devices[0]), vyn_devinfo_get_unique_name(devices[1]));
    EXPECT_FALSE(vyn_devinfo_equals(devices[0], devices[1]));
    VYN_DEVICE_INTERFACE* itf = nullptr;
    ASSERT_TRUE(vyn_devinfo_get_devitf(devices[0], &itf));
    EXPECT_EQ(vyn_devitf_get_tl_type(itf), VYN_TLTYPE_VIRTUAL);
    EXPECT_STRNE(vyn_devitf_get_tl_name(itf), "");

    // The interface map describes the device its selector names.
    ASSERT_TRUE(vyn_devitf_update_device_list(itf));
    ASSERT_EQ(vyn_devitf_get_device_count(itf), 2);
    VYN_PROPERTY_MAP* map = nullptr;
    ASSERT_TRUE(vyn_devitf_get_property_map(itf, &map));
    // The selector counts from 0, like the enumerator's index: 1 stands for devices[1], whose
    // serial number is expected below.
    ASSERT_TRUE(vyn_propmap_set_value_int64(map, "DeviceSelector", 1));
    char serial[64];
    size_t len = sizeof serial;
    ASSERT_TRUE(vyn_propmap_get_value_string(map, "DeviceSerialNumber", serial, &len));
    EXPECT_STREQ(serial, vyn_devinfo_get_serial(devices[1]));
    // The length is passed by pointer and may have been changed by the call before, so it is set
    // back to the buffer's full size.
    len = sizeof serial;
    ASSERT_TRUE(vyn_propmap_get_value_string(map, "DeviceReachableStatus", serial, &len));
    EXPECT_STREQ(serial, "Reachable");
    // With two devices the selector takes 0 and 1, so 2 is refused.
    EXPECT_FALSE(vyn_propmap_set_value_int64(map, "DeviceSelector", 2));
    vyn_propmap_unref(map);

    VYN_DEVICE_INTERFACE* itf2 = nullptr;
    ASSERT_EQ(vyn_devenum_update_interface_list(e), true);
    ASSERT_GE(vyn_devenum_get_interface_count(e), 1);
    ASSERT_TRUE(vyn_devenum_get_devitf(e, 0, &itf2));
    // One handle came through a device and the other from the interface list, yet they must
    // compare as the same interface.
    EXPECT_TRUE(vyn_devitf_equals(itf, itf2));
    vyn_devitf_unref(itf2);
    vyn_devitf_unref(itf);
    unrefAll(devices);
    vyn_devenum_unref(e);
}

TEST_F(DeviceEnumTest, ConfiguredIdentitiesIncludingEmptyAndCollidingOnes)
{
    // An empty model and serial number are kept as configured, but the device still gets a unique
    // name. The twins differ in serial number alone.
    useVirtualDevices(R"([{"model":"","serial":"","color":false},
                          {"model":"Twin","serial":"1","unique_name":"same"},
                          {"model":"Twin","serial":"2","unique_name":"same"}])");
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    auto devices = listDevices(e);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_STREQ(vyn_devinfo_get_model_name(devices[0]), "");
    EXPECT_STRNE(vyn_devinfo_get_unique_name(devices[0]), "");
    // Devices are told apart by unique name only: the twins count as one device and open only once.
    EXPECT_TRUE(vyn_devinfo_equals(devices[1], devices[2]));
    VYN_GRABBER *g1 = nullptr, *g2 = nullptr;
    ASSERT_TRUE(vyn_grabber_create(&g1));
    ASSERT_TRUE(vyn_grabber_create(&g2));
    ASSERT_TRUE(vyn_grabber_device_open(g1, devices[1]));
    EXPECT_FALSE(vyn_grabber_device_open(g2, devices[2]));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_OPERATION);
    ASSERT_TRUE(vyn_grabber_device_close(g1));
    // Closing the first twin frees the shared name, so the second can now be opened.
    EXPECT_TRUE(vyn_grabber_device_open(g2, devices[2]));
    VYN_DEVICE_INFO* open = nullptr;
    ASSERT_TRUE(vyn_grabber_get_device(g2, &open));
    // Serial "2" shows that the grabber holds the twin it was given, not the first device of that
    // name.
    EXPECT_STREQ(vyn_devinfo_get_serial(open), "2");
    vyn_devinfo_unref(open);
    vyn_grabber_unref(g1);
    vyn_grabber_unref(g2); // closes the device with the grabber
    // Three devices have indices 0 to 2, so 3 is the first one out of range.
    EXPECT_FALSE(vyn_devenum_get_devinfo(e, 3, &open));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
    unrefAll(devices);
    vyn_devenum_unref(e);
}

namespace {
// The process's address space in bytes, as the kernel counts it against RLIMIT_AS.
rlim_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return rlim_t(std::stoull(line.substr(7))) * 1024;
    // Zero means the line was not found; the caller asserts against it before setting a limit from
    // it.
    return 0;
}
} // namespace

// A process out of threads (here: no room left for a thread's stack) still closes a device, which its next
// grabber then opens at once: the end of the connection runs on the closing thread instead.
TEST_F(DeviceEnumTest, ADeviceClosedWhenNoThreadCanStartOpensAgain)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime does not survive a full address space";
#endif
    useVirtualDevices(R"([{"model":"Cam A","serial":"A1"}])");
    OpenDevice first;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const rlim_t used = addressSpaceBytes();
    ASSERT_GT(used, 0u);
    // Room for the heap's small needs, none for a thread's 8 MiB stack.
    const rlimit tight{used + 2 * 1024 * 1024, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    bool threadStarted = true;
    try {
        // A probe: if a thread can start despite the limit, the situation under test has not come
        // about.
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        threadStarted = false;
    }
    // The close is attempted only if the probe failed. Its result is stored instead of asserted,
    // because reporting a failure needs memory and the limit is still in force.
    const bool closed = !threadStarted && vyn_grabber_device_close(first.grabber);
    const std::string closeError = lastMessage();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    if (threadStarted)
        GTEST_SKIP() << "threads still start within the limit";
    EXPECT_TRUE(closed) << closeError;
    EXPECT_FALSE(vyn_grabber_is_device_open(first.grabber));

    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    auto devices = listDevices(e);
    ASSERT_EQ(devices.size(), 1u);
    VYN_GRABBER* again = nullptr;
    ASSERT_TRUE(vyn_grabber_create(&again));
    const auto opening = std::chrono::steady_clock::now();
    EXPECT_TRUE(vyn_grabber_device_open(again, devices[0])) << lastMessage();
    // At once, not after a wait for a connection that never ends.
    EXPECT_LT(std::chrono::steady_clock::now() - opening, std::chrono::seconds(2));
    vyn_grabber_unref(again);
    unrefAll(devices);
    vyn_devenum_unref(e);
}

namespace {
// What the callbacks have seen, shared with the test through the context pointer. The members are
// atomic because the test reads them while a report may be running.
struct ListWatch {
    std::atomic<int> calls{0}, releases{0};
    std::atomic<VYN_DEVICE_ENUM*> seen{nullptr};
    static void changed(VYN_DEVICE_ENUM* e, void* ctx)
    {
        auto* w = static_cast<ListWatch*>(ctx);
        w->seen = e;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a slow handler
        // Counted after the sleep, so a handler still running when the unref returned would raise
        // the count late and be noticed.
        ++w->calls;
    }
    static void release(void* ctx) { ++static_cast<ListWatch*>(ctx)->releases; }
};
} // namespace

TEST_F(DeviceEnumTest, ListChangesAreReportedUntilTheEnumeratorsLastUnref)
{
    useVirtualDevices(R"([{"serial":"X1"}])");
    ListWatch watch;
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    ASSERT_TRUE(vyn_devenum_event_add_device_list_changed(e, ListWatch::changed, &watch, ListWatch::release));
    // Registering on an unchanged list must not produce a report by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(watch.calls, 0);
    useVirtualDevices(R"([{"serial":"X1"},{"serial":"X2"}])");
    // Waits up to 300 times 10 ms, three seconds, and goes on as soon as a report has been
    // counted.
    for (int i = 0; i < 300 && watch.calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(watch.calls, 1);
    EXPECT_EQ(watch.seen.load(), e);

    // Unref while the next report may be running: nothing is called after it returns, release ran once.
    useVirtualDevices(R"([{"serial":"X3"}])");
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    vyn_devenum_unref(e);
    // Read after the unref has returned; the change made below must leave this count as it is.
    int after = watch.calls;
    EXPECT_EQ(watch.releases, 1);
    useVirtualDevices(R"([{"serial":"X4"}])");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(watch.calls, after);
}
