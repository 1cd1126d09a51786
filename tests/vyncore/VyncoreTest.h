// Shared fixture of the vyncore tests: an initialised library and small helpers over the C API.
#pragma once

#include "LastError.h"
#include "vyncore.h"

#include <gtest/gtest.h>

#include <string>

class VyncoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        vyn_init_config cfg{2, 0, 1, nullptr, 0};
        ASSERT_TRUE(vyn_init_library(&cfg));
    }
};

// Virtual devices only (no network discovery), with the given JSON device list.
inline void useVirtualDevices(const std::string& devices = R"([{"model":"Cam A","serial":"A1","color":true},
                                                              {"model":"Cam B","serial":"B1","color":false}])")
{
    // devices goes in verbatim and must be a JSON array. A failing ASSERT_ in this helper ends
    // just the helper; the calling test runs on.
    std::string json = R"({"aravis":false,"devices":)" + devices + "}";
    ASSERT_TRUE(vyn_test_configure_virtual_devices(json.c_str()));
}

// A grabber with the first listed device open.
struct OpenDevice {
    VYN_GRABBER* grabber = nullptr;
    VYN_PROPERTY_MAP* map = nullptr;
    // Expects the virtual devices to be configured already. ASSERT_ macros cannot be used in a
    // constructor, so a failed step is recorded and the next ones still run.
    explicit OpenDevice(int index = 0)
    {
        VYN_DEVICE_ENUM* e = nullptr;
        EXPECT_TRUE(vyn_devenum_create(&e));
        EXPECT_TRUE(vyn_devenum_update_device_list(e));
        VYN_DEVICE_INFO* info = nullptr;
        EXPECT_TRUE(vyn_devenum_get_devinfo(e, index, &info));
        EXPECT_TRUE(vyn_grabber_create(&grabber));
        EXPECT_TRUE(vyn_grabber_device_open(grabber, info)) << lastMessage();
        EXPECT_TRUE(vyn_grabber_device_get_property_map(grabber, &map));
        // Both were needed just to open the device; grabber and map are kept until the destructor.
        vyn_devinfo_unref(info);
        vyn_devenum_unref(e);
    }
    ~OpenDevice()
    {
        vyn_propmap_unref(map);
        vyn_grabber_unref(grabber);
    }
    // The caller has to release the returned property with vyn_prop_unref.
    VYN_PROPERTY* find(const char* name)
    {
        VYN_PROPERTY* p = nullptr;
        EXPECT_TRUE(vyn_propmap_find(map, name, &p)) << name;
        return p;
    }
    int64_t getInt(const char* name)
    {
        int64_t v = -1;
        EXPECT_TRUE(vyn_propmap_get_value_int64(map, name, &v)) << name << ": " << lastMessage();
        return v;
    }
    std::string getString(const char* name)
    {
        // The first call, with no buffer, asks for the size including the final zero: 6 for "Cam
        // A", so the string is cut to 5. The check for 0 keeps len - 1 from wrapping around.
        size_t len = 0;
        vyn_propmap_get_value_string(map, name, nullptr, &len);
        std::string s(len, '\0');
        EXPECT_TRUE(vyn_propmap_get_value_string(map, name, s.data(), &len)) << name;
        s.resize(len ? len - 1 : 0);
        return s;
    }
};

class DeviceTest : public VyncoreTest {
protected:
    void SetUp() override { useVirtualDevices(); }
};
