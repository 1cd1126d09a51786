// Streams from Aravis's fake GigE Vision camera on loopback and sees it lost when its process ends.
#include "VyncoreTest.h"

#include "GigETest.h"

#include "support/ChildProcess.h"
#include "support/GenICamDescriptions.h"
#include "support/TempHome.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using testsupport::FakeGigECamera;

namespace {

std::atomic<int> g_lost{0};
std::atomic<int> g_changed{0};
void onChanged(VYN_PROPERTY*, void*)
{
    ++g_changed;
}
void onLost(VYN_GRABBER*, void*)
{
    ++g_lost;
}

struct Counter {
    std::atomic<int> frames{0};
    std::mutex mutex;
    std::vector<int64_t> captureTimesNs; // -1 for a frame without one
    static void queued(VYN_SINK* sink, void* ctx)
    {
        auto* c = static_cast<Counter*>(ctx);
        VYN_IMAGE_BUFFER* b = nullptr;
        if (vyn_queuesink_pop_output_buffer(sink, &b)) {
            int64_t t = -1;
            vyn_imagebuffer_get_capture_time(b, &t);
            {
                std::lock_guard lock(c->mutex);
                c->captureTimesNs.push_back(t);
            }
            ++c->frames;
            vyn_imagebuffer_unref(b);
        }
    }
    // Every frame so far carries a capture time on the host's steady clock, after fromNs and rising.
    void expectCaptureTimesSince(int64_t fromNs)
    {
        std::lock_guard lock(mutex);
        const int64_t nowNs = vyn_get_steady_time_ns();
        for (size_t i = 0; i < captureTimesNs.size(); ++i) {
            EXPECT_GE(captureTimesNs[i], fromNs) << "frame " << i;
            EXPECT_LE(captureTimesNs[i], nowNs) << "frame " << i;
            if (i > 0) {
                EXPECT_GT(captureTimesNs[i], captureTimesNs[i - 1]) << "frame " << i;
            }
        }
    }
    // A queue sink that counts here what it receives.
    VYN_SINK* sink()
    {
        vyn_queuesink_config cfg{};
        cfg.frames_queued = queued;
        cfg.context = this;
        VYN_SINK* s = nullptr;
        return vyn_queuesink_create(&s, &cfg) ? s : nullptr;
    }
    // Streams from the grabber into this counter until three frames came; the sink is the caller's to release.
    bool streams(VYN_GRABBER* g, VYN_SINK*& s)
    {
        s = sink();
        return s && vyn_grabber_stream_setup(g, s, nullptr, true) && waitFor([&] { return frames >= 3; }, 8000);
    }
};

} // namespace

