// The LUT editor dock and its controller on the virtual colour camera: edits reach the camera's table, curves are
// kept per camera, broken files fall back to the straight line.
#include "../view_controllers/ViewControllerFixture.h"
#include "ViewsTestSupport.h"

#include "helper/FileUtil.h"
#include "qtview/PictureBox.h"
#include "qtview/PropertyGrid.h"
#include "view_controllers/LutCurve.h"
#include "view_controllers/LutViewController.h"
#include "views/QtLutView.h"
#include "vyn/PropBoolean.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropInteger.h"

#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using P = orvix::Vec2<float>;

class LutEditor : public ViewControllerTest {
protected:
    void SetUp() override
    {
        ViewControllerTest::SetUp();
        openController();
        view = std::make_unique<app::QtView::QtLutView>(nullptr);
        view->resize(420, 420);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        lut.reset();
        view.reset();
        ViewControllerTest::TearDown();
    }
    void attach() { lut = std::make_unique<app::LutViewController>(view.get(), controller); }

    // The camera's table, entry by entry through LUTIndex and LUTValue.
    std::vector<int64_t> deviceTable()
    {
        auto map = deviceMap();
        auto index = map.findInteger("LUTIndex");
        auto value = map.findInteger("LUTValue");
        std::vector<int64_t> t;
        for (int64_t i = index.minimum(); i <= index.maximum(); ++i) {
            index.setValue(i);
            t.push_back(value.getValue());
        }
        return t;
    }
    // The identity table, as the camera has it after a restart.
    void straightenDeviceTable()
    {
        auto map = deviceMap();
        auto index = map.findInteger("LUTIndex");
        auto value = map.findInteger("LUTValue");
        for (int64_t i = index.minimum(); i <= index.maximum(); ++i) {
            index.setValue(i);
            value.setValue(i);
        }
    }
    std::filesystem::path dataFile() const
    {
        return app::LutViewController::lutDataFilePath(helper::deviceFileBaseName(controller->deviceName()));
    }
    void writeDataFile(const std::string& text)
    {
        std::ofstream(dataFile(), std::ios::binary) << text;
    }
    QPoint at(P p) { return view->toWidget(p).toPoint(); }

    std::unique_ptr<app::QtView::QtLutView> view;
    std::unique_ptr<app::LutViewController> lut;
};

TEST_F(LutEditor, AnEditedCurveIsWrittenToTheCameraSavedAndLoadedAgain)
{
    attach();
    ASSERT_TRUE(view->isEnabled());
    ASSERT_EQ(lut->selectors(), std::vector<std::wstring>{L"Luminance"});
    ASSERT_EQ(view->points(), (std::vector<P>{{0, 0}, {4095, 4095}}));
    ASSERT_EQ(view->table().size(), 4096u);

    // Right click above the line inserts a point there; the table follows and reaches the camera.
    auto* graph = view->graph();
    QTest::mouseClick(graph, Qt::RightButton, {}, at({1024, 3000}));
    ASSERT_EQ(view->points().size(), 3u);
    // Drag it somewhat higher with the left button.
    QTest::mouseMove(graph, at(view->points()[1]));
    QTest::mousePress(graph, Qt::LeftButton, {}, at(view->points()[1]));
    QTest::mouseMove(graph, at({1024, 3600}));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, at({1024, 3600}));
    const auto points = view->points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_GT(points[1].y, 3300.0f);
    const auto expected = app::sampleLutTable(points, "Cubic", 4095, 4095);
    EXPECT_EQ(view->table(), expected);
    EXPECT_EQ(deviceTable(), expected);
    testviews::screenshot(view.get(), "lut_editor");

    // The curve goes to the camera's file when the controller leaves, and comes back with the next one, also to
    // a camera that starts with the straight table, as after a restart.
    lut.reset();
    ASSERT_TRUE(std::filesystem::exists(dataFile()));
    straightenDeviceTable();
    view->updateData({}, L"", app::LutSelectorData{});
    attach();
    EXPECT_EQ(view->points(), points);
    EXPECT_EQ(view->table(), expected);
    EXPECT_EQ(deviceTable(), expected) << "the curve shown is the curve applied";

    // Reset: the straight line, on the camera too.
    QTest::mouseClick(view->resetButton(), Qt::LeftButton);
    EXPECT_EQ(view->points(), (std::vector<P>{{0, 0}, {4095, 4095}}));
    const auto identity = deviceTable();
    for (int64_t i = 0; i < 4096; ++i)
        ASSERT_EQ(identity[size_t(i)], i);
}

