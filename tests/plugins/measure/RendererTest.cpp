// What the overlay renderer draws of a scene, seen through the drawing calls it makes.
#include "PluginHost.h"
#include "orvix/RecordingDriver.h"

#include "plugins/measure/Coverage.h"
#include "plugins/measure/ObjectLayer.h"
#include "plugins/measure/Renderer.h"
#include "plugins/measure/Settings.h"

#include "helper/TextUtil.h"
#include "orvix/Graphics.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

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

        const std::size_t lines = countStarting(*driver, "drawLine ");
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

// The target pixels a box fills (pixel centres on or within its edges) and surely paints (centres strictly within),
// and the coverage's answers across the words it keeps them in.
TEST(OverlayCoverage, HidesWhatBoxesPaintAndShowsTheRest)
{
    struct Box {
        float l, t, r, b;
        PixelBox touched, painted;
    };
    for (const Box& c : {Box{10, 20, 30, 25, {10, 20, 30, 25}, {10, 20, 30, 25}},
                         Box{10.5f, 20.5f, 30.5f, 25.5f, {10, 20, 31, 26}, {11, 21, 30, 25}},
                         Box{10.2f, 20.7f, 29.9f, 25.1f, {10, 21, 30, 25}, {10, 21, 30, 25}}}) {
        const PixelBox t = touchedPixels(c.l, c.t, c.r, c.b), p = paintedPixels(c.l, c.t, c.r, c.b);
        EXPECT_EQ(std::vector<int>({t.x1, t.y1, t.x2, t.y2}),
                  std::vector<int>({c.touched.x1, c.touched.y1, c.touched.x2, c.touched.y2}))
            << c.l;
        EXPECT_EQ(std::vector<int>({p.x1, p.y1, p.x2, p.y2}),
                  std::vector<int>({c.painted.x1, c.painted.y1, c.painted.x2, c.painted.y2}))
            << c.l;
    }
    EXPECT_TRUE(touchedPixels(std::nanf(""), 0, 10, 10).x1 < -1000000);

    Coverage coverage;
    coverage.reset(300, 50);
    coverage.hide({60, 10, 250, 20}); // across four words of each row
    EXPECT_FALSE(coverage.shows({60, 10, 250, 20}));
    EXPECT_FALSE(coverage.shows({100, 12, 200, 18}));
    EXPECT_TRUE(coverage.shows({59, 10, 250, 20}));
    EXPECT_TRUE(coverage.shows({60, 10, 251, 20}));
    EXPECT_TRUE(coverage.shows({60, 9, 250, 20}));
    EXPECT_FALSE(coverage.shows({-100, -100, 0, 50})) << "outside the target nothing shows";
    EXPECT_TRUE(coverage.hidesAny({249, 19, 400, 60}));
    EXPECT_FALSE(coverage.hidesAny({250, 0, 300, 50}));
    coverage.hide({128, 30, 192, 31});
    int first = 0, last = 0;
    ASSERT_TRUE(coverage.openSpan(30, 100, 200, first, last));
    EXPECT_EQ(std::pair(first, last), std::pair(100, 199)) << "the span runs over what it holds hidden";
    ASSERT_TRUE(coverage.openSpan(15, 0, 300, first, last));
    EXPECT_EQ(std::pair(first, last), std::pair(0, 299));
    ASSERT_TRUE(coverage.openSpan(15, 60, 300, first, last));
    EXPECT_EQ(std::pair(first, last), std::pair(250, 299));
    EXPECT_FALSE(coverage.openSpan(15, 60, 250, first, last));
    EXPECT_FALSE(coverage.openSpan(60, 0, 300, first, last)) << "a row beyond the target";
}

namespace {

struct Line {
    float x1, y1, x2, y2;
};

// The lines a recording driver was given.
std::vector<Line> linesDrawn(const orvixtest::RecordingDriver& driver)
{
    std::vector<Line> lines;
    for (const std::string& call : driver.callsStarting("drawLine ")) {
        Line l{};
        float width = 0;
        if (std::sscanf(call.c_str(), "drawLine %f %f %f %f %f", &l.x1, &l.y1, &l.x2, &l.y2, &width) == 5) {
            lines.push_back(l);
        }
    }
    return lines;
}

ObjectDrawing circleDrawing(Point centre, float radius)
{
    ObjectDrawing d;
    d.points = {centre, {centre.x + radius, centre.y}};
    d.outline = false;
    d.handles = false;
    d.circle = true;
    d.centre = centre;
    d.radius = radius;
    return d;
}

} // namespace

