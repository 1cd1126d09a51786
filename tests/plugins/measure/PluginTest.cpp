// The measurement plug-in as the host drives it: tools on a live view, editing, keys, calibration, and the
// overlay drawn on the live view and, on another thread, into frames.
#include "../../app/FakeDevice.h"
#include "../../app/PluginFixture.h"
#include "liveview/FakeLiveView.h"
#include "support/TempHome.h"

#include "plugins/measure/PluginMeasure.h"
#include "plugins/measure/Renderer.h"
#include "plugins/measure/Units.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"
#include "orvix/Services.h"
#include "orvix_gui/input_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace Measure;

namespace {

class Keys : public orvix::input_manager {
public:
    std::set<int> down;
    bool is_key_down(int key) override { return down.count(key) != 0; }
    int key_hits(int key) override { return down.count(key) ? 1 : 0; }
    orvix::MouseState mouse_state() override { return {}; }
};

class View : public lvtest::FakeLiveView {
public:
    using FakeLiveView::FakeLiveView;
    std::shared_ptr<orvix::input_manager> inputManager() override { return keys; }
    std::shared_ptr<Keys> keys = std::make_shared<Keys>();
};

// One device of 640 x 480 shown at zoom 1 in an 800 x 600 view (the picture from (80, 60) to (720, 540)).
class MeasureContext : public NullContext {
public:
    std::vector<std::shared_ptr<app::IDeviceController>> openDevices() override { return {device}; }
    std::shared_ptr<app::IDeviceController> selectedDevice() override { return device; }
    std::shared_ptr<app::LiveViewController> liveViewController(const vyn::DeviceInfo&) override { return controller; }
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::shared_ptr<app::LiveViewController> controller;
};

class MeasurePlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvix::set_base_directory(testsupport::dataDir().wstring());
        helper::setResourceDirectory(testsupport::dataDir().wstring());
        Localization::loadLanguage(L"en-US");
        context.device->format = videoFormat(640, 480, "Mono8");
        view = std::make_shared<View>(800, 600);
        context.controller = std::make_shared<app::LiveViewController>(view);
        context.controller->setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
            return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
        });
        kelpix::image_descriptor frame{};
        frame.format = orvix::MONO8;
        frame.width = 640;
        frame.height = 480;
        frame.stride = 640;
        frame.data = pixels.data();
        context.controller->updateImage(frame, true);
        view->paint();
        context.controller->setZoomAndPan(0, 0, 1.0f);
        plugin = std::make_shared<app::PluginMeasure>(&context);
        plugin->onLoad();
        plugin->deviceSelected(context.device->deviceInfo());
        workspace = plugin->activeWorkspace();
        ASSERT_TRUE(workspace);
        workspace->readMicroscopes("{}"); // a device without identity reads no file
    }
    void TearDown() override { plugin->onUnload(); }

    static orvix::MouseState at(int x, int y, int button = 0)
    {
        orvix::MouseState s;
        s.x = x;
        s.y = y;
        s.button = button;
        s.left = 1;
        s.right = 1;
        s.middle = 1;
        return s;
    }
    void click(int x, int y, int button = 0, app::ILiveView* in = nullptr)
    {
        plugin->mouseClick(in ? in : view.get(), at(x, y, button));
    }
    void choose(int type)
    {
        for (const auto& tool : plugin->toolList()) {
            if (tool->kind() == type) {
                plugin->selectTool(tool);
            }
        }
    }
    void drag(Point from, Point to)
    {
        auto s = at(int(from.x), int(from.y));
        s.left = 0;
        plugin->mouseDown(view.get(), s);
        s.x = int(to.x);
        s.y = int(to.y);
        plugin->mouseMove(view.get(), s);
        s.left = 1;
        plugin->mouseUp(view.get(), s);
    }

    testsupport::TempHome home;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480, 40);
    MeasureContext context;
    std::shared_ptr<View> view;
    std::shared_ptr<app::PluginMeasure> plugin;
    std::shared_ptr<Workspace> workspace;
};

} // namespace

