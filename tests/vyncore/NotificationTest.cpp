#include "VyncoreTest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Probe {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    std::atomic<int> releases{0};
    std::thread::id thread;
    std::string lastName;
    bool blockInCallback = false; // under mutex: a call waits in the callback until unblock()
    std::atomic<bool> inCallback{false};
    std::atomic<bool> removeInside{false};

    static void notify(VYN_PROPERTY* p, void* ctx)
    {
        auto* probe = static_cast<Probe*>(ctx);
        {
            std::unique_lock lock(probe->mutex);
            probe->inCallback = true;
            probe->cv.notify_all();
        }
        if (probe->removeInside)
            vyn_prop_event_remove_notification(p, notify, ctx);
        {
            std::unique_lock lock(probe->mutex);
            probe->cv.wait(lock, [&] { return !probe->blockInCallback; });
            ++probe->calls;
            probe->thread = std::this_thread::get_id();
            probe->lastName = vyn_prop_get_name(p);
            probe->inCallback = false;
        }
        probe->cv.notify_all();
    }
    // The library may release from any of its threads, also after the call that let go of the registration
    // returned: told under the lock, so that a waiter who then ends the probe finds the releasing thread done.
    static void release(void* ctx)
    {
        auto* probe = static_cast<Probe*>(ctx);
        std::lock_guard lock(probe->mutex);
        ++probe->releases;
        probe->cv.notify_all();
    }

    bool waitCalls(int n, int ms = 5000)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return calls >= n; });
    }
    bool waitReleases(int n, int ms = 5000)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return releases >= n; });
    }
    bool waitEntered(int ms = 5000)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return inCallback.load(); });
    }
    void unblock()
    {
        {
            std::lock_guard lock(mutex);
            blockInCallback = false;
        }
        cv.notify_all();
    }
    int callCount()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

} // namespace

class NotificationTest : public DeviceTest {};

TEST_F(NotificationTest, WritesNotifyTheChangedFeaturesOnALibraryThread)
{
    OpenDevice dev;
    Probe offset, width, gain;
    VYN_PROPERTY* ox = dev.find("OffsetX");
    VYN_PROPERTY* w = dev.find("Width");
    VYN_PROPERTY* g = dev.find("Gain");
    ASSERT_TRUE(vyn_prop_event_add_notification(ox, Probe::notify, &offset, Probe::release));
    ASSERT_TRUE(vyn_prop_event_add_notification(w, Probe::notify, &width, Probe::release));
    ASSERT_TRUE(vyn_prop_event_add_notification(g, Probe::notify, &gain, Probe::release));

    // Width changes its own value and the offset's limit; the gain stays as it was.
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 320));
    ASSERT_TRUE(width.waitCalls(1));
    ASSERT_TRUE(offset.waitCalls(1));
    EXPECT_EQ(offset.lastName, "OffsetX");
    EXPECT_NE(offset.thread, std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gain.callCount(), 0);

    // A write that changes nothing notifies nothing.
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 320));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(width.callCount(), 1);

    // Removal through another handle of the same feature stops the calls and releases once.
    VYN_PROPERTY* w2 = nullptr;
    ASSERT_TRUE(vyn_propmap_find_integer(dev.map, "Width", &w2));
    ASSERT_TRUE(vyn_prop_event_remove_notification(w2, Probe::notify, &width));
    EXPECT_EQ(width.releases, 1);
    EXPECT_FALSE(vyn_prop_event_remove_notification(w2, Probe::notify, &width));
    EXPECT_EQ(lastCode(), VYN_ERROR_NOT_FOUND);
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 160));
    ASSERT_TRUE(offset.waitCalls(2));
    EXPECT_EQ(width.callCount(), 1);

    for (auto* p : {ox, w, w2, g})
        vyn_prop_unref(p);
    vyn_propmap_unref(dev.map);
    dev.map = nullptr;
    // Registrations nobody removed are released with the device.
    vyn_grabber_unref(dev.grabber);
    dev.grabber = nullptr;
    // Notifications still queued hold the map a little longer.
    EXPECT_TRUE(offset.waitReleases(1));
    EXPECT_TRUE(gain.waitReleases(1));
    EXPECT_EQ(offset.releases, 1);
    EXPECT_EQ(gain.releases, 1);
}

