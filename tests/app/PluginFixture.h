/*
 * Supplies two things to the plug-in tests: a pair of configured virtual cameras, and a plug-in
 * that writes down its calls. The recorders of a test are given one shared vector, so the vector
 * shows the order of calls across plug-ins. The serialising calls are not written down but return
 * texts that the test sets beforehand.
 */
#pragma once
#include "../vyn/VirtualCameras.h"

#include "support/NullPluginContext.h"

#include "plugin_framework/PluginBase.h"
#include "plugin_framework/PluginContext.h"

#include <mutex>
#include <string>
#include <vector>

// Two virtual cameras with known unique names.
class TwoCameras : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failure in the base set-up
        // has to be asked for here.
        if (HasFatalFailure())
            return;
        configure(R"({"devices":[{"model":"VC-1","serial":"11","unique_name":"VC-1 11"},
                                 {"model":"VC-2","serial":"22","unique_name":"VC-2 22"}]})");
        const auto listed = devices();
        // Fatal, because the next lines index both elements.
        ASSERT_EQ(listed.size(), 2u);
        first = listed[0];
        second = listed[1];
    }
    vyn::DeviceInfo first, second;
};

// Writes down every call it receives as "<id>.<operation>[ <device>]"; shared by all recorders of a test.
class Recorder : public app::Plugin::PluginBase {
public:
    // Only a reference to the list is kept, so the list must live as long as any call can reach
    // the recorder.
    Recorder(app::Plugin::PluginContext* context, const std::string& id, std::vector<std::string>& calls)
        : PluginBase(context, id), calls_(calls)
    {
    }
    void onLoad() override { note("onLoad"); }
    void onUnload() override { note("onUnload"); }
    void deviceOpened(const vyn::DeviceInfo& d) override { note("deviceOpened " + d.uniqueName()); }
    void deviceClosed(const vyn::DeviceInfo& d) override { note("deviceClosed " + d.uniqueName()); }
    void rebindWorkspace(const vyn::DeviceInfo& d) override { note("rebindWorkspace " + d.uniqueName()); }
    void invalidate() override { note("invalidate"); }
    // Frames are noted without the camera's name, so a test cannot tell from the line which camera
    // a frame came from.
    void frameReceived(const vyn::DeviceInfo&, const kelpix::image_descriptor&) override { note("frameReceived"); }
    std::string serialize(const vyn::DeviceInfo&) override { return state; }
    std::string serialize_global() override { return global; }
    void deserialize(const vyn::DeviceInfo& d, std::string text) override
    {
        // For a recorder "a" this gives, for example, a.deserialize VC-2 22 {"x":9}.
        note("deserialize " + d.uniqueName() + " " + text);
    }
    void deserialize_global(std::string text) override { note("deserialize_global " + text); }

    // What the next save returns for a camera and for the plug-in as a whole. Both start empty,
    // which stands for nothing to save.
    std::string state, global;

protected:
    void note(const std::string& what)
    {
        // One lock for every recorder: they write to the same list, frames from another thread.
        static std::mutex mutex;
        // The lock covers writers only. A test that reads or clears the list must first make sure
        // that no other thread is still dispatching.
        std::lock_guard lock(mutex);
        calls_.push_back(identifier() + "." + what);
    }

private:
    std::vector<std::string>& calls_;
};