TEST_F(MeasurePlugin, ToolsCreateTheirObjectsOnTheRightClick)
{
    ASSERT_EQ(plugin->currentTool()->kind(), SelectType);
    struct Case {
        int tool;
        std::vector<std::pair<Point, int>> clicks; // view point and button
        int created;                               // type of the object, 0 for none
    } cases[] = {
        {LineType, {{{100, 100}, 0}, {{200, 100}, 0}}, LineType},
        {AngleType, {{{100, 100}, 0}, {{150, 150}, 0}, {{200, 100}, 0}}, AngleType},
        {AnnotationType, {{{300, 300}, 0}}, AnnotationType},
        {Circle3PointType, {{{100, 100}, 0}, {{150, 150}, 0}, {{200, 100}, 0}}, Circle3PointType},
        {PolygonType, {{{100, 100}, 0}, {{200, 100}, 0}, {{150, 200}, 0}, {{0, 0}, 1}}, PolygonType},
        {MultilineType, {{{100, 100}, 0}, {{0, 0}, 1}}, 0},                // one point is not a polyline
        {LineType, {{{100, 100}, 0}, {{0, 0}, 1}, {{200, 100}, 0}}, 0},    // the right click discards the point
        {PolygonType, {{{100, 100}, 0}, {{200, 100}, 0}, {{0, 0}, 2}}, 0}, // the middle button finishes nothing
    };
    for (const auto& c : cases) {
        workspace->selectObject(nullptr, false);
        const std::size_t before = workspace->objectList().size();
        choose(c.tool);
        for (const auto& [point, button] : c.clicks) {
            click(int(point.x), int(point.y), button);
        }
        const auto objects = workspace->objectList();
        if (c.created == 0) {
            EXPECT_EQ(objects.size(), before) << c.tool;
            continue;
        }
        ASSERT_EQ(objects.size(), before + 1) << c.tool;
        EXPECT_EQ(objects.back()->type(), c.created);
        EXPECT_EQ(plugin->currentTool()->kind(), SelectType);
        EXPECT_EQ(workspace->selectedObjects(), std::vector{objects.back()});
        EXPECT_TRUE(plugin->collectedPoints().empty());
    }
    // The line's image points: the view's picture starts at (80, 60).
    const auto& line = dynamic_cast<VertexObject&>(*workspace->objectList().front());
    EXPECT_EQ(line.getPoints(), (std::vector<Point>{{20, 40}, {120, 40}}));
}

TEST_F(MeasurePlugin, PointsOfTwoViewsNeverMix)
{
    View other(800, 600);
    choose(LineType);
    click(100, 100);
    click(200, 100, 0, &other);
    EXPECT_TRUE(plugin->collectedPoints().empty());
    EXPECT_TRUE(workspace->objectList().empty());
}

TEST_F(MeasurePlugin, DraggingMovesTheSelectionAndRecordsOneStep)
{
    choose(RectangleType);
    click(100, 100);
    click(200, 150);
    const std::size_t history = workspace->historySize();
    drag({150, 100}, {170, 120}); // the top edge
    const auto& rect = dynamic_cast<VertexObject&>(*workspace->objectList().front());
    EXPECT_EQ(rect.getPoints().front(), (Point{40, 60}));
    EXPECT_EQ(workspace->historySize(), history + 1);
    drag({120, 120}, {130, 130}); // a vertex handle: only that corner, the opposite one stays
    EXPECT_EQ(rect.getPoints()[0], (Point{50, 70}));
    EXPECT_EQ(rect.getPoints()[2], (Point{140, 110}));

    // A press on empty space clears the selection; the band then selects what has a vertex inside it.
    drag({90, 90}, {91, 91});
    EXPECT_TRUE(workspace->selectedObjects().empty());
    drag({110, 110}, {160, 160});
    EXPECT_EQ(workspace->selectedObjects().size(), 1u);
}

TEST_F(MeasurePlugin, ControlZAndYStepOncePerKeyPress)
{
    choose(LineType);
    click(100, 100);
    click(200, 100);
    choose(LineType);
    click(100, 200);
    click(200, 200);
    ASSERT_EQ(workspace->objectList().size(), 2u);
    view->keys->down = {orvix::KEY_LEFTCTRL, orvix::KEY_Z};
    plugin->keyDown(view.get());
    EXPECT_EQ(workspace->objectList().size(), 1u);
    view->keys->down.insert(orvix::KEY_LEFTSHIFT); // another key while Z is still down
    plugin->keyDown(view.get());
    EXPECT_EQ(workspace->objectList().size(), 1u);
    view->keys->down = {orvix::KEY_LEFTCTRL};
    plugin->keyUp(view.get());
    view->keys->down = {orvix::KEY_LEFTCTRL, orvix::KEY_Y};
    plugin->keyDown(view.get());
    EXPECT_EQ(workspace->objectList().size(), 2u);
    view->keys->down = {orvix::KEY_Z}; // without Control nothing happens
    plugin->keyDown(view.get());
    EXPECT_EQ(workspace->objectList().size(), 2u);
}

