/*
 * Pins down how app::MainModel opens, selects, replaces and closes cameras, applies and stores
 * their settings, and passes commands on, using fake cameras. The fixture notes what the model
 * announces in events, in the order raised, and each fake notes the calls it gets in calls. Most
 * tests clear these lists right before the step of interest and compare whole sequences
 * afterwards, so an extra, missing or reordered entry fails. Errors the model catches itself are
 * checked through the log.
 */
#include "ModelFixture.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"

#include <fstream>
#include <thread>

namespace {

using app::MainModel;
namespace fs = std::filesystem;

TEST_F(Model, OpeningAnnouncesThenSelects)
{
    auto a = open(L"VC-1 11");
    EXPECT_EQ(events, (std::vector<std::string>{"opened VC-1 11", "rec.deviceOpened VC-1 11", "selected VC-1 11"}));
    EXPECT_EQ(fake(a).calls, (std::vector<std::string>{"setImageReadyCallback", "setPixelformat Mono8",
                                                       "setResolution 640x480", "setFramerate 30"}))
        << "without a settings file the camera gets the reasonable format and rate";
    events.clear();
    // With false, neither opened nor rec.deviceOpened is raised, but the camera is still added and
    // selected.
    open(L"VC-2 22", false);
    EXPECT_EQ(events, std::vector<std::string>{"selected VC-2 22"});
    EXPECT_EQ(model->getDevices().size(), 2u);

    events.clear();
    EXPECT_FALSE(model->openDeviceByName(L"not connected", true));
    EXPECT_TRUE(events.empty());
    // An unknown name above fails without an event; a camera that is found but throws while
    // opening is announced with the exception's text. Neither joins the device list, which stays
    // at 2.
    factory->prepare = [](FakeDevice& d) { d.throwOnOpen = true; };
    EXPECT_FALSE(model->openDeviceByName(L"VC-3 33", true));
    EXPECT_EQ(events, std::vector<std::string>{"open failed VC-3 33: open broke"});
    EXPECT_EQ(model->getDevices().size(), 2u);
}

TEST_F(Model, SettingsFileOrHandedStateIsApplied)
{
    // The file has to exist before the camera is opened, because the state is read during the
    // open.
    std::ofstream(userFile("VC-1 11.json")) << R"({"Gain":5})";
    auto a = open(L"VC-1 11");
    EXPECT_EQ(fake(a).loadedState, R"({"Gain":5})");
    // Without a state there were four calls in the test above, three of them setting format,
    // resolution and rate.
    EXPECT_EQ(fake(a).calls.size(), 2u) << "an applied state needs no default format";
    // This camera gets its state with the call, as the two bytes of an empty JSON object.
    ASSERT_TRUE(model->openDeviceByName(L"VC-2 22", {'{', '}'}, true));
    EXPECT_EQ(fake(model->selectedDevice()).loadedState, "{}");

    // Closing writes the settings file through a whole-file replace, named after the unique name.
    fake(a).savedState = R"({"Gain":9})";
    model->closeAllDevices();
    std::ifstream in(userFile("VC-1 11.json"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"Gain":9})");
}

TEST_F(Model, ClosingMovesTheSelectionToTheFirstRemainingCamera)
{
    // The declarators run from left to right, so c is opened last and is the selected camera.
    auto a = open(L"VC-1 11"), b = open(L"VC-2 22"), c = open(L"VC-3 33");
    events.clear();
    model->select_device(c->deviceInfo());
    EXPECT_TRUE(events.empty()) << "selecting the selected camera raises nothing";
    model->close_device(b, true, true);
    EXPECT_EQ(events, (std::vector<std::string>{"rec.deviceClosed VC-2 22", "closed VC-2 22"}))
        << "closing another camera than the selected one keeps the selection";
    events.clear();
    model->close_device();
    EXPECT_EQ(events, (std::vector<std::string>{"rec.deviceClosed VC-3 33", "closed VC-3 33", "selected VC-1 11"}));
    // A closed camera cannot be selected again: the call logs an error and leaves the selection on
    // a, which the next close then shows.
    model->select_device(c->deviceInfo());
    EXPECT_EQ(log->texts("error"),
              std::vector<std::string>{"MainModel::select_device() failed: Device 'VC-3 33' is not availabale."});
    events.clear();
    model->close_device();
    EXPECT_EQ(events, (std::vector<std::string>{"rec.deviceClosed VC-1 11", "closed VC-1 11", "selected null"}));
    EXPECT_FALSE(model->hasDevice());
    EXPECT_THROW(model->device(), std::runtime_error);

    open(L"VC-1 11");
    open(L"VC-2 22");
    events.clear();
    // Unlike close_device, this raises no selected event between the closes or after them, so no
    // listener is pointed at a camera that is about to go.
    model->closeAllDevices();
    EXPECT_EQ(events, (std::vector<std::string>{"rec.deviceClosed VC-1 11", "closed VC-1 11",
                                                "rec.deviceClosed VC-2 22", "closed VC-2 22"}));
    EXPECT_TRUE(model->getDevices().empty());
}

TEST_F(Model, AvailableNamesLeaveOutOpenCameras)
{
    open(L"VC-2 22");
    EXPECT_EQ(model->availableDeviceNames(), (std::vector<std::wstring>{L"VC-1 11", L"VC-3 33"}));
}

TEST_F(Model, ReplacingTheSelectedCamera)
{
    auto a = open(L"VC-1 11");
    events.clear();
    // A replacement that cannot be opened leaves the old camera open and selected.
    EXPECT_FALSE(model->update_device(L"gone"));
    EXPECT_EQ(model->selectedDevice(), a);
    EXPECT_TRUE(model->update_device(L"VC-2 22"));
    // The new camera is selected before the old one is closed, so there is a selected camera
    // throughout. Neither opened nor closed is raised, only the rec entry for the old camera.
    EXPECT_EQ(events, (std::vector<std::string>{"selected VC-2 22", "rec.deviceClosed VC-1 11"}));
    EXPECT_EQ(model->getDevices().size(), 1u);
}

TEST_F(Model, TheDeviceOrderFollowsTheTabsAndADroppedCameraIsClosed)
{
    auto a = open(L"VC-1 11"), b = open(L"VC-2 22"), c = open(L"VC-3 33");
    model->updateDeviceOrder({c->deviceInfo(), a->deviceInfo(), b->deviceInfo()});
    EXPECT_EQ(model->getDevices(), (std::vector<MainModel::DevicePtr>{c, a, b}));
    events.clear();
    // Leaving c out of the order closes it like any other close: its settings file is written, and
    // as it was the selected camera, the selection moves to the first one left.
    model->updateDeviceOrder({a->deviceInfo(), b->deviceInfo()});
    EXPECT_EQ(model->getDevices(), (std::vector<MainModel::DevicePtr>{a, b}));
    EXPECT_EQ(events, (std::vector<std::string>{"rec.deviceClosed VC-3 33", "closed VC-3 33", "selected VC-1 11"}));
    EXPECT_TRUE(fs::exists(userFile("VC-3 33.json")));
}

TEST_F(Model, UpdateReportsLostAndSilentCameras)
{
    auto a = open(L"VC-1 11"), b = open(L"VC-2 22");
    fake(a).lost = true;
    fake(b).silent = true;
    events.clear();
    model->update();
    // Closed before it is told: the box's event loop runs further passes, which must not find the camera again.
    EXPECT_EQ(events, (std::vector<std::string>{"rec.deviceClosed VC-1 11", "closed VC-1 11", "lost VC-1 11",
                                                "no images VC-2 22"}));
    EXPECT_EQ(model->selectedDevice(), b) << "the lost camera was not selected";
    // Only the last three calls matter, as those made on opening come before them. The watchdog
    // must be off before the event is raised and on again after it.
    const auto& calls = fake(b).calls;
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"watchdog off", "no images event", "watchdog on"}));
    EXPECT_EQ(fake(b).meterUpdates, 1);
}

