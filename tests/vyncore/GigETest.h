// Helpers of the tests against Aravis's fake GigE Vision camera.
#pragma once

#include "VyncoreTest.h"

#include "support/FakeGigECamera.h"

using testsupport::FakeGigECamera;

inline bool waitFor(const std::function<bool()>& cond, int ms)
{
    return testsupport::waitUntil(cond, std::chrono::milliseconds(ms));
}

// The first GigE Vision device the enumerator lists within 8 s (discovery waits for the camera's process), or
// null.
inline VYN_DEVICE_INFO* waitForGigEDevice(VYN_DEVICE_ENUM* e)
{
    VYN_DEVICE_INFO* info = nullptr;
    waitFor(
        [&] {
            vyn_devenum_update_device_list(e);
            for (int i = 0; i < vyn_devenum_get_device_count(e); ++i) {
                VYN_DEVICE_INFO* d = nullptr;
                if (!vyn_devenum_get_devinfo(e, i, &d))
                    continue;
                VYN_DEVICE_INTERFACE* itf = nullptr;
                vyn_devinfo_get_devitf(d, &itf);
                bool gige = vyn_devitf_get_tl_type(itf) == VYN_TLTYPE_GIGEVISION;
                vyn_devitf_unref(itf);
                if (gige) {
                    info = d;
                    return true;
                }
                vyn_devinfo_unref(d);
            }
            return false;
        },
        8000);
    return info;
}

inline std::string valueText(VYN_PROPERTY_MAP* map, const char* name)
{
    char buf[64] = {};
    size_t len = sizeof buf;
    return vyn_propmap_get_value_string(map, name, buf, &len) ? std::string(buf)
                                                              : std::string("<") + lastMessage() + ">";
}
