/*
 * Tests how MainModel hosts plug-ins: creating and finding them, handing events round, unloading,
 * and saving and loading their states. The list of plug-ins belongs to the class and not to a
 * model, so most tests register recorders without creating one, and the fixture unloads them all
 * at the end. The recorders write to one vector, which shows who was called and in what order.
 * Thrower and Spawner misbehave on purpose during an event, and one test dispatches from a second
 * thread.
 */
#include "PluginFixture.h"

#include "app/MainModel.h"
#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginHelpers.h"
#include "plugins/histogram/Histogram.h"
#include "plugins/histogram/PluginHistogram.h"
#include "plugins/roiformat/PluginRoiFormat.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

using app::MainModel;

std::vector<std::string> identifiers()
{
    std::vector<std::string> ids;
    for (const auto& p : MainModel::getPlugins()) {
        ids.push_back(p->identifier());
    }
    return ids;
}

class Host : public TwoCameras {
protected:
    // The registered recorders refer to the fixture's context and call list, so they have to be
    // let go while both still exist.
    void TearDown() override
    {
        MainModel::dispatchOnUnload();
        TwoCameras::TearDown();
    }
    // The recorder is shared with the host, so a test can still set the state it will return after
    // registering it.
    std::shared_ptr<Recorder> add(const std::string& id)
    {
        auto r = std::make_shared<Recorder>(&context, id, calls);
        MainModel::registerPlugin(r);
        return r;
    }
    NullContext context;
    std::vector<std::string> calls;
};

// Fails in three calls and records the others as usual. The frame call throws an int, which a
// handler for std::exception alone would let through.
struct Thrower : Recorder {
    using Recorder::Recorder;
    void deviceOpened(const vyn::DeviceInfo&) override { throw std::runtime_error("plug-in fault"); }
    void deserialize(const vyn::DeviceInfo&, std::string) override { throw std::runtime_error("bad state"); }
    void frameReceived(const vyn::DeviceInfo&, const kelpix::image_descriptor&) override { throw 1; }
};

TEST_F(Host, CreatesTheSixPluginsInOrderAndLoadsThemAfterTheLast)
{
    MainModel model;
    model.createPlugins(&context);
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"roi-format", "overlay", "measure", "avi-capture",
                                                       "image-sequence", "histogram"}));
    EXPECT_TRUE(MainModel::findPlugin<app::PluginRoiFormat>());
    EXPECT_EQ(MainModel::findPlugin<app::PluginRoiFormat>(), MainModel::findPlugin<app::PluginRoiFormat>());
    // The unload also empties the list, so createPlugins below starts from nothing and its result
    // holds no plug-in twice.
    MainModel::dispatchOnUnload();
    EXPECT_TRUE(identifiers().empty());
    EXPECT_FALSE(MainModel::findPlugin<app::PluginRoiFormat>());

    auto info = application::get_application_info();
    // Switching one plug-in off leaves the order of the others as it was.
    info.overlay_plugin_enabled = false;
    model.createPlugins(&context, info);
    EXPECT_EQ(identifiers(),
              (std::vector<std::string>{"roi-format", "measure", "avi-capture", "image-sequence", "histogram"}));
}

TEST_F(Host, HistogramWorkspacesAreOnePerCamera)
{
    MainModel model;
    model.createPlugins(&context);
    auto histogram = MainModel::findPlugin<app::PluginHistogram>();
    ASSERT_TRUE(histogram);
    auto a = histogram->getWorkspace<app::Histogram>(first);
    EXPECT_TRUE(a);
    // devices() returns new objects, so this shows again that the camera counts and not the
    // object.
    EXPECT_EQ(histogram->getWorkspace<app::Histogram>(devices()[0]), a);
}