TEST_F(NotificationTest, RemovalWaitsForARunningCallback)
{
    OpenDevice dev;
    // Unlocked before the registration, so that the one write below makes exactly one change to report.
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "GainAuto", "Off"));
    Probe probe;
    probe.blockInCallback = true;
    VYN_PROPERTY* gain = dev.find("Gain");
    ASSERT_TRUE(vyn_prop_event_add_notification(gain, Probe::notify, &probe, Probe::release));
    ASSERT_TRUE(vyn_prop_float_set_value(gain, 6.0));
    ASSERT_TRUE(probe.waitEntered());

    std::atomic<bool> removed{false};
    bool runningAtReturn = true;
    int callsAtReturn = -1, releasesAtReturn = -1;
    std::thread remover([&] {
        EXPECT_TRUE(vyn_prop_event_remove_notification(gain, Probe::notify, &probe));
        runningAtReturn = probe.inCallback;
        callsAtReturn = probe.callCount();
        releasesAtReturn = probe.releases;
        removed = true;
    });
    // The callback stays blocked meanwhile, so the removal must not return however long we look; a slow machine
    // only shortens the look, it cannot make a sound library fail here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed);
    EXPECT_EQ(probe.releases, 0);
    probe.unblock();
    remover.join();
    // The callback had finished and been released by the time removal returned.
    EXPECT_FALSE(runningAtReturn);
    EXPECT_EQ(callsAtReturn, 1);
    EXPECT_EQ(releasesAtReturn, 1);

    // No call of the removed registration comes later: one made after it is called for the next change, and
    // the removed one, which would run first, is not.
    Probe witness;
    ASSERT_TRUE(vyn_prop_event_add_notification(gain, Probe::notify, &witness, nullptr));
    ASSERT_TRUE(vyn_prop_float_set_value(gain, 7.0));
    ASSERT_TRUE(witness.waitCalls(1));
    EXPECT_EQ(probe.callCount(), 1);
    EXPECT_EQ(probe.releases, 1);
    ASSERT_TRUE(vyn_prop_event_remove_notification(gain, Probe::notify, &witness));
    vyn_prop_unref(gain);
}

TEST_F(NotificationTest, RemovalFromInsideTheCallbackDoesNotDeadlock)
{
    OpenDevice dev;
    Probe probe;
    probe.removeInside = true;
    VYN_PROPERTY* gain = dev.find("Gain");
    ASSERT_TRUE(vyn_prop_event_add_notification(gain, Probe::notify, &probe, Probe::release));
    ASSERT_TRUE(vyn_prop_float_set_value(gain, 3.0));
    ASSERT_TRUE(probe.waitCalls(1));
    ASSERT_TRUE(probe.waitReleases(1));
    EXPECT_EQ(probe.releases, 1);
    ASSERT_TRUE(vyn_prop_float_set_value(gain, 4.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.callCount(), 1);
    vyn_prop_unref(gain);
}

// Registration failures keep nothing: the release callback is never called for them.
TEST_F(NotificationTest, ADeviceCanRefuseNotificationsOfOneOrEveryFeature)
{
    struct Case {
        const char* fail;
        bool gainRefused, widthRefused;
    } cases[] = {{"add_notification:Gain", true, false}, {"notification", true, true}, {"write:Gain", false, false}};
    for (const auto& c : cases) {
        useVirtualDevices(std::string(R"([{"model":"N","serial":"N1","fail":")") + c.fail + "\"}]");
        OpenDevice dev;
        for (auto [name, refused] : {std::pair{"Gain", c.gainRefused}, std::pair{"Width", c.widthRefused}}) {
            Probe probe;
            VYN_PROPERTY* p = dev.find(name);
            EXPECT_EQ(vyn_prop_event_add_notification(p, Probe::notify, &probe, Probe::release), !refused)
                << c.fail << " " << name;
            if (refused) {
                EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_ERROR);
                EXPECT_NE(lastMessage().find(name), std::string::npos) << lastMessage();
            } else {
                EXPECT_TRUE(vyn_prop_event_remove_notification(p, Probe::notify, &probe));
            }
            EXPECT_EQ(probe.releases, refused ? 0 : 1) << c.fail << " " << name;
            vyn_prop_unref(p);
        }
    }
}