TEST_F(VyncoreTest, FakeGigECameraStreamsAndIsLostWhenItsProcessEnds)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    ASSERT_TRUE(vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})"));

    // Discovery on loopback finds the camera once its process is up.
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    VYN_DEVICE_INFO* info = waitForGigEDevice(e);
    ASSERT_TRUE(info);
    EXPECT_STREQ(vyn_devinfo_get_serial(info), "GV01");

    // The interface map tells the camera's address.
    VYN_DEVICE_INTERFACE* itf = nullptr;
    ASSERT_TRUE(vyn_devinfo_get_devitf(info, &itf));
    ASSERT_TRUE(vyn_devitf_update_device_list(itf));
    VYN_PROPERTY_MAP* itfMap = nullptr;
    ASSERT_TRUE(vyn_devitf_get_property_map(itf, &itfMap));
    ASSERT_TRUE(vyn_propmap_set_value_int64(itfMap, "DeviceSelector", 0));
    int64_t ip = 0;
    EXPECT_TRUE(vyn_propmap_get_value_int64(itfMap, "GevDeviceIPAddress", &ip));
    EXPECT_EQ(ip, 0x7F000001);
    char reach[32];
    size_t reachLen = sizeof reach;
    EXPECT_TRUE(vyn_propmap_get_value_string(itfMap, "DeviceReachableStatus", reach, &reachLen));
    EXPECT_STREQ(reach, "Reachable"); // loopback is one of this computer's subnets
    VYN_PROPERTY* mac = nullptr;
    ASSERT_TRUE(vyn_propmap_find_integer(itfMap, "GevDeviceMACAddress", &mac));
    EXPECT_EQ(vyn_prop_integer_get_representation(mac), VYN_PROPINTREP_MACADDRESS);
    int64_t macValue = -1;
    EXPECT_TRUE(vyn_prop_integer_get_value(mac, &macValue)) << lastMessage();
    EXPECT_EQ(macValue, 0); // the loopback interface's address, 00:00:00:00:00:00
    vyn_prop_unref(mac);
    vyn_propmap_unref(itfMap);
    vyn_devitf_unref(itf);

    VYN_GRABBER* g = nullptr;
    ASSERT_TRUE(vyn_grabber_create(&g));
    ASSERT_TRUE(vyn_grabber_device_open(g, info)) << lastMessage();
    ASSERT_TRUE(vyn_grabber_event_add_device_lost(g, onLost, nullptr, nullptr));
    VYN_PROPERTY_MAP* map = nullptr;
    ASSERT_TRUE(vyn_grabber_device_get_property_map(g, &map));
    VYN_PROPERTY* root = nullptr;
    EXPECT_TRUE(vyn_propmap_find_category(map, "Root", &root));
    vyn_prop_unref(root);
    int64_t width = 0;
    EXPECT_TRUE(vyn_propmap_get_value_int64(map, "Width", &width)) << lastMessage();
    EXPECT_GT(width, 0);
    VYN_PROPERTY* w = nullptr;
    ASSERT_TRUE(vyn_propmap_find_integer(map, "Width", &w));
    ASSERT_TRUE(vyn_prop_event_add_notification(w, onChanged, nullptr, nullptr));
    EXPECT_TRUE(vyn_propmap_set_value_int64(map, "Width", 256)) << lastMessage();
    EXPECT_TRUE(waitFor([] { return g_changed > 0; }, 3000));
    EXPECT_TRUE(vyn_prop_event_remove_notification(w, onChanged, nullptr));
    vyn_prop_unref(w);

    VYN_PROPERTY_MAP* driver = nullptr;
    ASSERT_TRUE(vyn_grabber_driver_get_property_map(g, &driver));
    VYN_PROPERTY* apply = nullptr;
    EXPECT_TRUE(vyn_propmap_find_command(driver, "GevDeviceIPConfigApply", &apply));
    vyn_prop_unref(apply);
    vyn_propmap_unref(driver);

    Counter counter;
    VYN_SINK* sink = nullptr;
    const int64_t streamStartNs = vyn_get_steady_time_ns();
    ASSERT_TRUE(counter.streams(g, sink)) << lastMessage() << " after " << counter.frames << " frames";
    // The camera's timestamps, anchored to the host's steady clock at the first frame, keep to that clock.
    counter.expectCaptureTimesSince(streamStartNs);

    fake.stop();
    EXPECT_TRUE(waitFor([&] { return g_lost > 0; }, 15000));
    EXPECT_FALSE(vyn_grabber_is_device_valid(g));
    EXPECT_TRUE(vyn_grabber_stream_stop(g));

    vyn_sink_unref(sink);
    vyn_propmap_unref(map);
    vyn_grabber_unref(g);
    vyn_devinfo_unref(info);
    vyn_devenum_unref(e);
    EXPECT_EQ(g_lost, 1);
}

TEST_F(VyncoreTest, AGigECameraWhoseOpeningFailsLateIsLeftFreeForTheNextOpening)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    ASSERT_TRUE(vyn_test_configure_virtual_devices(R"({"aravis":true,"aravis_fail":"open","devices":[]})"));
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    VYN_DEVICE_INFO* info = waitForGigEDevice(e);
    ASSERT_TRUE(info);
    VYN_GRABBER* g = nullptr;
    ASSERT_TRUE(vyn_grabber_create(&g));
    EXPECT_FALSE(vyn_grabber_device_open(g, info));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_ERROR) << lastMessage();

    // The half-built device let the camera go: the next opening controls it and streams.
    ASSERT_TRUE(vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})"));
    ASSERT_TRUE(vyn_grabber_device_open(g, info)) << lastMessage();
    VYN_PROPERTY_MAP* map = nullptr;
    ASSERT_TRUE(vyn_grabber_device_get_property_map(g, &map));
    EXPECT_TRUE(vyn_propmap_set_value_int64(map, "Width", 320)) << lastMessage();
    Counter counter;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(counter.streams(g, sink)) << lastMessage() << " after " << counter.frames << " frames";
    EXPECT_TRUE(vyn_grabber_stream_stop(g));

    vyn_sink_unref(sink);
    vyn_propmap_unref(map);
    vyn_grabber_unref(g);
    vyn_devinfo_unref(info);
    vyn_devenum_unref(e);
}