// A circle is drawn with as many segments as its radius on the target asks, and of a circle the target cuts only the
// segments of the arcs that show are made: one of a radius of 1e4 pixels through the target costs a few segments, one
// of 1e30, one beside the target and one around it none.
TEST(OverlayRenderer, CirclesAreDrawnByWhatShowsOfThemOnTheTarget)
{
    struct Case {
        const char* what;
        Point centre; // image pixels
        float radius;
        float zoom;
        int fewest, most; // segments
    };
    const Case cases[] = {
        {"a small circle", {200, 150}, 2, 1, 12, 12},
        {"a circle of 10 pixels", {200, 150}, 10, 1, 12, 20},
        {"the same circle at zoom 8", {25, 18.75f}, 10, 8, 36, 48},
        {"a circle of 300 pixels about a corner", {0, 0}, 300, 1, 16, 30},
        {"a radius of 1e4 pixels through the target", {200, 1e4f + 140}, 1e4f, 1, 2, 30},
        {"a radius of 1e30", {200, 1e30f}, 1e30f, 1, 0, 0},
        {"beside the target", {-100, 150}, 50, 1, 0, 0},
        {"around the target", {200, 150}, 1e4f, 1, 0, 0},
    };
    for (const Case& c : cases) {
        auto driver = std::make_shared<orvixtest::RecordingDriver>();
        orvix::Graphics g(driver, std::make_shared<orvixtest::FixedContext>(400, 300));
        Scene scene;
        scene.settings.showScaleBar = false;
        scene.objects = {circleDrawing(c.centre, c.radius)};
        const float zoom = c.zoom;
        OverlayRenderer().draw(g, scene, {[zoom](Point p) { return Point{p.x * zoom, p.y * zoom}; }, {400, 300}});
        const std::vector<Line> lines = linesDrawn(*driver);
        EXPECT_GE(int(lines.size()), c.fewest) << c.what;
        EXPECT_LE(int(lines.size()), c.most) << c.what;
        const double cx = double(c.centre.x) * zoom, cy = double(c.centre.y) * zoom, r = double(c.radius) * zoom;
        for (const Line& l : lines) {
            // A chord (or the part of it the graphics kept): within a quarter pixel of the circle, and near the target.
            for (const double d : {std::hypot(l.x1 - cx, l.y1 - cy), std::hypot(l.x2 - cx, l.y2 - cy),
                                   std::hypot((l.x1 + l.x2) / 2 - cx, (l.y1 + l.y2) / 2 - cy)}) {
                EXPECT_LE(d, r + 1e-2 + r * 1e-6) << c.what;
                EXPECT_GE(d, r - 0.26 - r * 1e-6) << c.what;
            }
            EXPECT_TRUE(std::max(l.x1, l.x2) > -300 && std::min(l.x1, l.x2) < 700 && std::max(l.y1, l.y2) > -300 &&
                        std::min(l.y1, l.y2) < 600)
                << c.what << ": a segment far from the target";
        }
    }
}

// However many objects a scene holds, a frame gives the driver a bounded amount of drawing: those drawn last (on
// top) are drawn whole, the first ones are left out and counted.
TEST(OverlayRenderer, AFrameDrawsTheObjectsOnTopUpToWhatItMayDraw)
{
    auto driver = std::make_shared<orvixtest::RecordingDriver>();
    orvix::Graphics g(driver, std::make_shared<orvixtest::FixedContext>(1000, 1000));
    Scene scene;
    scene.settings.showScaleBar = false;
    // Circles of 80 segments each that hide nothing of each other: 6000 of them are more than a frame may draw. The
    // first and the last are told apart by their radius.
    scene.objects.assign(6000, circleDrawing({500, 500}, 300));
    scene.objects.front().radius = 305;
    scene.objects.back().radius = 295;
    const std::size_t leftOut = OverlayRenderer().draw(g, scene, {[](Point p) { return p; }, {1000, 1000}});
    const std::vector<Line> lines = linesDrawn(*driver);
    EXPECT_GT(leftOut, 0u);
    EXPECT_LT(leftOut, 6000u);
    EXPECT_EQ(lines.size(), (6000 - leftOut) * 80) << "each object drawn is drawn whole";
    const auto radiusDrawn = [&](double r) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Line& l) { return std::fabs(std::hypot(l.x1 - 500, l.y1 - 500) - r) < 0.1; });
    };
    EXPECT_TRUE(radiusDrawn(295)) << "the last object";
    EXPECT_FALSE(radiusDrawn(305)) << "the first object";
    EXPECT_LE(lines.size(), 60000u);

    driver->calls.clear();
    scene.objects.resize(400);
    EXPECT_EQ(OverlayRenderer().draw(g, scene, {[](Point p) { return p; }, {1000, 1000}}), 0u);
    EXPECT_EQ(linesDrawn(*driver).size(), 400u * 80) << "a scene within the bound is drawn whole";
}

