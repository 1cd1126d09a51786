// The measurement plug-in as the host drives it: tools on a live view, editing, keys, calibration, and the
// overlay drawn on the live view and, on another thread, into frames.
#include "HandMadeObjects.h"
#include "PluginHost.h"

#include "plugins/measure/ObjectLayer.h"
#include "plugins/measure/Renderer.h"
#include "plugins/measure/Settings.h"
#include "plugins/measure/Units.h"
#include "vyn/DeviceEnum.h"
#include "vyn/Library.h"

#include "support/LogCapture.h"
#include "support/Polling.h"

#include "helper/TextUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Measure;
using measuretest::Host;
using measuretest::View;

namespace {

class MeasurePlugin : public ::testing::Test, protected Host {
protected:
    void SetUp() override { ASSERT_TRUE(workspace); }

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
    // The ribbon's Load of context.pickedFile to its end, which the GUI thread's passes hand over.
    void load()
    {
        plugin->loadObjectsDialog();
        finishLoads();
    }
    void finishLoads()
    {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                plugin->processTimeouts();
                return !workspace->loadRunning();
            },
            std::chrono::seconds(60), std::chrono::milliseconds(1)));
    }
    // 30000 lines over the picture, from the last at its bottom right corner: more than a frame draws itself.
    void loadLines()
    {
        const auto file = home.path() / "lines.tvko";
        measuretest::writeHandMade(file, measuretest::HandMade::Lines, 30000, 640, 480);
        ASSERT_EQ(workspace->readObjectsFile(helper::toUtf8(file.wstring())), "");
    }
    // A live-view frame: the calls it made.
    std::vector<std::string> frame()
    {
        view->driver->calls.clear();
        plugin->render(view.get(), context.device->deviceInfo(), *view->graphics());
        return view->driver->calls;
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

TEST_F(MeasurePlugin, TheAppearanceDockEditsTheSettings)
{
    choose(LineType);
    click(100, 100);
    click(200, 100);
    auto line = workspace->objectList().front();
    line->appearance.setColor(L"LineColor", 0xFF00FF00);

    plugin->createAppearanceDialog();
    plugin->createAppearanceDialog(); // the open dock is raised, not built again
    ASSERT_EQ(context.docks.size(), 1u);
    auto& dock = *context.docks.front();
    EXPECT_EQ(dock.rows.size(), 14u); // the three colour rows are the window's own widgets
    auto& settings = Settings::instance();

    auto* overlay = dock.row<fakeview::Switch>(dock.rows[0]->label);
    ASSERT_TRUE(overlay) << "rows: " << dock.rows.size();
    overlay->setValue(false);
    EXPECT_FALSE(settings.getBool(L"ShowOverlay"));
    overlay->setValue(true);

    auto* width = dock.row<fakeview::Range>(dock.rows[4]->label);
    ASSERT_TRUE(width);
    width->setValue(4);
    app::fireEvent(width->onValueChanged, width, std::int64_t(4));
    EXPECT_EQ(settings.getInt(L"LineWidth"), 4);
    EXPECT_EQ(line->appearance.getInt(L"LineWidth"), 4);
    EXPECT_EQ(line->appearance.getColor(L"LineColor"), 0xFFFFFFFFu); // the per-object colour is replaced
    settings.setInt(L"LineWidth", 1);

    app::fireEvent(dock.onClosed, &dock);
    plugin->createAppearanceDialog();
    EXPECT_EQ(context.docks.size(), 2u);
}

TEST_F(MeasurePlugin, AMicroscopeDockMissingRowsLeavesItsOtherRowsInert)
{
    // The fake dock makes no list rows with buttons: the dock is incomplete, and the rows it did make must not act
    // on the microscope or start a calibration that would reach for the missing ones.
    workspace->readMicroscopes(R"({"microscopes": [{"name": "Bench", "selected-magnification": "10x",
        "magnifications": [{"name": "10x", "unit": "Millimeter", "dots-per-unit": 10.0, "decimal-planes": 2}]}],
        "selected-microscope": "Bench"})");
    plugin->createSettingsDialog();
    ASSERT_EQ(context.docks.size(), 1u);
    auto& dock = *context.docks.front();
    auto* dots = dock.row<fakeview::Text>(Localization::getString("Measure/DotsPerUnit"));
    auto* calibrate = dock.row<fakeview::Push>(Localization::getString("Measure/Calibration"));
    ASSERT_TRUE(dots && calibrate);
    dots->setValue(L"12.5");
    EXPECT_FLOAT_EQ(workspace->dotsPerUnit(), 10.0f);
    app::fireEvent(calibrate->onPressed, calibrate);
    EXPECT_FALSE(plugin->calibration.active);
}