TEST_F(Model, ThePixelProbeSamplesFramesOfTheSelectedCamera)
{
    auto a = open(L"VC-1 11"), b = open(L"VC-2 22");
    events.clear();
    // Frames arrive on another thread, as from the camera library; the join makes sure the
    // delivery is over before update looks for it.
    std::thread([&] { fake(b).deliver(); }).join();
    model->update();
    EXPECT_TRUE(events.empty() || events == std::vector<std::string>{"rec.frameReceived"})
        << "the probe is off until the first position";
    // The position is cut to whole pixels, not rounded: 5.9 and 3.2 become 5,3.
    model->updatePixelProbe(b->deviceInfo(), {5.9f, 3.2f});
    events.clear();
    std::thread([&] {
        fake(a).deliver(); // not selected: not sampled
        fake(b).deliver();
        fake(b).deliver();
    }).join();
    model->update();
    // The second pass shows that an announcement is not repeated without a new frame.
    model->update();
    EXPECT_EQ(events,
              (std::vector<std::string>{"rec.frameReceived", "rec.frameReceived", "rec.frameReceived", "pixel 5,3 r5"}))
        << "several frames between two updates give one announcement";
    events.clear();
    fake(b).paused = true;
    // No frame and no update follow before the check, so the pixel has to be announced from within
    // this call.
    model->updatePixelProbe(b->deviceInfo(), {1.0f, 2.0f});
    EXPECT_EQ(events, std::vector<std::string>{"pixel 1,2 r1"}) << "a paused camera answers at once";

    // A frame listener that throws does not unwind into the library's thread.
    model->frameReceivedEvents.push_back([](app::IViewBase*, app::IDeviceController*, kelpix::image_descriptor) {
        throw std::runtime_error("listener fault");
    });
    // The listener runs on the delivering thread, where an escaping exception would end the
    // program through std::terminate. The model catches it and logs its text.
    std::thread([&] { fake(b).deliver(); }).join();
    EXPECT_EQ(log->texts("error"), std::vector<std::string>{"MainModel::notifyFrameReceived() failed: listener fault"});
}

