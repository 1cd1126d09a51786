// IP configuration of a GigE Vision camera: address texts of the interface map, the force-IP packet sent to a
// listener on loopback, and persistent settings that reach the camera together or not at all.
#include "GigETest.h"
#include "support/TestAdapters.h"

#include <fstream>

namespace {

// Interface map of the fake camera with the camera selected; released with the object.
struct GigEFixture {
    FakeGigECamera fake;
    VYN_DEVICE_ENUM* e = nullptr;
    VYN_DEVICE_INFO* info = nullptr;
    VYN_PROPERTY_MAP* itfMap = nullptr;

    bool start()
    {
        if (!fake.running() || !vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})") ||
            !vyn_devenum_create(&e))
            return false;
        info = waitForGigEDevice(e);
        VYN_DEVICE_INTERFACE* itf = nullptr;
        if (!info || !vyn_devinfo_get_devitf(info, &itf))
            return false;
        bool ok = vyn_devitf_update_device_list(itf) && vyn_devitf_get_property_map(itf, &itfMap) &&
                  vyn_propmap_set_value_int64(itfMap, "DeviceSelector", 0);
        vyn_devitf_unref(itf);
        return ok;
    }
    ~GigEFixture()
    {
        vyn_test_set_gvcp_destination(nullptr, 0);
        vyn_propmap_unref(itfMap);
        vyn_devinfo_unref(info);
        vyn_devenum_unref(e);
        vyn_test_configure_virtual_devices(nullptr);
    }
};

} // namespace

TEST_F(VyncoreTest, GigEInterfaceMapSendsForceIpAndKeepsAddressTextStrict)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    GigEFixture f;
    ASSERT_TRUE(f.start()) << lastMessage();

    EXPECT_EQ(valueText(f.itfMap, "GevDeviceIPAddress"), "127.0.0.1");
    EXPECT_EQ(valueText(f.itfMap, "GevDeviceMACAddress"), "00:00:00:00:00:00");

    // Text with a leading zero would mean octal to inet_aton: refused, not misread.
    for (const char* bad : {"010.1.1.1", "1.2.3", "256.1.1.1", "1.2.3.4 ", ""}) {
        EXPECT_FALSE(vyn_propmap_set_value_string(f.itfMap, "GevDeviceForceIPAddress", bad)) << bad;
        EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_VALUE_INVALID) << bad;
    }
    ASSERT_TRUE(vyn_propmap_set_value_string(f.itfMap, "GevDeviceForceIPAddress", "192.168.5.20"));
    ASSERT_TRUE(vyn_propmap_set_value_string(f.itfMap, "GevDeviceForceSubnetMask", "255.255.255.0"));
    ASSERT_TRUE(vyn_propmap_set_value_string(f.itfMap, "GevDeviceForceGateway", "192.168.5.1"));
    EXPECT_EQ(valueText(f.itfMap, "GevDeviceForceIPAddress"), "192.168.5.20");

    testsupport::UdpListener listener;
    ASSERT_NE(listener.port(), 0);
    EXPECT_FALSE(vyn_test_set_gvcp_destination("192.168.5.1", listener.port())); // loopback only
    ASSERT_TRUE(vyn_test_set_gvcp_destination("127.0.0.1", listener.port()));
    ASSERT_TRUE(vyn_propmap_execute_command(f.itfMap, "GevDeviceForceIP")) << lastMessage();
    std::vector<uint8_t> packet = listener.receive();
    ASSERT_EQ(packet.size(), 64u);
    const std::vector<uint8_t> header{0x42, 0x01, 0x00, 0x04, 0x00, 0x38};
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 6), header);
    EXPECT_NE(packet[6] << 8 | packet[7], 0); // request id
    std::vector<uint8_t> payload(packet.begin() + 8, packet.end());
    std::vector<uint8_t> expected(56, 0); // MAC 00:00:00:00:00:00 of the loopback camera
    const uint8_t ip[] = {192, 168, 5, 20}, mask[] = {255, 255, 255, 0}, gw[] = {192, 168, 5, 1};
    std::copy(ip, ip + 4, expected.begin() + 20);
    std::copy(mask, mask + 4, expected.begin() + 36);
    std::copy(gw, gw + 4, expected.begin() + 52);
    EXPECT_EQ(payload, expected);

    // Settings a camera cannot work with are refused before anything is sent.
    struct Case {
        const char *ip, *mask, *gateway, *reason;
    };
    for (const Case& c : {Case{"192.168.5.20", "255.0.255.0", "0.0.0.0", "not contiguous"},
                          Case{"192.168.5.0", "255.255.255.0", "0.0.0.0", "network address"},
                          Case{"192.168.5.255", "255.255.255.0", "0.0.0.0", "broadcast address"},
                          Case{"127.0.0.5", "255.0.0.0", "0.0.0.0", "loopback"},
                          Case{"224.0.0.5", "255.255.255.0", "0.0.0.0", "multicast"},
                          Case{"192.168.5.20", "255.255.255.0", "192.168.6.1", "outside the subnet"}}) {
        vyn_propmap_set_value_string(f.itfMap, "GevDeviceForceIPAddress", c.ip);
        vyn_propmap_set_value_string(f.itfMap, "GevDeviceForceSubnetMask", c.mask);
        vyn_propmap_set_value_string(f.itfMap, "GevDeviceForceGateway", c.gateway);
        EXPECT_FALSE(vyn_propmap_execute_command(f.itfMap, "GevDeviceForceIP")) << c.ip;
        EXPECT_NE(lastMessage().find(c.reason), std::string::npos) << lastMessage();
    }
    EXPECT_TRUE(listener.receive(std::chrono::milliseconds(200)).empty());
}

