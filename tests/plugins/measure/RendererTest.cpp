// What the overlay renderer draws of a scene, seen through the drawing calls it makes.
#include "PluginHost.h"
#include "orvix/RecordingDriver.h"

#include "plugins/measure/Renderer.h"
#include "plugins/measure/Settings.h"

#include "helper/TextUtil.h"
#include "orvix/Graphics.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace Measure;

namespace {

std::size_t countStarting(const orvixtest::RecordingDriver& driver, const std::string& prefix)
{
    return driver.callsStarting(prefix).size();
}

} // namespace

// A 200 x 100 target: an object or label wholly outside it makes no drawing call, one that reaches in is drawn
// whole, by its lines, handles, circle, label box or leader.
TEST(OverlayRenderer, DrawsOnlyWhatReachesTheTarget)
{
    orvix::set_base_directory(testsupport::dataDir().wstring());
    struct Case {
        const char* what;
        std::vector<Point> points;
        Point label;
        bool handles = false;
        bool circle = false;
        Point centre{};
        float radius = 0;
        bool selected = false;
        int lines = 0; // -1: some
        bool labelDrawn = false;
    };
    const Case cases[] = {
        {"inside", {{20, 20}, {60, 40}}, {20, 50}, false, false, {}, 0, false, 1, true},
        {"left of the target", {{-80, 20}, {-40, 40}}, {-300, 50}, false, false, {}, 0, false, 0, false},
        {"below the target", {{20, 150}, {60, 190}}, {20, 160}, false, false, {}, 0, false, 0, false},
        {"across the right edge", {{180, 20}, {260, 40}}, {300, 20}, false, false, {}, 0, false, 1, false},
        {"outside with its label inside", {{-80, 20}, {-40, 40}}, {20, 50}, false, false, {}, 0, false, 0, true},
        // Drawn for its handles; the line itself lies outside, and the graphics layer drops it before the driver.
        {"handles reaching in", {{-4, 20}, {-4, 60}}, {-300, 50}, true, false, {}, 0, false, 0, false},
        {"circle around a corner", {{-30, -30}, {30, -30}}, {-300, 50}, false, true, {-30, -30}, 60, false, -1, false},
        {"circle beside the target", {{-30, 50}, {-10, 50}}, {-300, 50}, false, true, {-30, 50}, 20, false, 0, false},
        // Its label far left, the object far right: the leader alone crosses the target.
        {"leader across the target", {{400, 50}, {420, 50}}, {-200, 50}, false, false, {}, 0, true, 1, false},
    };
    for (const Case& c : cases) {
        auto driver = std::make_shared<orvixtest::RecordingDriver>();
        orvix::Graphics g(driver, std::make_shared<orvixtest::FixedContext>(200, 100));
        Scene scene;
        scene.settings.showScaleBar = false;
        ObjectDrawing d;
        d.points = c.points;
        d.outline = !c.circle;
        d.handles = c.handles;
        d.circle = c.circle;
        d.centre = c.centre;
        d.radius = c.radius;
        d.selected = c.selected;
        d.labelText = L"Length: 12.00 px\n";
        d.labelPosition = c.label;
        d.labelVisible = true;
        scene.objects = {d};
        OverlayRenderer renderer;
        renderer.draw(g, scene, {[](Point p) { return p; }, {200, 100}});

        const std::size_t lines = countStarting(*driver, "drawLine");
        if (c.lines < 0) {
            EXPECT_GT(lines, 0u) << c.what;
        } else {
            EXPECT_EQ(lines, static_cast<std::size_t>(c.lines)) << c.what;
        }
        EXPECT_EQ(countStarting(*driver, "drawImageRegion") > 0, c.labelDrawn) << c.what;
        EXPECT_EQ(countStarting(*driver, "fillRect") > 0, c.labelDrawn || c.handles) << c.what;
    }
}