TEST_F(NotificationTest, CameraSideChangesAndEventsNotifyWhileStreaming)
{
    OpenDevice dev;
    Probe exposure, event;
    VYN_PROPERTY* exp = dev.find("ExposureTime");
    VYN_PROPERTY* ev = dev.find("EventExposureEnd");
    ASSERT_TRUE(vyn_prop_event_add_notification(exp, Probe::notify, &exposure, nullptr));
    ASSERT_TRUE(vyn_prop_event_add_notification(ev, Probe::notify, &event, nullptr));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "EventSelector", "ExposureEnd"));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "EventNotification", "On"));
    VYN_PROPERTY* e = dev.find("ExposureTime");
    ASSERT_TRUE(vyn_prop_float_set_value(e, 40000.0));
    ASSERT_TRUE(exposure.waitCalls(1));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "ExposureAuto", "Continuous"));
    vyn_queuesink_config cfg{};
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(vyn_queuesink_create(&sink, &cfg));
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    EXPECT_TRUE(event.waitCalls(1));
    EXPECT_TRUE(exposure.waitCalls(2)); // the camera's auto exposure moved the value
    double now = 0;
    ASSERT_TRUE(vyn_prop_float_get_value(e, &now));
    EXPECT_LT(now, 40000.0);
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    ASSERT_TRUE(vyn_prop_event_remove_notification(exp, Probe::notify, &exposure));
    ASSERT_TRUE(vyn_prop_event_remove_notification(ev, Probe::notify, &event));
    vyn_sink_unref(sink);
    for (auto* p : {exp, ev, e})
        vyn_prop_unref(p);
}

// A registration reads nothing of the device: the event thread reads the feature's first state later. A change
// that comes before that reading is still told, by a write through the library as by the stream's start; an
// unchanged feature beside it is told nothing when the write was the library's.
TEST_F(NotificationTest, AChangeRightAfterTheRegistrationIsTold)
{
    OpenDevice dev;
    VYN_PROPERTY* width = dev.find("Width");
    VYN_PROPERTY* gain = dev.find("Gain");
    for (int round = 0; round < 20; ++round) {
        Probe locked, written, unchanged;
        ASSERT_TRUE(vyn_prop_event_add_notification(width, Probe::notify, &locked, nullptr));
        vyn_queuesink_config cfg{};
        VYN_SINK* sink = nullptr;
        ASSERT_TRUE(vyn_queuesink_create(&sink, &cfg));
        ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, false)); // Width is locked from here on
        EXPECT_TRUE(locked.waitCalls(1)) << round;
        ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
        vyn_sink_unref(sink);
        ASSERT_TRUE(vyn_prop_event_remove_notification(width, Probe::notify, &locked));

        ASSERT_TRUE(vyn_prop_event_add_notification(width, Probe::notify, &written, nullptr));
        ASSERT_TRUE(vyn_prop_event_add_notification(gain, Probe::notify, &unchanged, nullptr));
        ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", round % 2 ? 320 : 256));
        EXPECT_TRUE(written.waitCalls(1)) << round;
        ASSERT_TRUE(vyn_prop_event_remove_notification(width, Probe::notify, &written));
        ASSERT_TRUE(vyn_prop_event_remove_notification(gain, Probe::notify, &unchanged));
        EXPECT_EQ(unchanged.callCount(), 0) << round;
    }
    vyn_prop_unref(width);
    vyn_prop_unref(gain);
}