TEST_F(MeasurePlugin, ADoubleClickOnAnAnnotationAsksForItsTextAndAClickDoesNot)
{
    choose(AnnotationType);
    click(300, 300);
    plugin->render(view.get(), context.device->deviceInfo(), *view->graphics()); // lays the text box out
    auto note = std::dynamic_pointer_cast<AnnotationObject>(workspace->objectList().front());
    ASSERT_TRUE(note);
    ASSERT_GT(note->labelSize.x, 0.0f);
    const Point inside{note->labelViewPosition.x + note->labelSize.x - 5, note->labelViewPosition.y + 8};
    auto press = at(int(inside.x), int(inside.y));
    press.left = 0;
    plugin->mouseDown(view.get(), press);
    plugin->mouseUp(view.get(), at(int(inside.x), int(inside.y)));
    click(int(inside.x), int(inside.y));
    EXPECT_FALSE(note->isEditRequested()) << "a click on the selected text";
    plugin->mouseDoubleClick(view.get(), at(int(inside.x), int(inside.y), 1));
    EXPECT_FALSE(note->isEditRequested()) << "a double click of the right button";
    plugin->mouseDoubleClick(view.get(), at(20, 20));
    EXPECT_FALSE(note->isEditRequested()) << "a double click beside the annotation";
    plugin->mouseDoubleClick(view.get(), at(int(inside.x), int(inside.y)));
    EXPECT_TRUE(note->isEditRequested());
}

TEST_F(MeasurePlugin, ADraggedLabelKeepsItsPlaceByTheObjectInsideThePicture)
{
    choose(LineType);
    click(200, 200);
    click(400, 200);
    const auto render = [&] { plugin->render(view.get(), context.device->deviceInfo(), *view->graphics()); };
    render();
    auto& line = dynamic_cast<VertexObject&>(*workspace->objectList().front());
    ASSERT_GT(line.labelSize.x, 0.0f);
    const Point label = line.labelViewPosition;
    const std::size_t history = workspace->historySize();
    const Point grip = label + Point{line.labelSize.x - 4, line.labelSize.y / 2};

    // Dragged by its middle, not by the vertex handle at its corner: only the label moves, and no step is kept
    // (a file holds no label places).
    drag(grip, grip + Point{30, 80});
    render();
    EXPECT_EQ(line.labelViewPosition, label + Point({30, 80}));
    EXPECT_EQ(line.getPoints().front(), (Point{120, 140}));
    EXPECT_EQ(workspace->historySize(), history);

    // The object moved: the label goes with it.
    const Point onLine{300, 200};
    drag(onLine, onLine + Point{-20, 10});
    render();
    EXPECT_EQ(line.getPoints().front(), (Point{100, 150}));
    EXPECT_EQ(line.labelViewPosition, label + Point({10, 90}));

    // Past the picture's right and bottom edges (720, 540) it stays inside, flush with them.
    const Point now = line.labelViewPosition + Point{line.labelSize.x - 4, line.labelSize.y / 2};
    drag(now, now + Point{1000, 1000});
    render();
    EXPECT_EQ(line.labelViewPosition, (Point{720 - line.labelSize.x + 1, 540 - line.labelSize.y + 1}));
    const Point corner = line.labelViewPosition + Point{4, 4};
    drag(corner, corner - Point{2000, 2000});
    render();
    EXPECT_EQ(line.labelViewPosition, (Point{80, 60}));
}