TEST_F(Model, CommandsWithoutACameraLogTheirOwnMessage)
{
    struct Case {
        std::function<void()> run;
        std::string name;
    };
    // Some commands still return a value without a camera: pause_resume gives true, snap_image an
    // image with format 0, and fixRoiFormatRect the rectangle it was given, even with its negative
    // left edge.
    const std::vector<Case> cases = {
        {[&] { model->start(); }, "start"},
        {[&] { model->stop(); }, "stop"},
        {[&] { EXPECT_TRUE(model->pause_resume()); }, "pause_resume"},
        {[&] { EXPECT_EQ(model->snap_image().format, 0); }, "snap_image"},
        {[&] { model->set_framerate(5); }, "set_framerate"},
        {[&] { model->set_videoformat("Mono8", 1, 1); }, "set_videoformat"},
        {[&] { model->set_BinningMode("2x2"); }, "set_BinningMode"},
        {[&] { model->set_inputchannel("1"); }, "set_inputchannel"},
        {[&] { model->set_videonorm("PAL"); }, "set_videonorm"},
        {[&] { model->setAutoFocusRoiEnabled(true); }, "setAutoFocusRoiEnabled"},
        {[&] { model->startAutoFocus(); }, "startAutoFocus"},
        {[&] {
             EXPECT_EQ(model->fixRoiFormatRect({-1, 2, 3, 4}), (std::array<int32_t, 4>{-1, 2, 3, 4}));
         },
         "fixRoiFormatRect"},
        {[&] { model->close_device(); }, "close_device"},
        {[&] { EXPECT_FALSE(model->update_device(L"VC-1 11")); }, "update_device"},
    };
    for (const auto& c : cases) {
        // Cleared for each command, so that each must log exactly one message, with its own name
        // in it.
        log->clear();
        c.run();
        EXPECT_EQ(log->texts("error"),
                  std::vector<std::string>{"MainModel::" + c.name + "() failed: No device selected."});
    }
    // These three throw instead of logging, so their callers have to check for a camera first or
    // catch.
    EXPECT_THROW(model->transform(), std::runtime_error);
    EXPECT_THROW(model->resetDevice(), std::runtime_error);
    EXPECT_THROW(model->grabber(), std::runtime_error);
}