// Objects the live view did not make (unfilled) are left out with those before them: the plan tells when it reaches
// one before what a frame may draw, and the frame draws the objects made after it, whole.
TEST(OverlayRenderer, AFrameLeavesOutTheObjectsNotMadeAndItsPlanTellsWhenItReachesThem)
{
    auto driver = std::make_shared<orvixtest::RecordingDriver>();
    orvix::Graphics g(driver, std::make_shared<orvixtest::FixedContext>(1000, 1000));
    const OverlayRenderer::Target target{[](Point p) { return p; }, {1000, 1000}};
    Scene scene;
    scene.settings.showScaleBar = false;
    scene.objects.assign(6000, circleDrawing({500, 500}, 300));
    const std::size_t leftOutOfAll = OverlayRenderer().draw(g, scene, target);
    const std::size_t linesOfAll = linesDrawn(*driver).size();
    ObjectDrawing unfilled;
    unfilled.filled = false;
    struct Case {
        std::size_t unfilled; // the first objects
        bool reached;
    };
    for (const Case c : {Case{100, false}, Case{leftOutOfAll, false}, Case{leftOutOfAll + 1, true}, Case{5999, true}}) {
        std::fill_n(scene.objects.begin(), c.unfilled, unfilled);
        std::fill(scene.objects.begin() + std::ptrdiff_t(c.unfilled), scene.objects.end(),
                  circleDrawing({500, 500}, 300));
        EXPECT_EQ(OverlayRenderer::plan(g, scene, target), !c.reached) << c.unfilled;
        driver->calls.clear();
        const std::size_t leftOut = OverlayRenderer().draw(g, scene, target);
        if (c.reached) {
            EXPECT_EQ(leftOut, c.unfilled);
            EXPECT_EQ(linesDrawn(*driver).size(), (6000 - c.unfilled) * 80) << c.unfilled;
        } else {
            EXPECT_EQ(leftOut, leftOutOfAll);
            EXPECT_EQ(linesDrawn(*driver).size(), linesOfAll) << c.unfilled;
        }
    }
}

namespace {

// The circle through three points in long doubles, whose 64 bits of mantissa place even a radius of 5e17 within a
// few hundredths of a pixel of where it passes: the reference the layer's pixels are held to.
struct TrueCircle {
    long double cx, cy, r;
    static TrueCircle through(Point a, Point b, Point c)
    {
        const long double ax = a.x, ay = a.y, bx = b.x, by = b.y, qx = c.x, qy = c.y;
        const long double d = 2 * (ax * (by - qy) + bx * (qy - ay) + qx * (ay - by));
        const long double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = qx * qx + qy * qy;
        const long double ux = (a2 * (by - qy) + b2 * (qy - ay) + c2 * (ay - by)) / d;
        const long double uy = (a2 * (qx - bx) + b2 * (ax - qx) + c2 * (bx - ax)) / d;
        return {ux, uy, std::hypot(ax - ux, ay - uy)};
    }
    // How far an image point lies from the circle.
    long double distance(long double x, long double y) const { return std::fabs(std::hypot(x - cx, y - cy) - r); }
};

} // namespace