TEST_F(MeasurePlugin, AWorkspaceKeptAcrossACameraChangeFollowsTheNewFormat)
{
    static const bool library = vyn::initLibrary(vyn::InitLibraryConfig{});
    ASSERT_TRUE(library);
    vyn::Error error(vyn::ErrorMode::Record);
    const auto cameras = vyn::DeviceEnum::enumerateDevices(error);
    ASSERT_GE(cameras.size(), 2u);
    const auto first = context.device;
    first->info = cameras[0];
    plugin->deviceSelected(cameras[0]);
    const auto kept = plugin->activeWorkspace();
    ASSERT_TRUE(kept);
    choose(LineType);
    click(180, 160);
    click(380, 160);
    ASSERT_EQ(kept->objectList().size(), 1u);

    // The tab's camera is changed for one of half the size: the objects stay where they were on the picture.
    plugin->invalidate();
    plugin->deviceClosed(cameras[0]);
    auto second = std::make_shared<FakeDevice>();
    second->info = cameras[1];
    second->format = videoFormat(320, 240, "Mono8");
    context.device = second;
    plugin->rebindWorkspace(cameras[1]);
    plugin->deviceSelected(cameras[1]);
    ASSERT_EQ(plugin->activeWorkspace(), kept);
    const auto& line = dynamic_cast<VertexObject&>(*kept->objectList().front());
    EXPECT_EQ(line.getPoints(), (std::vector<Point>{{50, 50}, {150, 50}}));

    // A camera closed otherwise takes its objects along: the next one starts without any.
    plugin->deviceClosed(cameras[1]);
    context.device = first;
    plugin->rebindWorkspace(cameras[0]);
    plugin->deviceSelected(cameras[0]);
    const auto fresh = plugin->activeWorkspace();
    EXPECT_NE(fresh, kept);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->objectList().empty());
}

// A file the user loads that holds no objects list (a settings file picked by mistake) or nests a million levels
// deep changes nothing and says why in a box; a good file then loads.
TEST_F(MeasurePlugin, ObjectsFilesThatCannotBeTakenAreRefusedWithTheReason)
{
    choose(LineType);
    click(100, 100);
    click(200, 150);
    const auto before = workspace->objectList();
    ASSERT_EQ(before.size(), 1u);
    const std::size_t steps = workspace->historySize();

    const auto file = home.path() / "picked.tvko";
    context.pickedFile = file.wstring();
    std::ofstream(file) << R"({"microscopes": [], "selected-microscope": "Microscope 1"})";
    load();
    EXPECT_EQ(workspace->objectList(), before);
    EXPECT_EQ(workspace->historySize(), steps);
    ASSERT_EQ(context.messages.size(), 1u);
    EXPECT_NE(context.messages[0].find(L"not loaded: the file has no \"objects\" list"), std::wstring::npos)
        << helper::toUtf8(context.messages[0]);

    const std::size_t depth = 1000000;
    std::ofstream(file, std::ios::trunc) << R"({"objects": [{"type": 1, "x": )" << std::string(depth, '[')
                                         << std::string(depth, ']') << "}]}";
    load();
    EXPECT_EQ(workspace->objectList(), before);
    EXPECT_EQ(workspace->historySize(), steps);
    ASSERT_EQ(context.messages.size(), 2u);
    EXPECT_NE(context.messages[1].find(L"not loaded: the file nests deeper than 100 levels"), std::wstring::npos)
        << helper::toUtf8(context.messages[1]);

    std::ofstream(file, std::ios::trunc) << R"({"objects": [{"type": 5, "points": [{"x": 10, "y": 10},
        {"x": 20, "y": 10}]}]})";
    load();
    EXPECT_EQ(context.messages.size(), 2u);
    ASSERT_EQ(workspace->objectList().size(), 1u);
    EXPECT_EQ(workspace->objectList()[0]->type(), CircleType);
    context.pickedFile.clear();
}