TEST_F(Model, ChangesThatNeedAStoppedStreamRestartIt)
{
    auto a = open(L"VC-1 11");
    fake(a).calls.clear();
    model->set_framerate(15);
    EXPECT_EQ(fake(a).calls, std::vector<std::string>{"setFramerate 15"}) << "a stopped camera stays stopped";
    model->start();
    fake(a).calls.clear();
    events.clear();
    // The width of 4000 is corrected to 1024 before it is set, and the rate of 15 chosen earlier
    // is set again after the format. The stop and start around them appear because the stream
    // runs.
    model->set_videoformat("RGB8", 4000, 300);
    EXPECT_EQ(fake(a).calls, (std::vector<std::string>{"stop", "setPixelformat RGB8", "setResolution 1024x300",
                                                       "setFramerate 15", "start"}));
    EXPECT_EQ(events, std::vector<std::string>{"starting VC-1 11"});
    // In the 1024x300 picture the left edge -5 becomes 0 and the height 500 becomes 300, while the
    // width 700 fits and stays.
    EXPECT_EQ(model->fixRoiFormatRect({-5, 10, 700, 500}), (std::array<int32_t, 4>{0, 10, 700, 300}));

    // The first call pauses and returns false, the second resumes and returns true.
    EXPECT_FALSE(model->pause_resume());
    EXPECT_TRUE(model->pause_resume());

    fake(a).failStart = true;
    model->stop();
    events.clear();
    // The starting event comes before the attempt, so a failed start raises both events. The
    // exception ends up in the log and does not reach the caller.
    model->start();
    EXPECT_EQ(events, (std::vector<std::string>{"starting VC-1 11", "start failed VC-1 11"}));
    EXPECT_EQ(log->texts("error"), std::vector<std::string>{"MainModel::start(): Failed to start live stream. what(): "
                                                            "Failed to start live: no stream"});

    // The autofocus takes the last probe position, again cut to whole pixels: 12.7 and 8.1 give
    // 12,8.
    model->updatePixelProbe(a->deviceInfo(), {12.7f, 8.1f});
    model->startAutoFocus();
    EXPECT_EQ(fake(a).calls.back(), "startAutoFocus 12,8");
}

TEST_F(Model, OnlyAZoomChangeMarksTheTransformChanged)
{
    auto a = open(L"VC-1 11");
    model->set_transform(a->deviceInfo(), true, false, 1.0f, 90.0f, 3, 4);
    EXPECT_FALSE(model->transform().changed);
    EXPECT_EQ(model->transform().rotation, 90.0f);
    EXPECT_TRUE(model->transform().horizontal_flip);
    // Only the zoom differs from the first call, which set flip and rotation without marking a
    // change.
    model->set_transform(a->deviceInfo(), true, false, 2.0f, 90.0f, 3, 4);
    EXPECT_TRUE(model->transform(a->deviceInfo()).changed);
}

TEST_F(Model, DeviceSettingsFileNamesReplaceWhatFileNamesCannotHoldAndNeverCollide)
{
    // With colon and slash replaced by underscores, the first two names both become a_b_c|d, so
    // replacing alone would give two cameras one file.
    configure(R"({"devices":[{"model":"VC","serial":"1","unique_name":"a:b/c|d"},
                             {"model":"VC","serial":"2","unique_name":"a/b:c|d"},
                             {"model":"VC-1","serial":"11","unique_name":"VC-1 11"}]})");
    // Files of the names used so far: an ordinary name's own, and one with the characters replaced.
    helper::writeFile(userFile("VC-1 11.json").wstring(), "{\"mine\":1}");
    helper::writeFile(userFile("a_b_c|d.json").wstring(), "{\"old\":1}");

    auto a = open(L"a:b/c|d");
    auto b = open(L"a/b:c|d");
    const std::wstring nameA = MainModel::deviceStateFileName(a);
    // Only the part up to the tilde is fixed here; what follows it keeps the two names apart.
    EXPECT_EQ(nameA.rfind(L"a_b_c|d~", 0), 0u) << helper::toUtf8(nameA);
    EXPECT_NE(nameA, MainModel::deviceStateFileName(b)) << "two cameras, two files";
    EXPECT_EQ(model->currentDeviceStateFileName(), MainModel::deviceStateFileName(b));
    EXPECT_EQ(fake(a).loadedState, "{\"old\":1}") << "the file of the name used before is still found";

    auto ordinary = open(L"VC-1 11");
    // A name with nothing to replace gets no suffix, so its existing file stays in use.
    EXPECT_EQ(MainModel::deviceStateFileName(ordinary), L"VC-1 11");
    EXPECT_EQ(fake(ordinary).loadedState, "{\"mine\":1}");

    // Closing writes each camera's own file; the next opening reads that one.
    model->closeAllDevices();
    EXPECT_TRUE(std::filesystem::exists(userFile(helper::toUtf8(nameA) + ".json")));
}

} // namespace