// Circles far larger than the view, drawn by the layer as the live view shows them: one of radius 5e17 through three
// points on the picture's top edge is the straight line through them across the whole view, one of 1e4 a gentle arc,
// and one around the whole view nothing. Every pixel drawn lies on the circle as long doubles place it, and every
// column the circle crosses has its pixel, at fit and zoomed in eight times where the circle passes and elsewhere.
TEST(OverlayRenderer, HugeCirclesAreDrawnWhereTheyPassThroughTheView)
{
    struct Case {
        const char* what;
        Point a, b, c; // a circle through them, as the three-point circle takes them
        double ox, oy, zoom;
        bool shows;
    };
    const Case cases[] = {
        {"a radius of 5e17 along the top edge at fit", {100, 0}, {101, 1e-18f}, {102, 0}, 80, 60, 1, true},
        {"the same at 800% on the top edge", {100, 0}, {101, 1e-18f}, {102, 0}, -2000, 40, 8, true},
        {"the same at 800% in the middle", {100, 0}, {101, 1e-18f}, {102, 0}, -2000, -1600, 8, false},
        {"a radius of 1e4 at fit", {300, 200}, {310, 200.005f}, {320, 200}, 80, 60, 1, true},
        {"a radius of 1e4 at 800%", {300, 200}, {310, 200.005f}, {320, 200}, -2000, -1300, 8, true},
        {"a radius of 3000 around the view", {320, 3240}, {3320, 240}, {320, -2760}, 80, 60, 1, false},
    };
    constexpr int kWidth = 800, kHeight = 600;
    for (const Case& c : cases) {
        ObjectDrawing d;
        d.type = Circle3PointType;
        d.points = {c.a, c.b, c.c};
        d.circle = true;
        d.handles = false;
        circleFromThreePoints(c.a, c.b, c.c, d.centre, d.radius);
        Scene scene;
        scene.objects = {d};
        const LayerView view{c.ox, c.oy, c.zoom, c.zoom, {float(kWidth), float(kHeight)}, 1.0f};
        const QImage pixels = ObjectLayer::draw(scene, 1, view).pixels;
        const TrueCircle truth = TrueCircle::through(c.a, c.b, c.c);
        const auto image = [&](long double vx, long double vy) {
            return std::pair{(vx - c.ox) / c.zoom, (vy - c.oy) / c.zoom};
        };
        int drawn = 0, off = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (qAlpha(pixels.pixel(x, y)) == 0) {
                    continue;
                }
                ++drawn;
                const auto [ix, iy] = image(x + 0.5L, y + 0.5L);
                off += truth.distance(ix, iy) * c.zoom > 1.5L;
            }
        }
        EXPECT_EQ(off, 0) << c.what << ": pixels drawn away from the circle";
        if (!c.shows) {
            EXPECT_EQ(drawn, 0) << c.what;
            continue;
        }
        // Where the circle's near side crosses each column, in view pixels.
        int columns = 0, missed = 0;
        for (int x = 0; x < kWidth; ++x) {
            const long double ix = image(x + 0.5L, 0).first, dx = ix - truth.cx;
            if (std::fabs(dx) >= truth.r) {
                continue;
            }
            const long double side = truth.cy > c.a.y ? -1 : 1;
            const long double iy =
                truth.cy + side * truth.r - side * dx * dx / (truth.r + std::sqrt(truth.r * truth.r - dx * dx));
            const long double vy = c.oy + iy * c.zoom;
            if (vy < 2 || vy > kHeight - 3) {
                continue;
            }
            ++columns;
            bool found = false;
            for (int y = std::max(0, int(vy) - 2); y <= std::min(kHeight - 1, int(vy) + 2); ++y) {
                found = found || qAlpha(pixels.pixel(x, y)) != 0;
            }
            missed += !found;
        }
        EXPECT_GT(columns, 100) << c.what;
        EXPECT_EQ(missed, 0) << c.what << ": of " << columns << " columns the circle crosses";
    }
}

// A picture of the layer whose drawing a cancel cut short says so, wherever the cancel came (while the objects were
// planned or while they were drawn): one that says it is complete is the picture of all the objects, pixel for pixel.
TEST(ObjectLayerPicture, ACancelledDrawingIsNeverTakenForComplete)
{
    Scene scene;
    for (int i = 0; i < 40000; ++i) {
        ObjectDrawing d;
        const float x = float(i % 200) * 4, y = float(i / 200) * 3;
        d.points = {{x, y}, {x + 20, y + 5}};
        d.outline = true;
        d.handles = i % 2 == 0;
        scene.objects.push_back(d);
    }
    const LayerView view{0, 0, 1, 1, {800, 600}, 1.0f};
    const auto began = std::chrono::steady_clock::now();
    const LayerPicture whole = ObjectLayer::draw(scene, 1, view);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(whole.counts.cancelled);
    int cancelled = 0;
    constexpr int kTrials = 24;
    for (int trial = 0; trial < kTrials; ++trial) {
        std::atomic<bool> cancel{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(took * trial / kTrials);
            cancel = true;
        });
        const LayerPicture picture = ObjectLayer::draw(scene, 1, view, &cancel);
        canceller.join();
        if (picture.counts.cancelled) {
            ++cancelled;
        } else {
            EXPECT_TRUE(picture.pixels == whole.pixels) << "trial " << trial << ": a picture cut short, as complete";
        }
    }
    EXPECT_GT(cancelled, 0);
}