// A load runs away from the GUI thread: the objects shown stay until the file's replace them at once, in one undo
// step, the status line saying what the load does meanwhile; a load started while one runs wins over it, and the
// camera's close ends a load that runs, handing nothing over.
TEST_F(MeasurePlugin, ALoadRunsAwayFromTheGuiThreadAndTheLaterOneWins)
{
    choose(LineType);
    click(100, 100);
    click(200, 150);
    const auto drawn = workspace->objectList();
    const std::size_t steps = workspace->historySize();
    const auto many = home.path() / "lines.tvko";
    measuretest::writeHandMade(many, measuretest::HandMade::Lines, 100000, 640, 480);
    const auto one = home.path() / "circle.tvko";
    std::ofstream(one) << R"({"objects": [{"type": 5, "points": [{"x": 10, "y": 10}, {"x": 20, "y": 10}]}]})";

    context.pickedFile = many.wstring();
    plugin->loadObjectsDialog();
    EXPECT_TRUE(workspace->loadRunning());
    EXPECT_EQ(workspace->objectList(), drawn) << "the objects shown stay while the file loads";
    ASSERT_FALSE(context.statusLines.empty());
    EXPECT_EQ(context.statusLines.back(), L"Loading measure objects from lines.tvko...");
    // The user picks another file before the first is in: the later one is what the view shows.
    context.pickedFile = one.wstring();
    plugin->loadObjectsDialog();
    finishLoads();
    ASSERT_EQ(workspace->objectList().size(), 1u);
    EXPECT_EQ(workspace->objectList()[0]->type(), CircleType);
    EXPECT_EQ(workspace->historySize(), steps + 1);
    EXPECT_EQ(context.statusLines.back(), L"Loaded 1 measure object from circle.tvko.");
    workspace->undo();
    EXPECT_EQ(workspace->objectList().size(), 1u);
    EXPECT_EQ(workspace->objectList()[0]->type(), LineType);

    // Alone, the large file loads whole, its progress told on the way.
    context.pickedFile = many.wstring();
    context.statusLines.clear();
    load();
    EXPECT_EQ(workspace->objectCount(), 100000u);
    EXPECT_TRUE(context.messages.empty());
    ASSERT_FALSE(context.statusLines.empty());
    EXPECT_EQ(context.statusLines.back(), L"Loaded 100000 measure objects from lines.tvko.");

    // The camera closes while a load runs: it ends, and nothing reaches a workspace afterwards.
    plugin->loadObjectsDialog();
    ASSERT_TRUE(workspace->loadRunning());
    std::weak_ptr<Workspace> closed = workspace;
    workspace.reset();
    plugin->deviceClosed(context.device->deviceInfo());
    EXPECT_TRUE(closed.expired());
    for (int i = 0; i < 10; ++i) {
        plugin->processTimeouts();
    }
    workspace = plugin->activeWorkspace();
    EXPECT_EQ(workspace->objectCount(), 0u);
    EXPECT_TRUE(context.messages.empty());
    context.pickedFile.clear();
}

// The plug-in unloads and goes while a load runs in a workspace another holder keeps: the load ends with the plug-in,
// posting nothing to it afterwards (ASan and TSan see a post into it), and the workspace then loads on its own.
TEST(MeasurePluginEnd, ThePlugInsEndStopsALoadThatRuns)
{
    auto host = std::make_unique<Host>();
    const auto file = host->home.path() / "lines.tvko";
    measuretest::writeHandMade(file, measuretest::HandMade::Lines, 100000, 640, 480);
    host->context.pickedFile = file.wstring();
    host->plugin->loadObjectsDialog();
    ASSERT_TRUE(host->workspace->loadRunning());
    const auto held = host->workspace;
    host->plugin->onUnload();
    std::weak_ptr<app::PluginMeasure> gone = host->plugin;
    host->plugin.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_FALSE(held->loadRunning());
    EXPECT_EQ(held->objectCount(), 0u) << "nothing was handed over";

    std::string told = "not told";
    held->loadObjectsFile(helper::toUtf8(file.wstring()), [&](const std::string& error) { told = error; });
    EXPECT_EQ(told, "") << "the load ran at once, with no plug-in to post to";
    EXPECT_EQ(held->objectCount(), 100000u);
}

// A load whose post to the GUI thread throws (its queue is gone) ends the loader's thread with a line in the log, not
// the program; the loader then goes as ever.
TEST(MeasureObjectsLoader, APostThatThrowsIsLoggedAtTheThreadsTop)
{
    testsupport::LogCapture log;
    std::atomic<int> posts{0};
    {
        ObjectsLoader loader([&](std::function<void()>) {
            ++posts;
            throw std::runtime_error("the queue is gone");
        });
        loader.start([](LoadControl&) { return std::function<void()>([] {}); }, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return posts > 0; }, std::chrono::seconds(10),
                                           std::chrono::milliseconds(1)));
    }
    const auto errors = log.texts("error");
    EXPECT_NE(std::find(errors.begin(), errors.end(), "ObjectsLoader::start() failed: the queue is gone"), errors.end());
}