// A description whose features refer to each other in a circle would never finish its first read: the camera is
// refused at once, named in the error, also where the circle goes through references no pointer of a node shows
// (an index's offset, a formula inside a register, a struct register read through its own entry), each of which
// crashed the first read of its feature. The same description without the circle opens and reads and writes
// through all three, and one of 100 000 features in one category opens with all of them.
TEST_F(VyncoreTest, AGigECameraWhoseDescriptionCannotBeEvaluatedIsRefusedAndSoundOnesOpen)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    using testsupport::HiddenCircle;
    using testsupport::hiddenReferenceDescription;
    testsupport::TempDir dir;
    ASSERT_TRUE(vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})"));
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    VYN_GRABBER* g = nullptr;
    ASSERT_TRUE(vyn_grabber_create(&g));
    const struct {
        const char* file;
        std::string description;
        std::vector<const char*> named;
    } circles[] = {
        {"cycle.xml", testsupport::valueCycleDescription(), {"Gain", "GainLink"}},
        {"offset.xml", hiddenReferenceDescription(HiddenCircle::IndexOffset), {"LutValue", "LutOffset"}},
        {"nested.xml", hiddenReferenceDescription(HiddenCircle::NestedAddress), {"Window", "WindowAddress"}},
        {"struct.xml", hiddenReferenceDescription(HiddenCircle::StructAddress), {"ChunkWidth", "(StructReg)"}},
    };
    for (const auto& c : circles) {
        SCOPED_TRACE(c.file);
        FakeGigECamera fake(testsupport::writeDescription(dir.path(), c.file, c.description));
        ASSERT_TRUE(fake.running());
        VYN_DEVICE_INFO* info = waitForGigEDevice(e);
        ASSERT_TRUE(info);
        EXPECT_FALSE(vyn_grabber_device_open(g, info));
        EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_ERROR);
        const std::string message = lastMessage();
        EXPECT_NE(message.find(std::string("Cannot open '") + vyn_devinfo_get_unique_name(info) + "'"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("refer to each other in a circle"), std::string::npos) << message;
        for (const char* text : c.named)
            EXPECT_NE(message.find(text), std::string::npos) << message;
        vyn_devinfo_unref(info);
    }

    const struct {
        const char* file;
        std::string description;
        std::function<void(VYN_PROPERTY_MAP*)> check;
    } sound[] = {
        {"sound.xml", hiddenReferenceDescription(HiddenCircle::None),
         [](VYN_PROPERTY_MAP* map) {
             for (const char* name : {"LutValue", "Window", "ChunkWidth", "ChunkHeight"}) {
                 SCOPED_TRACE(name);
                 int64_t value = -1;
                 EXPECT_TRUE(vyn_propmap_get_value_int64(map, name, &value)) << lastMessage();
                 EXPECT_EQ(value, 0); // the fake camera's memory there is zero
             }
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "LutValue", 11)) << lastMessage();
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "Window", 12)) << lastMessage();
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "ChunkHeight", 13)) << lastMessage();
             EXPECT_EQ(valueText(map, "LutValue"), "11");
             EXPECT_EQ(valueText(map, "Window"), "12");
             EXPECT_EQ(valueText(map, "ChunkWidth"), "0");
             EXPECT_EQ(valueText(map, "ChunkHeight"), "13");
             // Where the values went: the index times its offset past LutValue's address, the inner formula
             // past Window's.
             EXPECT_EQ(testsupport::readCameraRegister("127.0.0.1", 0x508), 11u);
             EXPECT_EQ(testsupport::readCameraRegister("127.0.0.1", 0x518), 12u);
         }},
        {"huge.xml", testsupport::hugeCategoryDescription(100000),
         [](VYN_PROPERTY_MAP* map) {
             VYN_PROPERTY* huge = nullptr;
             ASSERT_TRUE(vyn_propmap_find_category(map, "Huge", &huge)) << lastMessage();
             VYN_PROPERTY_LIST* features = nullptr;
             ASSERT_TRUE(vyn_prop_category_get_features(huge, &features));
             size_t count = 0;
             EXPECT_TRUE(vyn_proplist_size(features, &count));
             EXPECT_EQ(count, 100000u);
             int64_t last = 0;
             EXPECT_TRUE(vyn_propmap_get_value_int64(map, "Feature99999", &last)) << lastMessage();
             EXPECT_EQ(last, 99999);
             vyn_proplist_unref(features);
             vyn_prop_unref(huge);
         }},
    };
    for (const auto& c : sound) {
        SCOPED_TRACE(c.file);
        FakeGigECamera fake(testsupport::writeDescription(dir.path(), c.file, c.description));
        ASSERT_TRUE(fake.running());
        VYN_DEVICE_INFO* info = waitForGigEDevice(e);
        ASSERT_TRUE(info);
        ASSERT_TRUE(vyn_grabber_device_open(g, info)) << lastMessage();
        VYN_PROPERTY_MAP* map = nullptr;
        ASSERT_TRUE(vyn_grabber_device_get_property_map(g, &map));
        c.check(map);
        vyn_propmap_unref(map);
        vyn_grabber_device_close(g);
        vyn_devinfo_unref(info);
    }
    vyn_grabber_unref(g);
    vyn_devenum_unref(e);
}