namespace {
// The driver map of the camera opened on a new grabber; both released with the object.
struct OpenedDriver {
    VYN_GRABBER* g = nullptr;
    VYN_PROPERTY_MAP* map = nullptr;
    // A camera process that has just started may miss the first requests on a busy machine: opening is retried.
    explicit OpenedDriver(VYN_DEVICE_INFO* info)
    {
        if (vyn_grabber_create(&g) && waitFor([&] { return vyn_grabber_device_open(g, info); }, 10000))
            vyn_grabber_driver_get_property_map(g, &map);
    }
    ~OpenedDriver()
    {
        vyn_propmap_unref(map);
        vyn_grabber_unref(g);
    }
};
} // namespace

TEST_F(VyncoreTest, PersistentIpSettingsReachTheCameraTogetherOnApply)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    GigEFixture f;
    ASSERT_TRUE(f.start()) << lastMessage();
    auto stage = [](VYN_PROPERTY_MAP* driver, const char* ip, const char* gateway) {
        return vyn_propmap_set_value_bool(driver, "GevDeviceIPConfigPersistentIPEnable", true) &&
               vyn_propmap_set_value_string(driver, "GevDeviceIPConfigPersistentIPAddress", ip) &&
               vyn_propmap_set_value_string(driver, "GevDeviceIPConfigPersistentSubnetMask", "255.255.255.0") &&
               vyn_propmap_set_value_string(driver, "GevDeviceIPConfigPersistentGateway", gateway);
    };
    std::string before;
    {
        // Staged values that are never applied do not reach the camera.
        OpenedDriver d(f.info);
        ASSERT_TRUE(d.map) << lastMessage();
        before = valueText(d.map, "GevDeviceIPConfigPersistentIPAddress");
        ASSERT_TRUE(stage(d.map, "192.168.7.9", "192.168.7.1")) << lastMessage();
        EXPECT_EQ(valueText(d.map, "GevDeviceIPConfigPersistentIPAddress"), "192.168.7.9");
    }
    {
        OpenedDriver d(f.info);
        ASSERT_TRUE(d.map) << lastMessage();
        EXPECT_EQ(valueText(d.map, "GevDeviceIPConfigPersistentIPAddress"), before);
        ASSERT_TRUE(stage(d.map, "192.168.7.9", "192.168.7.1")) << lastMessage();
        ASSERT_TRUE(vyn_propmap_execute_command(d.map, "GevDeviceIPConfigApply")) << lastMessage();

        // A configuration the camera could not work with is refused as a whole and forgotten.
        ASSERT_TRUE(stage(d.map, "192.168.8.0", "192.168.8.1"));
        EXPECT_FALSE(vyn_propmap_execute_command(d.map, "GevDeviceIPConfigApply"));
        EXPECT_NE(lastMessage().find("network address"), std::string::npos) << lastMessage();
        EXPECT_EQ(valueText(d.map, "GevDeviceIPConfigPersistentIPAddress"), "192.168.7.9");
    }
    OpenedDriver d(f.info);
    ASSERT_TRUE(d.map) << lastMessage();
    int64_t enabled = 0;
    EXPECT_TRUE(vyn_propmap_get_value_int64(d.map, "GevDeviceIPConfigPersistentIPEnable", &enabled));
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(valueText(d.map, "GevDeviceIPConfigPersistentIPAddress"), "192.168.7.9");
    EXPECT_EQ(valueText(d.map, "GevDeviceIPConfigPersistentSubnetMask"), "255.255.255.0");
    EXPECT_EQ(valueText(d.map, "GevDeviceIPConfigPersistentGateway"), "192.168.7.1");

    // The device list reads the same from the camera's bootstrap registers, without opening it.
    vyn_propmap_unref(d.map);
    d.map = nullptr;
    ASSERT_TRUE(vyn_grabber_device_close(d.g));
    EXPECT_EQ(valueText(f.itfMap, "GevDevicePersistentIPAddress"), "192.168.7.9");
    EXPECT_EQ(valueText(f.itfMap, "GevDevicePersistentSubnetMask"), "255.255.255.0");
    EXPECT_EQ(valueText(f.itfMap, "GevDevicePersistentGateway"), "192.168.7.1");
    EXPECT_EQ(valueText(f.itfMap, "GevDeviceSubnetMask"), "0.0.0.0") << "the fake camera's current mask";
    EXPECT_EQ(valueText(f.itfMap, "GevDeviceGateway"), "0.0.0.0");
}