// An annotation's text is held at entry and at save to what an objects file takes, in UTF-8 bytes: the longest saves
// and loads back, a longer one is refused with the reason and the text stays; the save refuses a file the load would.
TEST_F(MeasurePlugin, AnnotationTextsAreHeldToWhatAnObjectsFileTakesAtEntryAndAtSave)
{
    choose(AnnotationType);
    click(300, 300);
    auto note = std::dynamic_pointer_cast<AnnotationObject>(workspace->objectList().front());
    ASSERT_TRUE(note);
    const std::wstring longest(maxAnnotationTextBytes, L'a');
    context.enteredText = longest;
    plugin->editAnnotationText(note.get());
    EXPECT_EQ(note->getUserText(), longest);
    EXPECT_TRUE(context.messages.empty());
    const std::size_t steps = workspace->historySize();
    for (const std::wstring& text : {longest + L"a", std::wstring(maxAnnotationTextBytes / 2 + 1, L'\u00E9')}) {
        context.enteredText = text;
        plugin->editAnnotationText(note.get());
        EXPECT_EQ(note->getUserText(), longest) << text.size();
        ASSERT_FALSE(context.messages.empty());
        EXPECT_EQ(context.messages.back(), L"Annotation Text: The annotation text was not changed: an annotation "
                                           L"text is longer than 4096 bytes.");
    }
    EXPECT_EQ(workspace->historySize(), steps);

    const auto file = home.path() / "notes.tvko";
    context.savedFile = file.wstring();
    plugin->saveObjectsDialog();
    context.pickedFile = file.wstring();
    note->setUserText(L"changed");
    load();
    ASSERT_EQ(workspace->objectList().size(), 1u);
    auto loaded = std::dynamic_pointer_cast<AnnotationObject>(workspace->objectList().front());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getUserText(), longest) << "the longest text saves and loads back";

    // A text set past the entry (by code of the program's own) is refused at save: the file stays as it was.
    const std::string saved = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    loaded->setUserText(longest + L"a");
    testsupport::LogCapture log;
    const std::size_t toasts = context.controller->toastCount();
    plugin->saveObjectsDialog();
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved);
    EXPECT_EQ(context.controller->toastCount(), toasts + 1) << "the user is told";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "Failed to save measure objects. what(): an annotation text is longer than 4096 "
                                   "bytes");
    context.savedFile.clear();
    context.pickedFile.clear();
}