namespace {
int64_t maximumOf(VYN_PROPERTY_MAP* map, const char* name)
{
    VYN_PROPERTY* p = nullptr;
    int64_t max = -1;
    EXPECT_TRUE(vyn_propmap_find_integer(map, name, &p) && vyn_prop_integer_get_max(p, &max))
        << name << ": " << lastMessage();
    vyn_prop_unref(p);
    return max;
}

bool featureIs(VYN_PROPERTY_MAP* map, const char* name, bool (*state)(VYN_PROPERTY*))
{
    VYN_PROPERTY* p = nullptr;
    EXPECT_TRUE(vyn_propmap_find(map, name, &p)) << name;
    const bool is = p && state(p);
    vyn_prop_unref(p);
    return is;
}

// The names of a category's features, in order.
std::vector<std::string> featuresOf(VYN_PROPERTY_MAP* map, const char* category)
{
    std::vector<std::string> names;
    VYN_PROPERTY* c = nullptr;
    VYN_PROPERTY_LIST* list = nullptr;
    EXPECT_TRUE(vyn_propmap_find_category(map, category, &c) && vyn_prop_category_get_features(c, &list))
        << category << ": " << lastMessage();
    size_t n = 0;
    vyn_proplist_size(list, &n);
    for (size_t i = 0; i < n; ++i) {
        VYN_PROPERTY* p = nullptr;
        if (vyn_proplist_at(list, i, &p))
            names.emplace_back(vyn_prop_get_name(p));
        vyn_prop_unref(p);
    }
    vyn_proplist_unref(list);
    vyn_prop_unref(c);
    return names;
}

// Whether writing value to the feature is refused with the code.
bool refused(VYN_PROPERTY_MAP* map, const char* name, int64_t value, int code)
{
    return !vyn_propmap_set_value_int64(map, name, value) && lastCode() == code;
}
} // namespace