TEST_F(LutEditor, APointPutUnderTheRestingPointerIsDraggedWithoutAMoveFirst)
{
    attach();
    auto* graph = view->graph();
    // The pointer rests where the right click put the point; the next press takes it as it stands.
    QTest::mouseClick(graph, Qt::RightButton, {}, at({2048, 3000}));
    ASSERT_EQ(view->points().size(), 3u);
    QTest::mousePress(graph, Qt::LeftButton, {}, at({2048, 3000}));
    QTest::mouseMove(graph, at({2048, 1000}));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, at({2048, 1000}));
    ASSERT_EQ(view->points().size(), 3u);
    EXPECT_LT(view->points()[1].y, 1300.0f);
    // A right click on it, again without moving, takes it away.
    QTest::mouseClick(graph, Qt::RightButton, {}, at({2048, 1000}));
    EXPECT_EQ(view->points(), (std::vector<P>{{0, 0}, {4095, 4095}}));
}

TEST_F(LutEditor, TheEnabledSwitchAndTheModeReachTheCameraAndTheRecord)
{
    attach();
    auto map = deviceMap();
    // The camera's own change of the switch reaches the dock on the GUI thread.
    ASSERT_FALSE(map.findBoolean("LUTEnable").getValue());
    map.findBoolean("LUTEnable").setValue(true);
    EXPECT_TRUE(runUntil([&] { return view->enableSwitch()->value(); }));
    EXPECT_TRUE(lut->lutData("Luminance").enabled);
    // The user's change reaches the camera.
    view->enableSwitch()->setValue(false);
    EXPECT_FALSE(map.findBoolean("LUTEnable").getValue());
    EXPECT_FALSE(lut->lutData("Luminance").enabled);
    view->modeList()->selectEntry(L"Linear");
    EXPECT_EQ(lut->lutData("Luminance").mode, "Linear");
}

TEST_F(LutEditor, StoredCurvesAreSortedAndClampedAndUnreadableFilesAreKeptBeside)
{
    struct Case {
        const char* what;
        std::string text;
        const char* log;
        std::vector<P> points; // what the editor shows
        const wchar_t* mode;
        bool kept; // the file is moved beside itself before the editor's save can replace it
    };
    const std::vector<P> line = {{0, 0}, {4095, 4095}};
    const std::string manyPoints = [] {
        std::string points;
        for (int i = 0; i < 1025; ++i) {
            points += (i ? "," : "") + std::string(R"({"x":)") + std::to_string(i) + R"(,"y":1})";
        }
        return R"({"objects":[{"mode":"Cubic","selector":"Luminance","points":[)" + points + "]}]}";
    }();
    const Case cases[] = {
        {"empty", "", "Failed to load lut point data.", line, L"Cubic", true},
        {"not JSON", "{objects: nope", "Failed to load lut point data.", line, L"Cubic", true},
        {"no mode", R"({"objects":[{"selector":"Luminance","points":[]}]})", "Failed to load lut point data.", line,
         L"Cubic", true},
        {"string coordinate",
         R"({"objects":[{"mode":"Cubic","selector":"Luminance","points":[{"x":"0","y":0},{"x":4095,"y":4095}]}]})",
         "Failed to load lut point data.", line, L"Cubic", true},
        {"nested deeply", R"({"objects":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "the file nests deeper than 100 levels", line, L"Cubic", true},
        {"too many points", manyPoints, "more than 1024 points", line, L"Cubic", true},
        {"one point", R"({"objects":[{"mode":"Raw","selector":"Luminance","points":[{"x":0,"y":0}]}]})",
         "fewer than two points", line, L"Cubic", true},
        {"duplicate points",
         R"({"objects":[{"mode":"Cubic","selector":"Luminance","points":[{"x":0,"y":0},{"x":9,"y":9},{"x":9,"y":9},{"x":4095,"y":4095}]}]})",
         nullptr,
         {{0, 0}, {9, 9}, {4095, 4095}},
         L"Cubic",
         false},
        {"unsorted points",
         R"({"objects":[{"mode":"Linear","selector":"Luminance","points":[{"x":4095,"y":4000},{"x":0,"y":10},{"x":100,"y":50}]}]})",
         nullptr,
         {{0, 10}, {100, 50}, {4095, 4000}},
         L"Linear",
         false},
        {"out of range",
         R"({"objects":[{"mode":"Cubic","selector":"Luminance","points":[{"x":-5,"y":0},{"x":9000,"y":70000}]}]})",
         nullptr, line, L"Cubic", false},
    };
    const auto folder = dataFile().parent_path();
    for (const auto& c : cases) {
        lut.reset();
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".broken") {
                std::filesystem::remove(entry.path());
            }
        }
        writeDataFile(c.text);
        const size_t before = c.log ? countLog(c.log) : 0;
        attach();
        if (c.log) {
            EXPECT_EQ(countLog(c.log), before + 1) << c.what;
        }
        EXPECT_EQ(view->points(), c.points) << c.what;
        EXPECT_EQ(view->mode(), c.mode) << c.what;
        ASSERT_EQ(view->table().size(), 4096u) << c.what;
        std::filesystem::path kept = dataFile();
        kept += ".broken";
        EXPECT_EQ(std::filesystem::exists(kept), c.kept) << c.what;
        if (c.kept) {
            std::ifstream in(kept, std::ios::binary);
            EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.text) << c.what;
        }
    }
}