// A live view of more objects than a frame may draw itself shows them all through the workspace's layer, drawn away
// from the GUI thread: the frames draw no object themselves, the picture once complete leaves out none of those in
// view, and it stands for the view it was drawn for (the last object's line lies where the view shows it), at fit,
// zoomed in and at fit again. A change to an object that no call tells of, and a selection, reach the picture. A
// saved frame of the same objects carries them too.
TEST_F(MeasurePlugin, ManyObjectsAreAllDrawnThroughTheLayer)
{
    ASSERT_NO_FATAL_FAILURE(loadLines());
    const auto linesIn = [](const std::vector<std::string>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("drawLine", 0) == 0; });
    };
    struct Step {
        float x, y, zoom;
    };
    const auto last = std::dynamic_pointer_cast<VertexObject>(workspace->objectList().back());
    // Zoomed in on the picture's bottom right corner, where the last object lies.
    Step corner{1e6f, 1e6f, 8};
    context.controller->setZoomAndPan(corner.x, corner.y, corner.zoom);
    if (workspace->imageToView(last->getPoints()[1]).x > view->size().x) {
        corner = {-1e6f, -1e6f, 8};
    }
    for (const Step step : {Step{0, 0, 1}, corner, Step{0, 0, 1}}) {
        context.controller->setZoomAndPan(step.x, step.y, step.zoom);
        view->paint();
        EXPECT_EQ(linesIn(frame()), 0) << step.zoom;
        ASSERT_TRUE(workspace->layer);
        // The view keeps painting (a camera streams) until the picture of what it shows is complete.
        const auto pictureOfTheView = [&] {
            const auto latest = workspace->layer->latest();
            const Point o = workspace->imageToView({0, 0}), x = workspace->imageToView({1, 0});
            return workspace->layer->complete() && latest && std::fabs(latest->view.ox - o.x) < 0.01 &&
                   std::fabs(latest->view.sx - (x.x - o.x)) < 1e-4;
        };
        ASSERT_TRUE(testsupport::waitUntil(pictureOfTheView, std::chrono::seconds(60), std::chrono::milliseconds(5),
                                           [&] { EXPECT_EQ(linesIn(frame()), 0); }))
            << step.zoom;
        const std::vector<std::string> calls = frame();
        EXPECT_EQ(linesIn(calls), 0) << step.zoom;
        const auto picture = workspace->layer->latest();
        ASSERT_TRUE(picture);
        const auto counts = picture->counts;
        EXPECT_EQ(counts.objects, 30000u);
        EXPECT_EQ(counts.leftOut, 0u) << step.zoom;
        EXPECT_GT(counts.inView, step.zoom == 1 ? 29999u : 100u) << step.zoom;
        EXPECT_GT(counts.drawn, 0u);
        EXPECT_EQ(picture->view.size, view->size());
        // Each third of the picture shows objects.
        const QImage& pixels = picture->pixels;
        const Point top = workspace->imageToView({0, 0}), bottom = workspace->imageToView({640, 480});
        for (int third = 0; third < 3; ++third) {
            const int y1 = std::max(0, int(top.y)) + third * (std::min(600, int(bottom.y)) - std::max(0, int(top.y))) / 3;
            int marked = 0;
            for (int y = y1; y < y1 + 20; ++y) {
                for (int x = 0; x < pixels.width(); ++x) {
                    marked += qAlpha(pixels.pixel(x, y)) == 255;
                }
            }
            EXPECT_GT(marked, 100) << step.zoom << ", third " << third;
        }
        // The last object is drawn over all the others: its line where the view shows it, three quarters along
        // (clear of its own label when zoomed in).
        const Point a = workspace->imageToView(last->getPoints()[0]), b = workspace->imageToView(last->getPoints()[1]);
        const Point on{a.x + (b.x - a.x) * 0.75f, a.y + (b.y - a.y) * 0.75f};
        if (step.zoom == 8) {
            ASSERT_TRUE(pixels.rect().contains(int(on.x), int(on.y)));
            int white = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    white += pixels.pixel(int(on.x) + dx, int(on.y) + dy) == qRgba(255, 255, 255, 255);
                }
            }
            EXPECT_GT(white, 0) << on.x << ", " << on.y;
        }
    }

    // A change the layer's frames hear of by no call (an object's colour set in its own appearance) shows all the
    // same, once the frames' look at the objects in turn comes to it; a selection shows at once.
    const auto pixelsOf = [&](std::uint32_t argb) {
        const QImage& pixels = workspace->layer->latest()->pixels;
        int n = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                n += pixels.pixel(x, y) == argb;
            }
        }
        return n;
    };
    // Zoomed in on the last object, whose line shows.
    context.controller->setZoomAndPan(corner.x, corner.y, corner.zoom);
    view->paint();
    const auto objects = workspace->objectList();
    objects.back()->appearance.setColor(L"LineColor", 0xFF00FF00);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return workspace->layer->complete() && pixelsOf(0xFF00FF00) > 0; }, std::chrono::seconds(60),
        std::chrono::milliseconds(5), [&] { frame(); }));
    // The eraser's pointer over the last object's line (an object there comes under it): the frame draws that object
    // over the picture itself, as under the pointer, and the layer's scene stays as it was.
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return workspace->layer->complete(); }, std::chrono::seconds(60),
                                           std::chrono::milliseconds(5), [&] { frame(); }));
        const std::uint64_t before = workspace->sharedScene()->serial;
        const Point a = workspace->imageToView(last->getPoints()[0]), b = workspace->imageToView(last->getPoints()[1]);
        orvix::MouseState pointer{};
        pointer.x = int(a.x + (b.x - a.x) * 0.75f);
        pointer.y = int(a.y + (b.y - a.y) * 0.75f);
        pointer.left = pointer.right = pointer.middle = 1;
        choose(EraserType);
        plugin->mouseEnter(view.get(), pointer);
        plugin->mouseMove(view.get(), pointer);
        ASSERT_TRUE(workspace->hoveredObject());
        EXPECT_GT(linesIn(frame()), 0);
        EXPECT_GT(linesIn(frame()), 0);
        EXPECT_EQ(workspace->sharedScene()->serial, before);
        choose(SelectType);
    }
    workspace->selectObject(objects.front(), false);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const auto scene = workspace->sharedScene();
            return scene->objects.front().selected && workspace->layer->complete() &&
                   workspace->layer->latest()->scene == scene->serial;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(5), [&] { frame(); }));

    // A saved frame of many objects carries them as the live view's picture at fit does.
    auto driver = std::make_shared<orvixtest::RecordingDriver>();
    orvix::Graphics saved(driver, std::make_shared<orvixtest::FixedContext>(640, 480));
    plugin->render(nullptr, context.device->deviceInfo(), saved);
    const auto framePicture = workspace->framePictures->of(workspace->sharedScene(), 640, 480);
    EXPECT_EQ(framePicture->counts.leftOut, 0u);
    EXPECT_EQ(framePicture->counts.inView, 30000u);
    const auto callsOf = [&](const char* name) {
        return std::count_if(driver->calls.begin(), driver->calls.end(),
                             [&](const std::string& c) { return c.rfind(name, 0) == 0; });
    };
    EXPECT_EQ(callsOf("drawImage 0 0"), 1);
    EXPECT_EQ(callsOf("createImage 640 480"), 1);
    // The frames that follow with the same objects draw the picture uploaded for the first.
    driver->calls.clear();
    plugin->render(nullptr, context.device->deviceInfo(), saved);
    EXPECT_EQ(callsOf("drawImage 0 0"), 1);
    EXPECT_EQ(callsOf("createImage 640 480"), 0);
}