// Limits and locks that depend on each other, the ways real cameras bound a region and exclude one mode by another:
// none of them is part of a value read (Aravis reads and writes these cameras), so each camera opens and keeps to
// its limits and locks as they stand at each moment, where the value circle above is refused. So does one whose
// categories share a feature and lead back to themselves.
TEST_F(VyncoreTest, AGigECameraWhoseLimitsAndLocksDependOnEachOtherOpensAndKeepsToThem)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    struct Case {
        const char* file;
        std::string description;
        std::function<void(VYN_PROPERTY_MAP*)> check;
    };
    const Case cases[] = {
        {"region.xml", testsupport::dependentRegionDescription(),
         [](VYN_PROPERTY_MAP* map) {
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "Width", 1000)) << lastMessage();
             EXPECT_EQ(maximumOf(map, "OffsetX"), 1048); // the fake camera's sensor is 2048 wide
             EXPECT_TRUE(refused(map, "OffsetX", 1049, VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE));
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "OffsetX", 1048)) << lastMessage();
             EXPECT_EQ(maximumOf(map, "Width"), 1000);
             EXPECT_TRUE(refused(map, "Width", 1001, VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE));
         }},
        {"locks.xml", testsupport::mutualLockDescription(),
         [](VYN_PROPERTY_MAP* map) {
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "BinningHorizontal", 2)) << lastMessage();
             EXPECT_TRUE(featureIs(map, "DecimationHorizontal", vyn_prop_is_locked));
             EXPECT_TRUE(refused(map, "DecimationHorizontal", 2, VYN_ERROR_PROPERTY_NOT_WRITABLE));
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "BinningHorizontal", 1)) << lastMessage();
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "DecimationHorizontal", 2)) << lastMessage();
             EXPECT_TRUE(featureIs(map, "BinningHorizontal", vyn_prop_is_locked));
             EXPECT_FALSE(featureIs(map, "DecimationHorizontal", vyn_prop_is_locked));
         }},
        {"exposure.xml", testsupport::autoExposureDescription(),
         [](VYN_PROPERTY_MAP* map) {
             EXPECT_TRUE(vyn_propmap_set_value_string(map, "ExposureAuto", "Continuous")) << lastMessage();
             EXPECT_TRUE(featureIs(map, "ExposureMode", vyn_prop_is_locked));
             EXPECT_FALSE(vyn_propmap_set_value_string(map, "ExposureMode", "TriggerWidth"));
             EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_NOT_WRITABLE) << lastMessage();
             EXPECT_TRUE(vyn_propmap_set_value_string(map, "ExposureAuto", "Off")) << lastMessage();
             EXPECT_TRUE(vyn_propmap_set_value_string(map, "ExposureMode", "TriggerWidth")) << lastMessage();
             EXPECT_FALSE(featureIs(map, "ExposureAuto", vyn_prop_is_available));
             EXPECT_TRUE(vyn_propmap_set_value_string(map, "ExposureMode", "Timed")) << lastMessage();
             EXPECT_TRUE(featureIs(map, "ExposureAuto", vyn_prop_is_available));
             EXPECT_EQ(valueText(map, "ExposureAuto"), "Off");
         }},
        {"layers.xml", testsupport::layeredLimitDescription(7, 8),
         [](VYN_PROPERTY_MAP* map) {
             EXPECT_EQ(maximumOf(map, "Layer1Feature0"), 36); // 1 + 2 + ... + 8
             EXPECT_EQ(maximumOf(map, "Layer6Feature0"), 28); // 0 + 1 + ... + 7
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "Layer5Feature0", 20)) << lastMessage();
             EXPECT_EQ(maximumOf(map, "Layer6Feature0"), 48);
             EXPECT_TRUE(vyn_propmap_set_value_int64(map, "Layer6Feature0", 48)) << lastMessage();
             EXPECT_TRUE(refused(map, "Layer6Feature0", 49, VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE));
         }},
        // How the tree is built: a feature met again is placed once more, a category never inside itself, a
        // feature not implemented left out; a failed read names its feature.
        {"tree.xml", testsupport::sharedAndLoopedCategoryDescription(),
         [](VYN_PROPERTY_MAP* map) {
             using Names = std::vector<std::string>;
             EXPECT_EQ(featuresOf(map, "Shared"), Names{"Gain"});
             EXPECT_EQ(featuresOf(map, "Loop"), Names{"LoopInner"});
             EXPECT_EQ(featuresOf(map, "LoopInner"), Names{"Gain"});
             EXPECT_EQ(featuresOf(map, "Root"), (Names{"ImageFormatControl", "Shared", "Loop", "Broken"}));
             int64_t v = 0;
             EXPECT_TRUE(vyn_propmap_get_value_int64(map, "Gain", &v) && v == 3) << lastMessage();
             VYN_PROPERTY* hidden = nullptr;
             EXPECT_FALSE(vyn_propmap_find(map, "Hidden", &hidden));
             EXPECT_FALSE(vyn_propmap_get_value_int64(map, "Broken", &v));
             EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_ERROR);
             EXPECT_EQ(std::string(lastMessage()).rfind("Broken: ", 0), 0u) << lastMessage();
         }},
    };
    testsupport::TempDir dir;
    ASSERT_TRUE(vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})"));
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FakeGigECamera fake(testsupport::writeDescription(dir.path(), c.file, c.description));
        ASSERT_TRUE(fake.running());
        VYN_DEVICE_INFO* info = waitForGigEDevice(e);
        ASSERT_TRUE(info);
        VYN_GRABBER* g = nullptr;
        ASSERT_TRUE(vyn_grabber_create(&g));
        VYN_PROPERTY_MAP* map = nullptr;
        EXPECT_TRUE(vyn_grabber_device_open(g, info)) << lastMessage();
        if (vyn_grabber_device_get_property_map(g, &map))
            c.check(map);
        vyn_propmap_unref(map);
        vyn_grabber_unref(g);
        vyn_devinfo_unref(info);
        EXPECT_TRUE(fake.waitUntilReleased()) << "the camera's connection did not end";
    }
    vyn_devenum_unref(e);
}