// The start tells every file it kept in one box once the configuration's cameras are open: each plug-in reads its
// files of a camera when the camera opens, not at its first frame or at a later tick, which a slow machine delays
// past that box.
TEST_F(Host, EveryPluginReadsItsFilesOfACameraWhenTheCameraOpens)
{
    // Set up before the folder is asked for, so that the damaged files go into the temporary home.
    testsupport::TempHome home;
    const std::filesystem::path folder = application::get_user_data_directory();
    std::filesystem::create_directories(folder);
    const std::string base = helper::toUtf8(app::deviceFileName(first));
    // These must match the names the plug-ins use: the measuring file has its camera in the
    // middle, and the histogram file has no underscore after it. A plug-in that changes its file
    // name needs a change here too.
    const std::vector<std::string> files = {base + "_roiFormat.json",    "measure-config-" + base + ".json",
                                            base + "_avi-settings.json", base + "_sequence2.json",
                                            base + "histogram2.json",    base + "_overlays.json"};
    for (const std::string& file : files) {
        // The text breaks off in the middle on purpose. Reading a damaged file leaves a trace in
        // the list of kept files, while reading a whole one would leave none.
        std::ofstream(folder / file) << R"({"parameters": {"Quality": {"type": 1, "val)";
    }
    MainModel model;
    model.createPlugins(&context);
    // Empties the list, so what is found below was read because of the open event and not while
    // the plug-ins were created.
    helper::takeKeptDamagedFiles();
    MainModel::dispatchDeviceOpened(first);
    const std::vector<std::string> kept = helper::takeKeptDamagedFiles();
    for (const std::string& file : files) {
        EXPECT_TRUE(
            std::any_of(kept.begin(), kept.end(),
                        [&](const std::string& k) { return k.rfind((folder / file).string() + " -> ", 0) == 0; }))
            << file << " is not read when the camera opens";
    }
}

TEST_F(Host, AThrowingPluginIsLoggedAndTheOthersStillGetTheEvent)
{
    testsupport::LogCapture log;
    add("a");
    // Placed between the two recorders, so that the line from "b" proves the walk went on after
    // the exception.
    MainModel::registerPlugin(std::make_shared<Thrower>(&context, "thrower", calls));
    add("b");
    MainModel::dispatchDeviceOpened(first);
    // There are no onLoad lines: registering a plug-in does not load it.
    EXPECT_EQ(calls, (std::vector<std::string>{"a.deviceOpened VC-1 11", "b.deviceOpened VC-1 11"}));
    EXPECT_EQ(log.texts("error"),
              std::vector<std::string>{"MainModel::dispatchDeviceOpened() failed in plugin 'thrower': plug-in fault"});
    calls.clear();
    MainModel::dispatchFrameReceived(first, kelpix::image_descriptor{});
    // This time an int was thrown, so the dispatch has to catch more than standard exceptions.
    EXPECT_EQ(calls, (std::vector<std::string>{"a.frameReceived", "b.frameReceived"}));
}

// A plug-in that registers another one while an event is handed round, as a late-loading plug-in might.
struct Spawner : Recorder {
    using Recorder::Recorder;
    void deviceClosed(const vyn::DeviceInfo& d) override
    {
        Recorder::deviceClosed(d);
        // The call is recorded before the registration, so the order in the list shows the walk
        // itself. Registering from inside a plug-in's own call must neither block nor disturb the
        // walk.
        MainModel::registerPlugin(std::make_shared<Recorder>(getContext(), "late", calls));
    }
    // The late plug-in writes here and not into the fixture's list, because this member hides the
    // constructor argument of the same name. The spawner has to live as long as the late plug-in
    // can be called.
    std::vector<std::string> calls;
};

TEST_F(Host, TheListIsNeverChangedUnderAWalk)
{
    add("a");
    auto spawner = std::make_shared<Spawner>(&context, "spawner", calls);
    MainModel::registerPlugin(spawner);
    add("b");
    MainModel::dispatchDeviceClosed(first);
    EXPECT_EQ(calls, (std::vector<std::string>{"a.deviceClosed VC-1 11", "spawner.deviceClosed VC-1 11",
                                               "b.deviceClosed VC-1 11"}))
        << "the plug-in registered during the walk does not get this event";
    // The late plug-in is at the end of the list once the walk is over, so it gets the events that
    // follow.
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"a", "spawner", "b", "late"}));
}