// The layer's scene of many objects is built a part at a time, each part ending at its deadline, so that no frame is
// held by all of them; an object removed while it is under way is not in the scene it publishes, every other one is,
// with its label laid out; and a scene built whole (a frame drawing few objects itself) ends the one under way.
TEST_F(MeasurePlugin, TheLayersSceneIsBuiltAPartAtATimeAndPublishesTheListAsItEnds)
{
    ASSERT_NO_FATAL_FAILURE(loadLines());
    int measured = 0;
    const auto measureLabel = [&](const std::wstring&) {
        ++measured;
        return Point{40, 12};
    };
    const auto pastDeadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    workspace->beginLayerScene(false);
    ASSERT_FALSE(workspace->continueLayerScene(measureLabel, 13, pastDeadline));
    EXPECT_TRUE(workspace->layerSceneUnderWay());
    EXPECT_LT(measured, 1000);
    const auto removed = workspace->objectList()[100];
    workspace->removeObject(removed);
    int parts = 1;
    while (!workspace->continueLayerScene(measureLabel, 13, pastDeadline) && parts < 100000) {
        ++parts;
    }
    EXPECT_FALSE(workspace->layerSceneUnderWay());
    EXPECT_GT(parts, 100);
    const auto scene = workspace->sharedScene();
    ASSERT_TRUE(scene);
    const auto objects = workspace->objectList();
    ASSERT_EQ(scene->objects.size(), objects.size());
    EXPECT_EQ(objects.size(), 29999u);
    EXPECT_GE(measured, 29999);
    for (const std::size_t i : {std::size_t{0}, std::size_t{100}, objects.size() - 1}) {
        const ObjectDrawing d = objects[i]->drawing();
        EXPECT_EQ(scene->objects[i].points, d.points) << i;
        EXPECT_FALSE(scene->objects[i].labelText.empty()) << i;
        EXPECT_EQ(scene->objects[i].labelText, d.labelText) << i;
        EXPECT_EQ(scene->objects[i].labelSize, (Point{40, 12})) << i;
        EXPECT_EQ(scene->objects[i].labelFontPixels, 13) << i;
    }
    EXPECT_FALSE(workspace->sceneOutdated(objects.size()));

    workspace->beginLayerScene(false);
    workspace->continueLayerScene(measureLabel, 13, pastDeadline);
    workspace->buildScene(false);
    EXPECT_FALSE(workspace->layerSceneUnderWay());
    EXPECT_FALSE(workspace->continueLayerScene(measureLabel, 13, pastDeadline));
}