namespace {
// The fake camera that the discovery lists, opened on a grabber of its own that counts its losses; released with
// the object.
struct OpenedGigECamera {
    VYN_DEVICE_ENUM* e = nullptr;
    VYN_DEVICE_INFO* info = nullptr;
    VYN_GRABBER* g = nullptr;
    VYN_PROPERTY_MAP* map = nullptr;
    std::atomic<int> lost{0};

    bool open()
    {
        if (!vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})") || !vyn_devenum_create(&e))
            return false;
        info = waitForGigEDevice(e);
        return info && vyn_grabber_create(&g) && vyn_grabber_device_open(g, info) &&
               vyn_grabber_event_add_device_lost(
                   g, [](VYN_GRABBER*, void* n) { ++*static_cast<std::atomic<int>*>(n); }, &lost, nullptr) &&
               vyn_grabber_device_get_property_map(g, &map);
    }
    ~OpenedGigECamera()
    {
        vyn_propmap_unref(map);
        vyn_grabber_unref(g);
        vyn_devinfo_unref(info);
        vyn_devenum_unref(e);
    }
};
} // namespace

// A camera whose frames arrive broken, run after run (packets lost on a loaded computer or network), is there: it
// answers, so it is not reported lost.
TEST_F(VyncoreTest, AGigECameraThatSendsOnlyBrokenFramesIsNotLostWhileItAnswers)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    FakeGigECamera fake({}, "127.0.0.1", {}, 300);
    ASSERT_TRUE(fake.running());
    OpenedGigECamera camera;
    ASSERT_TRUE(camera.open()) << lastMessage();
    Counter counter;
    VYN_SINK* sink = counter.sink();
    ASSERT_TRUE(sink && vyn_grabber_stream_setup(camera.g, sink, nullptr, true)) << lastMessage();
    // More broken frames in a row than ever come from a camera that died mid-frame.
    vyn_stream_statistics stats{};
    ASSERT_TRUE(waitFor(
        [&] { return vyn_grabber_get_stream_stats_v2(camera.g, &stats) && stats.device_transmission_error >= 60; },
        20000))
        << stats.device_transmission_error << " broken frames, " << stats.device_delivered << " whole ones";
    // The watch's probes, a second apart, had their time to find it gone.
    EXPECT_FALSE(waitFor([&] { return camera.lost > 0; }, 3000));
    EXPECT_TRUE(vyn_grabber_is_device_valid(camera.g));
    EXPECT_TRUE(vyn_grabber_stream_stop(camera.g)) << lastMessage();
    vyn_sink_unref(sink);
    EXPECT_EQ(camera.lost, 0);
}

