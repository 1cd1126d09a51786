/*
 * Keeps the process-wide list of virtual cameras and the user IDs written to them. The list is
 * built on first use, from JSON in an environment variable or else the two default cameras, and
 * the exported test function replaces it whole. Callers receive a copy, so a later replacement
 * leaves a setup they already hold unchanged.
 */
#include "virtual/VirtualConfig.h"

#include "Api.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <mutex>

namespace vyncore {

namespace {
// Guards both the ID map and the object behind setupRef, so hold it before calling that. First use
// runs the parser with this mutex held, so parsing must not lock it again.
std::mutex g_mutex;
std::map<std::string, std::string> g_userIds;
// Never destroyed: the transports' discovery threads, detached, may read it while the process exits.
VirtualSetup& setupRef()
{
    // The initializer runs once; changing the environment variable after first use has no effect.
    static VirtualSetup& s = *new VirtualSetup([] {
        if (const char* env = std::getenv("VYNCORE_TEST_VIRTUAL_DEVICES"); env && *env) {
            // Text that fails to parse falls through to the default cameras instead of throwing at
            // whoever asks for the setup first.
            try {
                return parseVirtualSetup(env);
            } catch (const std::exception&) {
            }
        }
        return defaultVirtualSetup();
    }());
    return s;
}
} // namespace

VirtualSetup defaultVirtualSetup()
{
    VirtualSetup s;
    VirtualCameraConfig c;
    c.model = "Virtual Color Camera";
    c.serial = "VC0001";
    c.color = true;
    s.cameras.push_back(c);
    VirtualCameraConfig m;
    m.model = "Virtual Mono Camera";
    m.serial = "VM0001";
    m.color = false;
    m.sensorWidth = 800;
    m.sensorHeight = 600;
    s.cameras.push_back(m);
    return s;
}

VirtualSetup parseVirtualSetup(const std::string& text)
{
    VirtualSetup s;
    try {
        auto j = nlohmann::json::parse(text);
        // A test setup keeps off the network unless it asks for Aravis's transports.
        s.aravis = j.value("aravis", false);
        if (j.contains("aravis_fail"))
            s.aravisFailing.insert(j["aravis_fail"].get<std::string>());
        // The key's presence alone counts: an empty array describes a bus with no devices.
        if (j.contains("usb_bus")) {
            s.usbBusDescribed = true;
            for (auto& u : j["usb_bus"]) {
                VirtualUsbDevice d;
                d.vendorId = u.value("vendor_id", uint16_t(0));
                d.productId = u.value("product_id", uint16_t(0));
                d.interfaces = u.value("interfaces", std::vector<std::pair<uint8_t, uint8_t>>{});
                d.openError = u.value("open_error", 0);
                d.location = u.value("location", std::string("1-1"));
                d.manufacturer = u.value("manufacturer", std::string());
                d.product = u.value("product", std::string());
                d.serial = u.value("serial", std::string());
                s.usbBus.push_back(std::move(d));
            }
        }
        int index = 0;
        // Without "devices" the list stays empty; the default pair is not added.
        for (auto& d : j.value("devices", nlohmann::json::array())) {
            VirtualCameraConfig c;
            c.color = d.value("color", true);
            // Colour is read first because the default model and sensor size depend on it.
            c.model = d.value("model", std::string(c.color ? "Virtual Color Camera" : "Virtual Mono Camera"));
            // The index counts every entry, named or not: if only the second device lacks a
            // serial, it gets V1001.
            c.serial = d.value("serial", "V" + std::to_string(1000 + index));
            c.uniqueName = d.value("unique_name", std::string());
            c.userId = d.value("user_id", std::string());
            c.analog = d.value("analog", false);
            c.sensorWidth = d.value("sensor_width", c.color ? 640 : 800);
            c.sensorHeight = d.value("sensor_height", c.color ? 480 : 600);
            c.loseAfterFrames = d.value("lose_after_frames", int64_t(-1));
            c.deliveredRate = d.value("delivered_rate", 0.0);
            c.widthValues = d.value("width_values", std::vector<int64_t>{});
            c.heightValues = d.value("height_values", std::vector<int64_t>{});
            c.cyclicCategory = d.value("cyclic_category", false);
            if (d.contains("fail")) {
                // Accepts one operation as a plain string or several as an array.
                if (d["fail"].is_string())
                    c.failing.insert(d["fail"].get<std::string>());
                else
                    for (auto& f : d["fail"])
                        c.failing.insert(f.get<std::string>());
            }
            if (!(c.deliveredRate >= 0 && c.deliveredRate <= 1000))
                fail(VYN_ERROR_INVALID_PARAMETER, "Virtual delivered rate out of range");
            // Both limits are inclusive: 64 and 8192 pass, 63 and 8193 are rejected.
            if (c.sensorWidth < 64 || c.sensorHeight < 64 || c.sensorWidth > 8192 || c.sensorHeight > 8192)
                fail(VYN_ERROR_INVALID_PARAMETER, "Virtual sensor size out of range");
            s.cameras.push_back(std::move(c));
            ++index;
        }
    } catch (const Error&) {
        // Range errors keep their own message; the handler below would prefix it.
        throw;
    } catch (const std::exception& e) {
        fail(VYN_ERROR_INVALID_PARAMETER, std::string("Bad virtual device configuration: ") + e.what());
    }
    return s;
}

VirtualSetup currentVirtualSetup()
{
    // The copy is made before the lock is released.
    std::lock_guard lock(g_mutex);
    return setupRef();
}

void setVirtualSetup(const VirtualSetup& setup)
{
    std::lock_guard lock(g_mutex);
    setupRef() = setup;
    g_userIds.clear(); // a new set of cameras starts from its configured IDs
}

std::string virtualUserId(const std::string& uniqueName, const std::string& configured)
{
    std::lock_guard lock(g_mutex);
    auto it = g_userIds.find(uniqueName);
    // An ID written as empty still replaces the configured one, since only a missing entry falls
    // back.
    return it == g_userIds.end() ? configured : it->second;
}

void setVirtualUserId(const std::string& uniqueName, const std::string& userId)
{
    std::lock_guard lock(g_mutex);
    g_userIds[uniqueName] = userId;
}

} // namespace vyncore

extern "C" VYN_API bool vyn_test_configure_virtual_devices(const char* json)
{
    using namespace vyncore;
    return guarded(false, [&] {
        // Parsing finishes before anything is replaced, so bad JSON leaves the current cameras and
        // IDs in place. Null selects the built-in defaults, not the environment's setup.
        setVirtualSetup(json ? parseVirtualSetup(json) : defaultVirtualSetup());
        return true;
    });
}
