// A recording of Aravis's fake GigE camera whose process dies mid-recording: the camera is reported lost and
// closed, and the clip still plays to its last recorded frame.
#include "../CaptureContext.h"

#include "plugins/avi/PluginAvi.h"
#include "support/FakeGigEDevice.h"
#include "support/VideoProbe.h"

#include "helper/Localization.h"
#include "helper/TextUtil.h"

namespace {

TEST_F(DeviceTest, ARecordingOfACameraThatDiesPlaysToItsLastFrame)
{
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    configure(R"({"aravis":true,"devices":[]})");
    const vyn::DeviceInfo info = testsupport::listedFakeCamera();
    ASSERT_FALSE(info.isEmpty());
    auto grabber = std::make_shared<vyn::Grabber>();
    ASSERT_TRUE(grabber->deviceOpen(info));
    auto camera = std::make_shared<OpenCamera>(grabber);
    ASSERT_TRUE(camera->controller->isValid());

    CaptureContext context;
    context.devices = {camera};
    context.selected = camera;
    auto plugin = std::make_shared<app::PluginAvi>(&context);
    plugin->onLoad();
    plugin->deviceOpened(info);
    auto workspace = plugin->activeWorkspace();
    const auto file = home->path() / "lost.mp4";
    workspace->setFilename(file.wstring());
    auto& c = *camera->controller;
    c.imageReadyCallback = [&](app::VideoDeviceController&, const kelpix::image_descriptor& d) {
        plugin->frameReceived(info, d);
    };
    plugin->startCapture();
    ASSERT_TRUE(workspace->isRecording());
    if (const std::string why = testsupport::startFakeStream(c); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(eventually([&] { return workspace->framesRecorded() >= 10; }, 20000));

    const int64_t width = c.width();
    fake.stop();
    ASSERT_TRUE(eventually([&] { return c.isDeviceLost(); }, 60000));
    // What the host does with a lost camera: closes it, drops it from the open devices, tells the plug-ins.
    closeLostDevice(c);
    context.devices.clear();
    plugin->deviceClosed(info);
    const int64_t recorded = workspace->framesRecorded();
    EXPECT_FALSE(workspace->isRecording());

    const auto video = testsupport::decodeVideo(file);
    ASSERT_TRUE(video.opened) << "the clip of the lost camera was not finished";
    EXPECT_EQ(video.frames, recorded);
    EXPECT_EQ(video.width, int(width));
    // The loss tells the file, the frames it keeps and those the recording dropped.
    ASSERT_EQ(context.closeNotes.size(), 1u);
    using Localization::fillIn, Localization::getString;
    EXPECT_EQ(context.closeNotes.front(),
              fillIn(getString("Messages/RecordingFinished"), file.wstring()) + L" " +
                  fillIn(getString("Messages/RecordingFramesKept"), std::to_wstring(video.frames)) + L" " +
                  fillIn(getString("Messages/RecordingFramesDropped"), std::to_wstring(c.aviFramesDropped())));
    plugin->onUnload();
}

} // namespace
