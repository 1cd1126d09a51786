#include "../../app/PluginFixture.h"
#include "liveview/FakeLiveView.h"
#include "support/TempHome.h"

#include "plugins/roiformat/PluginRoiFormat.h"
#include "plugins/roiformat/RoiFormatWorkspace.h"

#include "app/VideoDeviceAdapter.h"
#include "device/VideoDeviceController.h"
#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"
#include "plugin_framework/TransformHelper.h"
#include "vyn/PropertyMap.h"

#include <gtest/gtest.h>

using app::RoiFormatWorkspace;
using app::roi::Rect;

namespace {

// The selected device, open, and a live view of it (800 x 600) showing a picture of the device's size at zoom 1.
class DeviceContext : public NullContext {
public:
    std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override { return {selected}; }
    std::shared_ptr<app::IPluginDevice> selectedDevice() override { return selected; }
    std::shared_ptr<app::ILiveViewMapping> viewMapping(const vyn::DeviceInfo&) override { return controller; }
    std::shared_ptr<app::IDeviceController> selected;
    std::shared_ptr<app::LiveViewController> controller;
};

class RoiFormat : public TwoCameras {
protected:
    void SetUp() override
    {
        TwoCameras::SetUp();
        if (HasFatalFailure())
            return;
        auto adapter = std::make_shared<app::VideoDeviceAdapter>();
        ASSERT_TRUE(adapter->openDevice(L"VC-1 11"));
        context.selected = adapter;
        device = adapter->videoDevice();
        ASSERT_TRUE(device);
        fullWidth = int32_t(device->width());
        fullHeight = int32_t(device->height());
        device->start();
    }
    void TearDown() override
    {
        if (device)
            device->stop();
        context.selected.reset();
        device.reset();
        TwoCameras::TearDown();
    }
    void showLiveView(float rotation = 0)
    {
        view = std::make_shared<lvtest::FakeLiveView>(800, 600);
        context.controller = std::make_shared<app::LiveViewController>(view);
        context.controller->setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
            return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
        });
        pixels.assign(size_t(fullWidth) * fullHeight, 0);
        kelpix::image_descriptor d{
            orvix::MONO8, uint32_t(fullWidth), uint32_t(fullHeight), uint32_t(fullWidth), false, pixels.data(), false};
        context.controller->updateImage(d, true);
        view->paint();
        context.controller->setRotation(rotation);
        context.controller->setZoomAndPan(0, 0, 1.0f);
    }
    Rect format() const
    {
        const auto x = int32_t(device->readOffsetX()), y = int32_t(device->readOffsetY());
        return {x, y, x + int32_t(device->readWidth()), y + int32_t(device->readHeight())};
    }
    void setBinning(int64_t factor)
    {
        device->stop();
        auto map = device->grabber()->devicePropertyMap();
        map.setValue("BinningHorizontal", factor);
        map.setValue("BinningVertical", factor);
        device->start();
    }

    testsupport::TempHome home;
    DeviceContext context;
    std::shared_ptr<app::VideoDeviceController> device;
    int32_t fullWidth = 0, fullHeight = 0;
    std::shared_ptr<lvtest::FakeLiveView> view;
    std::vector<uint8_t> pixels;
};

} // namespace

// The region's limits reach the plug-in as the device reports them, without its camera; a device that is not open
// has none and leaves them as they were.
TEST_F(RoiFormat, TheRegionLimitsAreTheDevicesOwnFeatures)
{
    device->stop();
    auto map = device->grabber()->devicePropertyMap();
    map.setValue("ReverseX", true);
    device->start();
    app::RoiLimits limits;
    ASSERT_TRUE(device->readRoiLimits(limits));
    const std::pair<const char*, const std::optional<app::RoiFeature>*> features[] = {{"OffsetX", &limits.offsetX},
                                                                                      {"OffsetY", &limits.offsetY},
                                                                                      {"Width", &limits.width},
                                                                                      {"Height", &limits.height}};
    for (const auto& [name, read] : features) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(*read);
        const auto p = map.findInteger(name);
        EXPECT_EQ((*read)->minimum, p.minimum());
        EXPECT_EQ((*read)->maximum, p.maximum());
        EXPECT_EQ((*read)->increment, p.increment());
        EXPECT_EQ((*read)->value, p.getValue());
        EXPECT_EQ((*read)->listed, p.incrementMode() == vyn::PropIncrementMode::ValueSet);
    }
    EXPECT_TRUE(limits.reverseX);
    EXPECT_FALSE(limits.reverseY);

    app::VideoDeviceController closed;
    app::RoiLimits untouched;
    untouched.reverseY = true;
    EXPECT_FALSE(closed.readRoiLimits(untouched));
    EXPECT_TRUE(untouched.reverseY);
    EXPECT_FALSE(untouched.width);
}

TEST_F(RoiFormat, AppliedRegionsAreWrittenAndUndoneInTurn)
{
    RoiFormatWorkspace w(&context, first);
    ASSERT_TRUE(w.isRoiSupported());
    w.setRect(101, 102, 300, 201);
    // Offsets step 2, widths 8 from 16, heights 4 from 16: start and size step down.
    EXPECT_EQ(w.rect(), (Rect{100, 102, 300, 202}));
    const Rect before = format();
    w.pushUndo();
    ASSERT_TRUE(w.setRoiFormat(w.rect(), true, true, 0, 0));
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(format(), (Rect{100, 102, 300, 202}));

    // A region of the region: offsets add up.
    w.pushUndo();
    ASSERT_TRUE(w.setRoiFormat(Rect{10, 20, 50, 60}, true, true, 0, 0));
    EXPECT_EQ(format(), (Rect{110, 122, 150, 162}));

    ASSERT_TRUE(w.undo());
    EXPECT_EQ(format(), (Rect{100, 102, 300, 202}));
    ASSERT_TRUE(w.undo());
    EXPECT_EQ(format(), before);
    EXPECT_FALSE(w.canUndo());
    EXPECT_FALSE(w.undo());
    EXPECT_TRUE(device->isRunning());
}