// A camera that dies mid-stream, killed or gone silent (its process stopped, its socket still there): the loss
// comes within seconds, and from then on no call waits on the network or blames the feature.
class GigELoss : public VyncoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GigELoss, IsReportedWithinSecondsAndEveryLaterCallFailsAtOnceAsLost)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    const bool frozen = GetParam();
    FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    OpenedGigECamera opened;
    ASSERT_TRUE(opened.open()) << lastMessage();
    VYN_GRABBER* g = opened.g;
    VYN_PROPERTY_MAP* map = opened.map;
    std::atomic<int>& lost = opened.lost;
    Counter counter;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(counter.streams(g, sink)) << lastMessage() << " after " << counter.frames << " frames";

    using Clock = std::chrono::steady_clock;
    const auto death = Clock::now();
    if (frozen)
        fake.freeze();
    else
        fake.stop();
    // The camera's death must reach the user in a few seconds; the limit leaves room for a loaded machine
    // only through the sanitizers' factor.
    const char* factorText = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    const int factor = factorText ? std::max(1, std::atoi(factorText)) : 1;
    ASSERT_TRUE(waitFor([&] { return lost > 0; }, 15000 * factor));
    const auto reportedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - death).count();
    EXPECT_LT(reportedMs, 6000 * factor);

    int64_t width = 0;
    EXPECT_FALSE(vyn_propmap_set_value_int64(map, "Width", 320));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_INVALID) << lastMessage();
    EXPECT_FALSE(vyn_propmap_get_value_int64(map, "Width", &width));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_INVALID) << lastMessage();
    VYN_PROPERTY* w = nullptr;
    ASSERT_TRUE(vyn_propmap_find_integer(map, "Width", &w));
    EXPECT_FALSE(vyn_prop_is_available(w));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_INVALID) << lastMessage();
    vyn_prop_unref(w);
    EXPECT_FALSE(vyn_grabber_is_device_valid(g));

    const auto stopping = Clock::now();
    EXPECT_TRUE(vyn_grabber_stream_stop(g)) << lastMessage();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping).count(), 1000 * factor);

    vyn_sink_unref(sink);
    EXPECT_EQ(lost, 1);
}