TEST_F(Host, UnloadWhileFramesAreDispatchedOnAnotherThread)
{
    add("a");
    add("b");
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread frameThread([&] {
        while (!stop) {
            MainModel::dispatchFrameReceived(first, kelpix::image_descriptor{});
            ++frames;
        }
    });
    // Waiting for 100 frames makes sure that dispatching is under way when the unload comes.
    while (frames < 100) {
        std::this_thread::yield();
    }
    MainModel::dispatchOnUnload();
    const int atUnload = frames;
    // Another 100 frames after the unload show that the other thread neither hangs nor stops on
    // the emptied list.
    while (frames < atUnload + 100) {
        std::this_thread::yield();
    }
    stop = true;
    // The thread must have ended before the list is cleared, because the test does not take the
    // recorders' lock.
    frameThread.join();
    calls.clear();
    MainModel::dispatchFrameReceived(first, kelpix::image_descriptor{});
    MainModel::dispatchInvalidate();
    EXPECT_TRUE(calls.empty()) << "events after the unload reach no plug-in";
}

TEST_F(Host, PluginStatesRoundTripThroughTheConfigurationArray)
{
    testsupport::LogCapture log;
    auto a = add("a");
    a->state = R"({"x": 1})";
    a->global = R"({"g": true})";
    // Has a global state but none for the camera, the case that the saved array is expected to
    // leave out.
    auto onlyGlobal = add("only-global");
    onlyGlobal->global = R"([1])";
    auto broken = add("broken");
    broken->state = "{ not json";
    auto b = add("b");
    b->state = R"([2, 3])";

    // A state that cannot be serialised fails the whole save, so that no file is written without it.
    EXPECT_THROW(MainModel::savePluginStates(first), std::runtime_error);
    ASSERT_EQ(log.texts("error").size(), 1u);
    EXPECT_EQ(log.texts("error")[0].rfind("Failed to serialize plugin: broken: ", 0), 0u);
    // An empty state means nothing to save, so the same plug-in no longer stands in the way.
    broken->state.clear();

    // Both sides are parsed, so spaces and the order of keys do not matter. The global part of
    // "only-global" is dropped along with its element.
    const auto saved = nlohmann::json::parse(MainModel::savePluginStates(first));
    EXPECT_EQ(saved, nlohmann::json::parse(R"([{"global": {"g": true}, "name": "a", "state": {"x": 1}},
                                               {"name": "b", "state": [2, 3]}])"))
        << "a plug-in without per-camera state has no element";

    log.clear();
    calls.clear();
    MainModel::registerPlugin(std::make_shared<Thrower>(&context, "thrower", calls));
    // "A" finds no plug-in because case counts, and elements that are no object or have no name
    // are passed over. "a" gets its global state before the camera's, and "b" without a state gets
    // no call. The states go to the second camera, although a save was made for the first.
    MainModel::loadPluginStates(second, R"([{"name": "A", "state": 0}, {"name": "thrower", "state": 1},
                                           "not an object", {"state": 2}, {"name": 5},
                                           {"name": "a", "global": {"g": false}, "state": {"x": 9}},
                                           {"name": "b"}])");
    EXPECT_EQ(calls,
              (std::vector<std::string>{R"(a.deserialize_global {"g":false})", R"(a.deserialize VC-2 22 {"x":9})"}));
    // Only the plug-in that threw and the name that is a number are logged. An unknown name is no
    // error, since a configuration may come from a set-up with other plug-ins.
    EXPECT_EQ(log.texts("error"),
              (std::vector<std::string>{"Failed to deserialize plugin: thrower", "Failed to deserialize plugin: 5"}));
    // A faulty element costs only itself, but text that is not JSON at all goes to the caller as
    // an exception.
    EXPECT_THROW(MainModel::loadPluginStates(second, "[{"), nlohmann::json::parse_error);
}

} // namespace