namespace {
// The GigE Vision interface's map once its list holds that many cameras (within 8 s: the list is renewed in the
// background, and a camera of an earlier test may still be on it); null without one.
VYN_PROPERTY_MAP* gigeInterfaceMap(VYN_DEVICE_ENUM* e, int32_t cameras)
{
    VYN_PROPERTY_MAP* map = nullptr;
    waitFor(
        [&] {
            vyn_devenum_update_interface_list(e);
            for (int i = 0; i < vyn_devenum_get_interface_count(e) && !map; ++i) {
                VYN_DEVICE_INTERFACE* itf = nullptr;
                if (!vyn_devenum_get_devitf(e, i, &itf))
                    continue;
                if (vyn_devitf_get_tl_type(itf) == VYN_TLTYPE_GIGEVISION && vyn_devitf_update_device_list(itf) &&
                    vyn_devitf_get_device_count(itf) == cameras)
                    vyn_devitf_get_property_map(itf, &map);
                vyn_devitf_unref(itf);
            }
            return map != nullptr;
        },
        8000);
    return map;
}

std::string loopbackMtu()
{
    std::string mtu;
    std::ifstream("/sys/class/net/lo/mtu") >> mtu;
    return mtu;
}
} // namespace

// The interface's MTU is that of the computer's adapters that reach its cameras, whichever camera the selector
// names, and there without any camera: then of the adapters a discovery asks. Where their MTUs differ, it is the
// smallest, and the other feature names each adapter with its own, read again when asked.
TEST_F(VyncoreTest, GigEInterfaceTellsTheMtuOfTheAdaptersThatReachItsCameras)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    if (!testsupport::TestAdapters::privateNetwork())
        GTEST_SKIP() << "adapters are added only in a private network namespace";
    testsupport::TestAdapters adapters;
    if (!adapters.add("vtmtu0", "10.77.1.1/24", 9000) || !adapters.add("vtmtu1", "10.77.2.1/24", 1500))
        GTEST_SKIP() << "no network adapters can be added here";
    ASSERT_TRUE(vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})"));
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    {
        VYN_PROPERTY_MAP* map = gigeInterfaceMap(e, 0);
        ASSERT_TRUE(map) << lastMessage();
        EXPECT_EQ(valueText(map, "MaximumTransmissionUnit"), "1500");
        EXPECT_EQ(valueText(map, "MaximumTransmissionUnitByAdapter"), "vtmtu0 9000, vtmtu1 1500")
            << "loopback is asked only where no other adapter is";
        ASSERT_TRUE(adapters.setMtu("vtmtu1", 9000));
        EXPECT_EQ(valueText(map, "MaximumTransmissionUnit"), "9000");
        EXPECT_NE(valueText(map, "MaximumTransmissionUnitByAdapter").find("not available"), std::string::npos)
            << "adapters of one MTU need no names";
        vyn_propmap_unref(map);
    }
    {
        // The camera on loopback is reached through loopback alone, and the selector changes nothing.
        FakeGigECamera fake;
        ASSERT_TRUE(fake.running());
        VYN_PROPERTY_MAP* map = gigeInterfaceMap(e, 1);
        ASSERT_TRUE(map) << "the fake camera is not listed";
        const std::string lo = loopbackMtu();
        ASSERT_FALSE(lo.empty());
        EXPECT_EQ(valueText(map, "MaximumTransmissionUnit"), lo);
        ASSERT_TRUE(vyn_propmap_set_value_int64(map, "DeviceSelector", 0));
        EXPECT_EQ(valueText(map, "MaximumTransmissionUnit"), lo);
        EXPECT_NE(valueText(map, "MaximumTransmissionUnitByAdapter").find("not available"), std::string::npos);
        vyn_propmap_unref(map);
    }
    vyn_devenum_unref(e);
    vyn_test_configure_virtual_devices(nullptr);
}
