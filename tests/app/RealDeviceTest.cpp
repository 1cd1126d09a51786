// The model over the program's device controllers and the library's virtual cameras.
#include "../vyn/VirtualCameras.h"
#include "../vyn/Waiter.h"

#include "app/MainModel.h"
#include "app/VideoDeviceAdapter.h"
#include "application/ApplicationInfo.h"
#include "support/Polling.h"
#include "support/TempHome.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Fixture that puts a model on top of two virtual cameras and counts the frames its listener
// receives. Set-up goes from base class to cameras, model and listener, and TearDown releases the
// model before the base class cleans up.
class RealDevices : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        // A fatal assertion in the base set-up only ends that function, so without this check the
        // model would be built on a failed set-up.
        if (HasFatalFailure())
            return;
        configure(R"({"devices":[{"model":"VC-1","serial":"11","unique_name":"VC-1 11"},
                                 {"model":"VC-2","serial":"22","unique_name":"VC-2 22"}]})");
        model = std::make_unique<app::MainModel>();
        model->frameReceivedEvents.push_back(
            [this](app::IViewBase*, app::IDeviceController*, kelpix::image_descriptor) { ++frames; });
    }
    void TearDown() override
    {
        // The listener writes to frames, which is declared after model and would be destroyed
        // before it, so the model is released here while the fixture is still whole.
        model.reset();
        VirtualCameraTest::TearDown();
    }
    template <typename F> static bool waitFor(F condition)
    {
        return testsupport::waitUntil(condition, std::chrono::seconds(20), std::chrono::milliseconds(5));
    }
    testsupport::TempHome home;
    std::unique_ptr<app::MainModel> model;
    // Atomic, so that the listener may count on another thread while the test polls.
    std::atomic<int> frames{0};
};

TEST_F(RealDevices, OpenStreamSnapAndSaveTheConfiguration)
{
    ASSERT_TRUE(model->openDeviceByName(L"VC-1 11", true));
    auto device = model->selectedDevice();
    ASSERT_TRUE(app::videoDeviceOf(device));
    EXPECT_EQ(device->deviceName(), "VC-1 11");
    EXPECT_FALSE(device->pixelFormatNames().empty());
    model->start();
    ASSERT_TRUE(waitFor([&] { return frames > 3; })) << "frames reach the model's listeners";

    // A snapshot written by the model's worker.
    const auto file = home.path() / "shot.png";
    const kelpix::image_descriptor shot = model->snap_image();
    ASSERT_NE(shot.format, 0);
    model->saveImage(shot, device->transform(), device->deviceInfo(), file.wstring(), 100);
    // The file can exist before its content is written, so the size has to be polled as well.
    ASSERT_TRUE(waitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }));

    // A user configuration embeds the device state the library made, as JSON.
    const auto config = home.path() / "mine.json";
    ASSERT_TRUE(model->save_configuration(config.wstring(), true));
    std::ifstream in(config);
    // Nothing waits here: parse throws on a cut-off file, so the save must be complete when
    // save_configuration returns.
    const auto saved = nlohmann::json::parse(in);
    EXPECT_TRUE(saved["devices"][0]["state"].is_object());
    model->closeAllDevices();
    EXPECT_FALSE(device->isValid()) << "closed, although the test still holds it";
    EXPECT_TRUE(fs::exists(fs::path(application::get_user_data_directory()) / "VC-1 11.json"))
        << "closing writes the device settings file";

    // Frames of the first stream must not satisfy the wait below.
    frames = 0;
    ASSERT_TRUE(model->load_configuration(config.wstring(), true, {}));
    ASSERT_EQ(model->getDevices().size(), 1u);
    // start() is not called again, so loading the configuration has to start the stream by itself.
    EXPECT_TRUE(waitFor([&] { return frames > 3; })) << "the loaded camera streams again";
}

// A settings file that the camera cannot take is kept beside itself before the close writes the camera's own, and
// the camera opens and streams all the same.
TEST_F(RealDevices, ADamagedSettingsFileIsKeptAndTheCameraOpens)
{
    const fs::path file = fs::path(application::get_user_data_directory()) / "VC-1 11.json";
    // The first text breaks off inside a key and is not JSON; the second parses but has no
    // features object.
    for (const std::string& damaged : {std::string(R"({"format":"vyncore-device-state","version":1,"features":{"Ga)"),
                                       std::string(R"({"format":"vyncore-device-state","version":1})")}) {
        SCOPED_TRACE(damaged);
        fs::create_directories(file.parent_path());
        // Otherwise the second round could read the copy kept in the first.
        fs::remove(fs::path(file.string() + ".broken"));
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the camera opens.
        std::ofstream(file, std::ios::binary) << damaged;
        frames = 0;
        ASSERT_TRUE(model->openDeviceByName(L"VC-1 11", true));
        model->start();
        EXPECT_TRUE(waitFor([&] { return frames > 3; }));
        model->closeAllDevices();
        std::ifstream kept(file.string() + ".broken", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
        std::ifstream written(file);
        EXPECT_TRUE(nlohmann::json::parse(written, nullptr, false)["features"].is_object())
            << "the close writes the camera's settings";
    }
}

TEST_F(RealDevices, ALostCameraIsClosedByTheNextUpdate)
{
    // Replaces the cameras of the set-up: VC-2 now drops out after five frames.
    configure(R"({"devices":[{"model":"VC-1","serial":"11","unique_name":"VC-1 11"},
                             {"model":"VC-2","serial":"22","unique_name":"VC-2 22","lose_after_frames":5}]})");
    ASSERT_TRUE(model->openDeviceByName(L"VC-1 11", true));
    ASSERT_TRUE(model->openDeviceByName(L"VC-2 22", true));
    model->start();
    std::vector<std::string> lost;
    model->deviceLostEvents.push_back(
        [&](app::IViewBase*, std::shared_ptr<app::IDeviceController> d) { lost.push_back(d->deviceName()); });
    // update() is part of the polled condition because the closing and the event are expected from
    // it; waiting alone would not bring them.
    ASSERT_TRUE(waitFor([&] {
        model->update();
        return !lost.empty();
    }));
    EXPECT_EQ(lost, std::vector<std::string>{"VC-2 22"});
    ASSERT_EQ(model->getDevices().size(), 1u);
    // The selection has to end on the camera that is still open.
    EXPECT_EQ(model->selectedDevice()->deviceName(), "VC-1 11");
}

} // namespace