// An object reshaped by a drag among more objects than a frame draws itself follows the pointer at every frame, drawn
// by the frame over the layer's picture, and the layer draws no new picture for the moves of the drag: its scene leaves
// the object out from the drag's first move to its end. Dropped, the object is drawn by the frames until a picture
// with it in its new place is shown, and by that picture alone from then on.
TEST_F(MeasurePlugin, ADraggedObjectAmongManyFollowsThePointerWithoutANewPicture)
{
    ASSERT_NO_FATAL_FAILURE(loadLines());
    const auto linesFrom = [](const std::vector<std::string>& calls) {
        std::vector<Point> starts;
        for (const std::string& c : calls) {
            float x1 = 0, y1 = 0;
            if (std::sscanf(c.c_str(), "drawLine %f %f", &x1, &y1) == 2) {
                starts.push_back({x1, y1});
            }
        }
        return starts;
    };
    const auto settled = [&] {
        return testsupport::waitUntil(
            [&] {
                const auto latest = workspace->layer ? workspace->layer->latest() : nullptr;
                return workspace->layer && workspace->layer->complete() && latest &&
                       latest->scene == workspace->sharedScene()->serial;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(5), [&] { frame(); });
    };
    // Zoomed in on the last object, at the picture's bottom right, whose line lies clear of its label there.
    const auto last = std::dynamic_pointer_cast<VertexObject>(workspace->objectList().back());
    context.controller->setZoomAndPan(1e6f, 1e6f, 8);
    view->paint();
    if (const Point end = workspace->imageToView(last->getPoints()[1]); end.x < 0 || end.x > view->size().x) {
        context.controller->setZoomAndPan(-1e6f, -1e6f, 8);
        view->paint();
    }
    frame();
    ASSERT_TRUE(settled());
    const Point a = workspace->imageToView(last->getPoints()[0]), b = workspace->imageToView(last->getPoints()[1]);
    // By its first vertex, which the drag moves.
    const Point grip = a;
    auto s = at(int(grip.x), int(grip.y));
    s.left = 0;
    plugin->mouseDown(view.get(), s);
    const std::uint64_t sceneBefore = workspace->sharedScene()->serial;
    std::uint64_t sceneOfTheDrag = 0;
    for (int step = 1; step <= 12; ++step) {
        s.x = int(grip.x) - 4 * step;
        s.y = int(grip.y) - 3 * step;
        plugin->mouseMove(view.get(), s);
        const auto calls = frame();
        // The frame draws the object where the pointer took it.
        const Point now = workspace->imageToView(last->getPoints()[0]);
        EXPECT_NEAR(now.x, a.x - 4 * step, 8.01f) << step;
        const auto starts = linesFrom(calls);
        EXPECT_TRUE(
            std::any_of(starts.begin(), starts.end(),
                        [&](Point p) { return std::fabs(p.x - now.x) < 0.5f && std::fabs(p.y - now.y) < 0.5f; }))
            << "step " << step << ": the dragged object is not drawn where it is";
        if (step == 1) {
            // The scene without the object, once, and its picture.
            ASSERT_TRUE(testsupport::waitUntil([&] { return workspace->sharedScene()->serial != sceneBefore; },
                                               std::chrono::seconds(60), std::chrono::milliseconds(5),
                                               [&] { frame(); }));
            ASSERT_TRUE(settled());
            sceneOfTheDrag = workspace->sharedScene()->serial;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // Twelve moves, more than a rebuild's interval apart in all: one scene for the layer all along.
    EXPECT_EQ(workspace->sharedScene()->serial, sceneOfTheDrag);
    s.left = 1;
    plugin->mouseUp(view.get(), s);
    const Point dropped = workspace->imageToView(last->getPoints()[0]);
    // Until the picture with the dropped object is shown, the frames draw it; then the picture alone does.
    const auto starts = linesFrom(frame());
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](Point p) {
        return std::fabs(p.x - dropped.x) < 0.5f && std::fabs(p.y - dropped.y) < 0.5f;
    }));
    ASSERT_TRUE(settled());
    workspace->hitTest({-100, -100}, 1); // the pointer leaves it
    frame();
    EXPECT_TRUE(linesFrom(frame()).empty());
    const QImage& pixels = workspace->layer->latest()->pixels;
    const Point p0 = workspace->imageToView(last->getPoints()[0]), p1 = workspace->imageToView(last->getPoints()[1]);
    const Point mid{p0.x + (p1.x - p0.x) * 0.75f, p0.y + (p1.y - p0.y) * 0.75f};
    ASSERT_TRUE(pixels.rect().contains(int(mid.x), int(mid.y))) << mid.x << ", " << mid.y;
    int marked = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            marked += qAlpha(pixels.pixel(int(mid.x) + dx, int(mid.y) + dy)) == 255;
        }
    }
    EXPECT_GT(marked, 0) << "the dropped object is not in the picture";
}
