/*
 * Checks how plug-in code converts points between a picture and the view that shows it. The free
 * functions mapToView and mapToImage and the TransformHelper get to a real LiveViewController
 * through a context: first the selected device, then that device's view mapping. The fixture
 * builds the controller over a fake view and paints one frame, and the tests compare points worked
 * out by hand. They then take away the context, the device or the controller in turn to see what
 * the caller gets instead.
 */
#include "app/FakeDevice.h"
#include "app/PluginFixture.h"
#include "liveview/FakeLiveView.h"

#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"
#include "plugin_framework/TransformHelper.h"

#include <gtest/gtest.h>

#include <stdexcept>

using app::LiveViewController;
using app::Plugin::TransformHelper;
using orvix::Vec2;

namespace {

// A context whose selected device (when set) shows its pictures in the one live view controller it knows.
class MappingContext : public NullContext {
public:
    std::shared_ptr<app::IPluginDevice> selectedDevice() override { return selected; }
    std::shared_ptr<app::ILiveViewMapping> viewMapping(const vyn::DeviceInfo&) override { return controller; }

    std::shared_ptr<app::IDeviceController> selected;
    // The only lasting strong reference to the fixture's controller, so resetting it ends the
    // controller as well as the context's answer.
    std::shared_ptr<LiveViewController> controller;
};

// A view of 800 x 600 that shows a 640 x 480 picture at zoom 2, not panned.
class PluginMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.controller = makeController();
        // The zoom is set after makeController has shown a frame. The assertion that follows stops
        // a test here if the scale did not take effect, since the expected points all rest on it.
        context.controller->setZoomAndPan(0, 0, 2.0f);
        ASSERT_FLOAT_EQ(context.controller->displayedScale(), 2.0f);
        context.selected = std::make_shared<FakeDevice>();
    }

    // Each call gives a new view and controller that have already taken and painted a 640 x 480
    // frame. The zoom is left as it comes, so a caller that wants another one sets it afterwards.
    std::shared_ptr<LiveViewController> makeController()
    {
        auto view = std::make_shared<lvtest::FakeLiveView>(800, 600);
        views.push_back(view);
        auto controller = std::make_shared<LiveViewController>(view);
        // Supplies ordinary Pixmap buffers of the size, pitch and format asked for.
        controller->setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
            return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
        });
        kelpix::image_descriptor frame;
        frame.format = orvix::MONO8;
        frame.width = 640;
        frame.height = 480;
        // MONO8 takes one byte a pixel, so a row of 640 pixels is 640 bytes with no padding.
        frame.stride = 640;
        // The descriptor only points into the fixture's pixels, which must therefore stay in place
        // while a controller may read the frame.
        frame.data = pixels.data();
        controller->updateImage(frame, true);
        view->paint();
        EXPECT_FLOAT_EQ(controller->frameSize().x, 640.0f);
        return controller;
    }

    static void expectPoint(Vec2<float> actual, Vec2<float> expected)
    {
        EXPECT_FLOAT_EQ(actual.x, expected.x);
        EXPECT_FLOAT_EQ(actual.y, expected.y);
    }

    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480, 0);
    std::vector<std::shared_ptr<lvtest::FakeLiveView>> views;
    MappingContext context;
};

} // namespace

TEST_F(PluginMapping, SelectedDeviceMapsBothWays)
{
    struct Case {
        Vec2<float> image, view;
    };
    // The picture's centre lies on the view's centre, so view = (400, 300) + 2 * (image - (320,
    // 240)). Image (0, 0) gives 400 - 640 = -240 and 300 - 480 = -180; image (640, 480) gives 1040
    // and 780. Points outside the 800 x 600 view are mapped too, not clamped.
    const Case cases[] = {{{320, 240}, {400, 300}}, {{0, 0}, {-240, -180}}, {{640, 480}, {1040, 780}}};
    for (const auto& c : cases) {
        expectPoint(app::Plugin::mapToView(&context, c.image), c.view);
        expectPoint(app::Plugin::mapToImage(&context, c.view), c.image);
    }
    auto helper = app::Plugin::createTransformHelper(&context);
    ASSERT_TRUE(helper);
    expectPoint(helper->imageToView({320, 240}), {400, 300});
    expectPoint(helper->viewToImage({-240, -180}), {0, 0});
}

// The free functions answer (0, 0) when a link of the chain is absent, and createTransformHelper
// gives an empty pointer. A helper constructed directly without a context throws instead.
TEST_F(PluginMapping, NoDeviceOrNoLiveViewGivesOrigin)
{
    expectPoint(app::Plugin::mapToImage(nullptr, {400, 300}), {0, 0});
    context.selected.reset();
    expectPoint(app::Plugin::mapToImage(&context, {400, 300}), {0, 0});
    expectPoint(app::Plugin::mapToView(&context, {320, 240}), {0, 0});
    EXPECT_FALSE(app::Plugin::createTransformHelper(&context));

    // Now the device is there but its view mapping is null, which is the second link of the chain.
    context.selected = std::make_shared<FakeDevice>();
    context.controller.reset();
    expectPoint(app::Plugin::mapToImage(&context, {400, 300}), {0, 0});
    EXPECT_FALSE(app::Plugin::createTransformHelper(&context));
    EXPECT_THROW(TransformHelper(nullptr), std::runtime_error);
}

TEST_F(PluginMapping, HelperRefreshesAGoneController)
{
    auto helper = app::Plugin::createTransformHelper(&context);
    ASSERT_TRUE(helper);
    context.controller.reset(); // the live view closed: the helper held it weakly
    expectPoint(helper->imageToView({320, 240}), {0, 0});
    EXPECT_FALSE(helper->viewMapping());

    // A new live view of the same device, at zoom 1: the refresher finds it and the helper keeps it.
    auto reopened = makeController();
    int refreshes = 0;
    // The refresher hands its result back through the out parameter. The local reopened keeps the
    // new controller alive for the rest of the test.
    helper->refresher = [&](std::shared_ptr<app::ILiveViewMapping>& out) {
        ++refreshes;
        out = reopened;
    };
    expectPoint(helper->imageToView({320, 240}), {400, 300});
    // At zoom 1 the picture's left edge is at 400 - 320 = 80 and its top at 300 - 240 = 60. The
    // centre point would map alike at any zoom, so this is the check that tells the new view from
    // the old one at zoom 2.
    expectPoint(helper->viewToImage({80, 60}), {0, 0});
    EXPECT_EQ(helper->viewMapping(), reopened);
    EXPECT_EQ(helper->liveViewController(), reopened) << "the earlier name gives the same view";
    // Two conversions and two getter calls followed the new refresher, and only the first of them
    // had to ask it.
    EXPECT_EQ(refreshes, 1);
}
