// The main road once with a GigE Vision camera: Aravis's fake camera, served by its own process on loopback, is
// opened from the configuration and streams into the live view; killed mid-stream, it is reported lost and its
// tab goes, while the program keeps running and still closes cleanly.
#include "Road.h"
#include "support/FakeGigECamera.h"

#include <nlohmann/json.hpp>

namespace mainroad {
namespace {

using nlohmann::json;

const std::string gigeCamera = "Aravis-Fake-GV01";

class GigERoad : public Road {
protected:
    void SetUp() override
    {
        Road::SetUp();
        // The network transports and no virtual camera: the fake camera is the only one.
        environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES", R"({"aravis": true, "devices": []})");
    }

    bool cameraImageShown(WindowId window)
    {
        const WindowId view = x11_.largestChild(window);
        return view != 0 && colourCount(grab(view)) >= 16;
    }
};

TEST_F(GigERoad, AGigECameraKilledMidStreamIsReportedLostAndItsTabCloses)
{
    if (!testsupport::FakeGigECamera::available()) {
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    }
    // The camera serves a fixed loopback port: a fake camera of another checkout's tests would answer too.
    if (testsupport::fakeCamerasRunning() > 0) {
        GTEST_SKIP() << "another fake GigE camera runs on this computer";
    }
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", gigeCamera}}}}}.dump();
    }
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << "no main window\n" << log();
    ASSERT_TRUE(waitFor([&] { return log().find("Device Opened: ") != std::string::npos; })) << log();
    EXPECT_NE(log().find("(GV01)"), std::string::npos) << log();
    ASSERT_TRUE(waitForMovingImages(window, "gige_01_streaming")) << "the live view shows no moving camera image";
    EXPECT_EQ(x11_.topLevels(program.pid()).size(), 1u) << "no selection dialog for a camera that is there";

    // The camera's process dies. Before the loss is known, the no-images watchdog may speak first; the user
    // answers each box, and the loss closes the tab.
    fake.stop();
    bool lostShown = false;
    for (int box = 0; box < 2 && !lostShown; ++box) {
        const WindowId message = waitForTopLevel(program, "Error");
        ASSERT_NE(message, 0u) << "no error box after the camera was killed\n" << log();
        // Painted, the box is mostly its plain background.
        EXPECT_TRUE(waitFor([&] { return plainShare(grab(message)) > 0.3; })) << "the error box is never painted";
        lostShown = log().find("Device Lost: ") != std::string::npos;
        saveScreenshot(grab(window), lostShown ? "gige_02_lost_message" : "gige_02_no_images_message");
        x11_.requestClose(message);
        ASSERT_TRUE(waitFor([&] { return x11_.topLevels(program.pid(), "Error").empty(); })) << log();
    }
    EXPECT_TRUE(lostShown) << "the killed camera is never reported lost\n" << log();
    EXPECT_TRUE(waitFor([&] { return !cameraImageShown(window); })) << "the lost camera's image is still shown";
    saveScreenshot(grab(window), "gige_03_lost_tab_gone");
    EXPECT_TRUE(program.running());

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << "the program did not exit after the close request\n" << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

} // namespace
} // namespace mainroad