INSTANTIATE_TEST_SUITE_P(KilledOrStopped, GigELoss, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Stopped" : "Killed"; });

// A camera that goes silent while it streams, closed before its loss is known: the close returns at once, though
// ending the connection waits out the network's retries (seconds) on the library's thread; once the camera answers
// again, the next grabber opens it, after the old connection gave its control channel back.
TEST_F(VyncoreTest, AStreamingGigECameraThatWentSilentClosesAtOnceAndOpensAgainOnceItAnswers)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    auto opened = std::make_unique<OpenedGigECamera>();
    ASSERT_TRUE(opened->open()) << lastMessage();
    Counter counter;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(counter.streams(opened->g, sink)) << lastMessage() << " after " << counter.frames << " frames";

    fake.freeze();
    const char* factorText = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    const int factor = factorText ? std::max(1, std::atoi(factorText)) : 1;
    using Clock = std::chrono::steady_clock;
    const auto closing = Clock::now();
    EXPECT_TRUE(vyn_grabber_device_close(opened->g)) << lastMessage();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing).count(), 1000 * factor);
    EXPECT_FALSE(vyn_grabber_is_device_open(opened->g));
    int64_t width = 0;
    EXPECT_FALSE(vyn_propmap_get_value_int64(opened->map, "Width", &width)) << "a closed device's feature read";
    vyn_sink_unref(sink);

    // Another grabber's open waits for that end meanwhile; the grabber answers its other callers all along.
    VYN_GRABBER* waiting = nullptr;
    ASSERT_TRUE(vyn_grabber_create(&waiting));
    std::atomic<bool> openEnded{false};
    std::thread opening([&] {
        vyn_grabber_device_open(waiting, opened->info);
        openEnded = true;
    });
    const auto waitBegan = Clock::now();
    int64_t longestAnswerMs = 0;
    bool thawed = false;
    while (!openEnded) {
        if (!thawed && Clock::now() - waitBegan > std::chrono::seconds(1)) {
            fake.thaw();
            thawed = true;
        }
        const auto asked = Clock::now();
        vyn_grabber_is_device_open(waiting);
        longestAnswerMs = std::max<int64_t>(
            longestAnswerMs, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    opening.join();
    EXPECT_LT(longestAnswerMs, 500 * factor);
    vyn_grabber_unref(waiting);
    opened.reset();

    if (!thawed)
        fake.thaw();
    OpenedGigECamera again;
    ASSERT_TRUE(again.open()) << lastMessage();
    EXPECT_TRUE(vyn_propmap_get_value_int64(again.map, "Width", &width)) << lastMessage();
}

// A streaming camera's state is read whole while it answers; once it went silent the read fails instead of giving
// the part read before the first request timed out, which would pass for its state.
TEST_F(VyncoreTest, AGigECameraStateIsReadWholeOrNotAtAllOnceTheCameraWentSilent)
{
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    OpenedGigECamera opened;
    ASSERT_TRUE(opened.open()) << lastMessage();
    Counter counter;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(counter.streams(opened.g, sink)) << lastMessage() << " after " << counter.frames << " frames";
    const auto state = [&](std::string& text) {
        void* data = nullptr;
        size_t size = 0;
        const bool made = vyn_propmap_serialize_to_memory(opened.map, std::malloc, &data, &size);
        text = made ? std::string(static_cast<const char*>(data), size) : std::string();
        std::free(data);
        return made;
    };
    std::string sound;
    ASSERT_TRUE(state(sound)) << lastMessage();
    EXPECT_NE(sound.find("\"Width\""), std::string::npos) << sound;
    EXPECT_NE(sound.find("\"ExposureTimeAbs\""), std::string::npos) << sound;

    fake.freeze();
    testsupport::Thaw thaw(fake, std::chrono::seconds(30));
    std::string silent;
    EXPECT_FALSE(state(silent)) << silent;
    EXPECT_EQ(lastCode(), VYN_ERROR_TIMEOUT) << lastMessage();
    thaw.now();
    EXPECT_TRUE(vyn_grabber_device_close(opened.g)) << lastMessage();
    vyn_sink_unref(sink);
}

// A program killed while it streams leaves the camera acquiring, its stream channel pointing at the dead program's
// port; the camera frees its control channel only once its heartbeat lapses. The next program that opens it gets
// frames at once: the open stops the acquisition left running and sets the stream channel up afresh.
TEST_F(VyncoreTest, AGigECameraLeftStreamingByAKilledProgramStreamsForTheNextOne)
{
    if (std::getenv("VYNCORE_TEST_STREAM_OWNER")) {
        // The program to be killed: streams until it is.
        OpenedGigECamera camera;
        ASSERT_TRUE(camera.open()) << lastMessage();
        Counter counter;
        VYN_SINK* sink = nullptr;
        ASSERT_TRUE(counter.streams(camera.g, sink)) << lastMessage();
        std::printf("streaming\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60)); // killed long before
        return;
    }
    if (!FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    {
        auto owner = testsupport::currentTestAgain({"VYNCORE_TEST_STREAM_OWNER=1"});
        ASSERT_TRUE(owner.started());
        ASSERT_TRUE(owner.readUntil("streaming", std::chrono::seconds(30)));
        owner.kill();
    }
    // The dead program holds the control channel until the camera's heartbeat timeout (3 s) passes: until then the
    // camera takes no write from another. (A read of the privilege register would count as the dead one's
    // heartbeat; the fake camera's test register is written instead.)
    constexpr uint32_t kFakeTestRegister = 0x01F0;
    ASSERT_TRUE(waitFor([] { return testsupport::writeCameraRegister("127.0.0.1", kFakeTestRegister, 1); }, 20000));

    OpenedGigECamera camera;
    ASSERT_TRUE(camera.open()) << lastMessage();
    Counter counter;
    VYN_SINK* sink = nullptr;
    EXPECT_TRUE(counter.streams(camera.g, sink)) << lastMessage() << " after " << counter.frames << " frames";
    EXPECT_TRUE(vyn_grabber_stream_stop(camera.g)) << lastMessage();
    vyn_sink_unref(sink);
}