TEST_F(MeasurePlugin, TheEraserRemovesWhatItPresses)
{
    choose(LineType);
    click(100, 100);
    click(200, 100);
    choose(EraserType);
    auto s = at(150, 100);
    s.left = 0;
    plugin->mouseDown(view.get(), s);
    EXPECT_TRUE(workspace->objectList().empty());
}

TEST_F(MeasurePlugin, CalibrationTurnsALineIntoDotsPerUnit)
{
    auto config = workspace->selectedConfiguration();
    config->setUnit(Millimeter);
    plugin->calibration.start(workspace, 640, 480);
    ASSERT_TRUE(plugin->calibration.active);
    EXPECT_EQ(dynamic_cast<VertexObject&>(*plugin->calibration.line).getPoints(),
              (std::vector<Point>{{64, 240}, {576, 240}}));
    const std::size_t history = workspace->historySize();
    plugin->calibration.length = 2.0f;
    EXPECT_TRUE(plugin->calibration.save(config));
    EXPECT_FLOAT_EQ(config->dotsPerUnit(), 256.0f);
    EXPECT_TRUE(workspace->objectList().empty());
    EXPECT_EQ(workspace->historySize(), history); // the calibration line is no measurement

    plugin->calibration.start(workspace, 0, 0); // a line without length cannot be saved
    EXPECT_FALSE(plugin->calibration.save(config));
    EXPECT_FLOAT_EQ(config->dotsPerUnit(), 256.0f);
    plugin->stopCalibration();
    EXPECT_FALSE(plugin->calibration.active);
    EXPECT_TRUE(workspace->objectList().empty());
}

TEST(MeasureScaleBar, LengthsOverATableOfCalibrations)
{
    struct Case {
        float pixelsPerUnit, size;
        int maxWidth;
        bool valid;
        int pixels;
        float units;
    } cases[] = {
        {700, 1, 500, true, 350, 0.5f},
        {20, 1, 500, true, 200, 10},
        {160, 1, 500, true, 160, 1},
        {4000, 1, 500, true, 400, 0.1f},
        {210, 1, 200, true, 105, 0.5f},
        {20, 0.2f, 400, true, 100, 5}, // 0.2 counts as 0.5: lower limit 75
        {1e-20f, 1, 400, true, 200, 2e22f},
        {0, 1, 400, false, 0, 0},
        {-5, 1, 400, false, 0, 0},
        {std::numeric_limits<float>::infinity(), 1, 400, false, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1, 400, false, 0, 0},
        {3.4e38f, 1, 400, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto bar = scaleBarLength(c.pixelsPerUnit, c.size, c.maxWidth);
        EXPECT_EQ(bar.valid, c.valid) << c.pixelsPerUnit;
        if (c.valid) {
            EXPECT_NEAR(bar.pixels, c.pixels, 1) << c.pixelsPerUnit;
            EXPECT_NEAR(bar.units / c.units, 1.0f, 1e-4f) << c.pixelsPerUnit;
        }
    }
}

// The overlay drawn into frames on another thread reads only what the GUI thread published; the GUI thread
// meanwhile draws, edits, undoes and redoes.
TEST_F(MeasurePlugin, FramesDrawnElsewhereSeeAPublishedScene)
{
    choose(CircleType);
    click(300, 300);
    click(340, 300);
    view->paint();
    plugin->render(view.get(), context.device->deviceInfo(), *view->graphics());
    const Scene published = workspace->scene();
    ASSERT_EQ(published.objects.size(), 1u);
    EXPECT_TRUE(published.objects[0].circle);
    EXPECT_FALSE(published.objects[0].labelText.empty());

    std::atomic<bool> done{false};
    std::thread frames([&] {
        auto driver = std::make_shared<orvixtest::RecordingDriver>();
        orvix::Graphics frame(driver, std::make_shared<orvixtest::FixedContext>(640, 480));
        while (!done) {
            plugin->render(nullptr, context.device->deviceInfo(), frame);
            driver->calls.clear();
        }
    });
    for (int i = 0; i < 40; ++i) {
        choose(LineType);
        click(100 + i, 100);
        click(200 + i, 150);
        drag({150.0f + i, 125}, {160.0f + i, 130});
        plugin->render(view.get(), context.device->deviceInfo(), *view->graphics());
        workspace->undo();
        workspace->redo();
    }
    done = true;
    frames.join();
    EXPECT_EQ(workspace->scene().objects.size(), 41u);
}