// Offsets count binned pixels: an apply adds the region's origin as it is, and an undo under unchanged binning
// returns exactly; binning changed in between scales offsets and sizes alike.
TEST_F(RoiFormat, OffsetsUnderBinning)
{
    setBinning(2);
    RoiFormatWorkspace w(&context, first);
    w.pushUndo();
    const Rect binnedFull = format();
    ASSERT_TRUE(w.setRoiFormat(Rect{40, 20, 200, 120}, true, true, 0, 0));
    EXPECT_EQ(format(), (Rect{40, 20, 200, 120}));
    w.pushUndo();
    ASSERT_TRUE(w.setRoiFormat(Rect{0, 0, 80, 40}, false, true, 0, 0));
    ASSERT_TRUE(w.undo());
    EXPECT_EQ(format(), (Rect{40, 20, 200, 120}));

    setBinning(1);
    ASSERT_TRUE(w.undo()); // taken at binning 2: twice the numbers now
    EXPECT_EQ(format(), (Rect{0, 0, binnedFull[2] * 2, binnedFull[3] * 2}));
}

TEST_F(RoiFormat, TurnedViewsWriteTheRegionTheUserSees)
{
    // The live view already turned by 90 degrees when the workspace begins.
    showLiveView(90);
    RoiFormatWorkspace w(&context, first);
    w.setDevice(first);
    EXPECT_EQ(w.orientation().rotation, 90);
    // Top left of the turned picture: the device's bottom-left corner.
    ASSERT_TRUE(w.setRoiFormat(Rect{0, 0, 40, 80}, false, true, 0, 0));
    EXPECT_EQ(format(), (Rect{0, fullHeight - 40, 80, fullHeight}));

    // Half a turn: the top-left region of the view is the device's bottom-right one.
    setBinning(1);
    RoiFormatWorkspace full(&context, second);
    ASSERT_TRUE(full.setRoiFormat(Rect{0, 0, fullWidth, fullHeight}, false, false, 0, 0));
    full.applyViewTransform(fullWidth, fullHeight, false, false, 180);
    ASSERT_TRUE(full.setRoiFormat(Rect{0, 0, 96, 48}, false, true, 0, 0));
    EXPECT_EQ(format(), (Rect{fullWidth - 96, fullHeight - 48, fullWidth, fullHeight}));
}

// Drawing on the live view: press, drag, release (either way), then a click inside applies the region.
TEST_F(RoiFormat, DrawnRectangleIsFittedAndAppliedByAClickInside)
{
    showLiveView();
    app::PluginRoiFormat plugin(&context);
    plugin.updateUI();
    auto w = plugin.activeWorkspace();
    ASSERT_TRUE(w);
    w->startSelecting();
    ASSERT_TRUE(plugin.isSelecting(first));

    // The view shows the picture centred: image point (x, y) is at view point (x + dx, y + dy).
    const auto origin = app::Plugin::mapToView(&context, {0, 0});
    auto at = [&](int x, int y, int button = 0) {
        orvix::MouseState s;
        s.x = int32_t(origin.x) + x;
        s.y = int32_t(origin.y) + y;
        s.button = button;
        return s;
    };
    plugin.mouseDown(nullptr, at(101, 51, 1)); // right button: nothing
    EXPECT_FALSE(plugin.hasRectangle());
    plugin.mouseDown(nullptr, at(101, 51));
    EXPECT_TRUE(plugin.hasRectangle());
    EXPECT_EQ(w->rect(), (Rect{100, 50, 116, 66})); // the device's least size
    plugin.mouseMove(nullptr, at(250, 150));
    plugin.mouseUp(nullptr, at(250, 150));
    EXPECT_EQ(plugin.currentDragMode(), 1);
    EXPECT_EQ(w->rect(), (Rect{100, 50, 244, 150})); // sizes stepped down, never past the pixel released on

    // The bottom-right handle drags that corner alone.
    plugin.mouseDown(nullptr, at(244, 150));
    EXPECT_EQ(plugin.currentDragMode(), 4);
    plugin.mouseMove(nullptr, at(300, 200));
    plugin.mouseUp(nullptr, at(300, 200));
    EXPECT_EQ(w->rect(), (Rect{100, 50, 300, 198})); // heights step by 4 from 16

    // Drawn up and to the left: the start steps up to the offset grid, so the pixel pressed on stays inside.
    plugin.mouseDown(nullptr, at(500, 400));
    plugin.mouseMove(nullptr, at(101, 51));
    plugin.mouseUp(nullptr, at(101, 51));
    EXPECT_EQ(w->rect(), (Rect{102, 54, 502, 402}));

    plugin.mouseDown(nullptr, at(200, 120));
    EXPECT_FALSE(plugin.isSelecting(first));
    EXPECT_EQ(format(), (Rect{102, 54, 502, 402}));
    EXPECT_TRUE(w->canUndo());
}