// The live view keeps each label's text between frames; whatever the text shows (the object, the calibration,
// the measurands shown, an annotation's own text) changing draws the new text at the next frame.
TEST(OverlayRenderer, LabelsFollowWhatTheyShow)
{
    measuretest::Host host;
    Workspace& workspace = *host.workspace;
    workspace.selectedMicroscope->addConfiguration(L"10x");
    workspace.selectedMicroscope->selectConfiguration(L"10x");
    const std::wstring unit = workspace.unitSymbol();
    auto line = std::make_shared<LineObject>(&workspace, std::vector<Point>{{100, 100}, {110, 100}});
    auto note = std::make_shared<AnnotationObject>(&workspace, std::vector<Point>{{300, 300}});
    workspace.addObject(line);
    workspace.addObject(note);

    // A frame; the labels' texts in the scene it drew, after checking that a label box of each text's size was
    // filled.
    auto frame = [&] {
        auto& driver = *host.view->driver;
        driver.calls.clear();
        host.plugin->render(host.view.get(), host.context.device->deviceInfo(), *host.view->graphics());
        const Scene scene = workspace.scene();
        std::vector<std::wstring> texts;
        for (const ObjectDrawing& d : scene.objects) {
            texts.push_back(d.labelText);
            if (d.labelText.empty()) {
                continue;
            }
            const Point size = OverlayRenderer::labelSize(*host.view->graphics(), d.labelText, 13);
            const Point at = workspace.imageToView(d.labelPosition);
            const auto box = fmt::format("fillRect {} {} {} {}", at.x, at.y, size.x, size.y);
            EXPECT_EQ(std::count(driver.calls.begin(), driver.calls.end(), box), 1) << helper::toUtf8(d.labelText);
        }
        return texts;
    };
    using Texts = std::vector<std::wstring>;
    const std::wstring text = L"Double-click to customize the text...";
    EXPECT_EQ(frame(), (Texts{L"Length: 10.00 " + unit + L"\n", text}));
    EXPECT_EQ(frame(), (Texts{L"Length: 10.00 " + unit + L"\n", text}));

    line->setSelectedVertex(1);
    line->moveVertex({130, 100});
    workspace.pushHistory(line); // as the end of a drag does
    EXPECT_EQ(frame(), (Texts{L"Length: 30.00 " + unit + L"\n", text}));

    workspace.selectedConfiguration()->setDecimalPlanes(1);
    EXPECT_EQ(frame(), (Texts{L"Length: 30.0 " + unit + L"\n", text}));

    note->setUserText(L"Scratch");
    EXPECT_EQ(frame(), (Texts{L"Length: 30.0 " + unit + L"\n", L"Scratch"}));

    workspace.undo(); // the objects as they were before the drag
    EXPECT_EQ(frame(), (Texts{L"Length: 10.0 " + unit + L"\n", text}));

    Settings::instance().setBool(L"ShowLengthMeasurand", false);
    EXPECT_EQ(frame(), (Texts{L"", text}));
    Settings::instance().setBool(L"ShowLengthMeasurand", true);
    EXPECT_EQ(frame(), (Texts{L"Length: 10.0 " + unit + L"\n", text}));
}

// A skipped label leaves the blending it would have set for the objects drawn after it: the last object's line is
// drawn in the same blend mode whether the target shows the first object's label or not.
TEST(OverlayRenderer, SkippedLabelsLeaveTheirBlendingToWhatFollows)
{
    orvix::set_base_directory(testsupport::dataDir().wstring());
    auto lineDrawing = [](std::vector<Point> points, bool labelled) {
        ObjectDrawing d;
        d.points = std::move(points);
        d.outline = true;
        d.handles = false;
        d.labelText = L"Length: 12.00 px\n";
        d.labelPosition = {500, 20};
        d.labelVisible = labelled;
        return d;
    };
    // The blend mode set last before the last line drawn.
    auto blendOfLastLine = [](const std::vector<std::string>& calls) {
        std::string blend;
        std::string atLastLine;
        for (const auto& call : calls) {
            if (call.rfind("setBlendMode", 0) == 0) {
                blend = call;
            } else if (call.rfind("drawLine", 0) == 0) {
                atLastLine = blend;
            }
        }
        return atLastLine;
    };
    const std::vector<Point> first[] = {{{20, 20}, {60, 20}}, {{500, 60}, {560, 60}}}; // in the target, beside it
    for (const auto& points : first) {
        Scene scene;
        scene.settings.showScaleBar = false;
        scene.objects = {lineDrawing(points, true), lineDrawing({{20, 60}, {60, 60}}, false)};
        std::string blends[2];
        for (int wide = 0; wide < 2; ++wide) {
            const Point size{wide ? 1000.0f : 200.0f, 100};
            auto driver = std::make_shared<orvixtest::RecordingDriver>();
            orvix::Graphics g(driver, std::make_shared<orvixtest::FixedContext>(int(size.x), int(size.y)));
            g.setBlendMode(orvix::BLEND_NONE); // as a view that drew its picture opaque may leave it
            OverlayRenderer().draw(g, scene, {[](Point p) { return p; }, size});
            blends[wide] = blendOfLastLine(driver->calls);
        }
        EXPECT_EQ(blends[0], blends[1]) << points[0].x;
    }
}