TEST_F(LutEditor, AFileForAnotherCamerasNameAndAStoredRawCurveNeverWriteAStaleTable)
{
    // A "Raw" curve in the file: the editor starts from that curve's table, not from zeros.
    writeDataFile(
        R"({"objects":[{"mode":"Raw","selector":"Luminance","points":[{"x":0.0,"y":0.0},{"x":4095.0,"y":2000.0}]}]})");
    attach();
    EXPECT_EQ(view->mode(), L"Raw");
    EXPECT_EQ(view->table()[4095], 2000);
    EXPECT_EQ(view->table()[0], 0);
    // A right click in "Raw" edits nothing and sends that table.
    std::vector<int64_t> sent;
    view->curveChangedHandlers.push_back(
        [&](app::IViewBase*, std::vector<P>, std::vector<int64_t> t) { sent = std::move(t); });
    QTest::mouseClick(view->graph(), Qt::RightButton, {}, at({2000, 1000}));
    ASSERT_EQ(sent.size(), 4096u);
    EXPECT_EQ(sent[4095], 2000);
}

TEST_F(LutEditor, EachCameraKeepsItsOwnCurvesWhenTheSelectionChanges)
{
    attach();
    QTest::mouseClick(view->graph(), Qt::RightButton, {}, at({2048, 3800}));
    const auto edited = view->points();
    ASSERT_EQ(edited.size(), 3u);
    const std::wstring first = lut->deviceName();

    // Another camera: the first one's curves go to its own file, the second starts with the straight line.
    auto second = std::make_shared<app::VideoDeviceController>();
    ASSERT_TRUE(second->openDevice(open("VM0001")));
    lut->reset(second);
    EXPECT_NE(lut->deviceName(), first);
    EXPECT_TRUE(std::filesystem::exists(app::LutViewController::lutDataFilePath(first)));
    EXPECT_EQ(view->points().size(), 2u);

    lut->reset(controller);
    EXPECT_EQ(view->points(), edited);
    lut.reset();
    second.reset();
}

TEST_F(LutEditor, ATableThatDoesNotFitTheCamerasLutIsNotWritten)
{
    attach();
    const auto before = deviceTable();
    lut->deviceSetLutValueAll(std::vector<int64_t>(5000, 1));
    EXPECT_EQ(countLog("5000 values for a table of 4096 entries"), 1u);
    EXPECT_EQ(deviceTable(), before);
    // Fewer values than entries: the rest of the table is zero, as the register layout says.
    lut->deviceSetLutValueAll({7, 8, 9});
    const auto after = deviceTable();
    EXPECT_EQ(after[0], 7);
    EXPECT_EQ(after[2], 9);
    EXPECT_EQ(after[3], 0);
}

TEST(LutFileNames, NamesThatDifferOnlyInUnsafeCharactersGetFilesOfTheirOwn)
{
    EXPECT_EQ(helper::deviceFileBaseName("DMK 33UX-123 4711"), L"DMK 33UX-123 4711");
    const auto a = helper::deviceFileBaseName("cam:1");
    const auto b = helper::deviceFileBaseName("cam/1");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, 6), L"cam_1~");
    EXPECT_EQ(a.find_first_of(L"<>:\"/\\?*"), std::wstring::npos);
}

} // namespace
