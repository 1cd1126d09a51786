// Geometry, measurands, hit tests and edits of the measurement objects, on a view that zooms and shifts.
#include "MeasureFixture.h"

#include "plugins/measure/Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace Measure;

namespace {

// Runs measurement objects directly against a FakeContext, whose zoom, shift, dots, unit and
// calibrated flag the tests set, with no plug-in or live view involved. The table of measurands
// and the hostile records build their objects through make and read them through valueOf; the
// other tests construct the concrete classes and compare points, label text, hit results and JSON.
// An object gets a pointer to its context, so the context is declared first and outlives it.
// Settings is one shared instance, so a test that changes a switch has to put it back.
struct MeasurandCase {
    const char* name;
    int type;
    std::vector<Point> points;
    // Picture pixels per unit: lengths are divided by it and areas by its square, so with 2 a
    // length of 50 reads 25 and an area of 100 also reads 25.
    float dots;
    // -1: the object has no such measurand.
    float length, area, perimeter, width, height, radius, diameter, angle;
};

// Asks the object by dynamic_cast for the interface behind the name. If the cast fails, no later
// name matches either and control falls through to the -1 at the end, so a missing measurand
// differs from one that is 0.
float valueOf(IMeasureObject& o, const char* which)
{
    const std::string w = which;
    if (w == "length")
        if (auto* m = dynamic_cast<ILengthMeasurand*>(&o))
            return m->length();
    if (w == "area")
        if (auto* m = dynamic_cast<IAreaMeasurand*>(&o))
            return m->area();
    if (w == "perimeter")
        if (auto* m = dynamic_cast<IPerimeterMeasurand*>(&o))
            return m->perimeter();
    if (w == "width")
        if (auto* m = dynamic_cast<IRectMeasurand*>(&o))
            return m->width();
    if (w == "height")
        if (auto* m = dynamic_cast<IRectMeasurand*>(&o))
            return m->height();
    if (w == "radius")
        if (auto* m = dynamic_cast<IRadiusMeasurand*>(&o))
            return m->radius();
    if (w == "diameter")
        if (auto* m = dynamic_cast<IDiameterMeasurand*>(&o))
            return m->diameter();
    if (w == "angle")
        if (auto* m = dynamic_cast<IArcAngle*>(&o))
            return m->angle();
    return -1.0f;
}

// CalibrationObject is constructed here directly and every other type goes through makeObject,
// whose result callers check for null before use.
std::shared_ptr<IMeasureObject> make(int type, ITransformContext* c, std::vector<Point> points)
{
    if (type == CalibrationType)
        return std::make_shared<CalibrationObject>(c, std::move(points));
    return makeObject(type, c, std::move(points));
}

} // namespace

TEST(MeasureObjects, MeasurandsFollowTheCalibration)
{
    // The same -1 that valueOf returns for a missing interface, so an n in a row asserts that the
    // object does not offer that measurand at all.
    const float n = -1.0f;
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The same corners in the opposite winding. A signed area sum would change its sign here, yet
    // both directions must give 100.
    const std::vector<Point> reversed{{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // Objects with too few or degenerate points still offer their measurands, as 0 and not -1. The
    // two-point circle takes its points as a diameter (radius 5, area 78.54), the centre circle
    // takes the second as a point on the rim (radius 10, area 314.16). The angle row with 5 dots
    // shows that calibration leaves angles alone: atan(0.001) is about 0.06 degrees, so 179.94
    // remains.
    const MeasurandCase cases[] = {
        {"line", LineType, {{0, 0}, {30, 40}}, 1, 50, n, n, n, n, n, n, n},
        {"line calibrated", LineType, {{0, 0}, {30, 40}}, 2, 25, n, n, n, n, n, n, n},
        {"line one point", LineType, {{3, 4}}, 1, 0, n, n, n, n, n, n, n},
        {"calibration line ignores k", CalibrationType, {{0, 0}, {30, 40}}, 2, 50, n, n, n, n, n, n, n},
        {"multiline", MultilineType, {{0, 0}, {3, 4}, {3, 10}}, 1, 11, n, n, n, n, n, n, n},
        {"polygon square", PolygonType, square, 1, n, 100, 40, n, n, n, n, n},
        {"polygon reversed", PolygonType, reversed, 1, n, 100, 40, n, n, n, n, n},
        {"polygon calibrated", PolygonType, square, 2, n, 25, 20, n, n, n, n, n},
        {"polygon triangle",
         PolygonType,
         {{0, 0}, {10, 0}, {10, 10}},
         1,
         n,
         50,
         20 + 10 * std::sqrt(2.0f),
         n,
         n,
         n,
         n,
         n},
        {"rectangle", RectangleType, {{0, 0}, {4, 3}}, 1, n, 12, n, 4, 3, n, n, n},
        {"rectangle of three points", RectangleType, {{0, 0}, {4, 3}, {1, 1}}, 1, n, 0, n, 0, 0, n, n, n},
        {"circle two point", Circle2PointType, {{0, 0}, {10, 0}}, 1, n, 78.5398f, 31.4159f, n, n, 5, 10, n},
        {"circle centre radius", CircleType, {{0, 0}, {10, 0}}, 1, n, 314.159f, 62.8318f, n, n, 10, 20, n},
        {"circle three point",
         Circle3PointType,
         {{0, 0}, {2, 0}, {0, 2}},
         1,
         n,
         6.28319f,
         8.88577f,
         n,
         n,
         1.41421f,
         2.82843f,
         n},
        {"circle three equal points", Circle3PointType, {{1, 1}, {1, 1}, {1, 1}}, 1, n, 0, 0, n, n, 0, 0, n},
        {"circle three collinear points", Circle3PointType, {{0, 0}, {1, 0}, {2, 0}}, 1, n, 0, 0, n, n, 0, 0, n},
        {"angle right", AngleType, {{1, 0}, {0, 0}, {0, 1}}, 1, n, n, n, n, n, n, n, 90},
        {"angle near straight", AngleType, {{1, 0}, {0, 0}, {-1, -0.001f}}, 5, n, n, n, n, n, n, n, 179.94f},
        {"angle two points", AngleType, {{1, 0}, {0, 0}}, 1, n, n, n, n, n, n, n, 0},
    };
    const char* names[] = {"length", "area", "perimeter", "width", "height", "radius", "diameter", "angle"};
    for (const auto& c : cases) {
        FakeContext context;
        context.dots = c.dots;
        auto object = make(c.type, &context, c.points);
        ASSERT_TRUE(object) << c.name;
        // Must keep the order of names above, since both arrays are read with the same index; a
        // new measurand needs an entry in each, a field in the struct and a higher loop bound.
        const float expected[] = {c.length, c.area, c.perimeter, c.width, c.height, c.radius, c.diameter, c.angle};
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(valueOf(*object, names[i]), expected[i], 0.01f) << c.name << " " << names[i];
        }
    }
}

TEST(MeasureObjects, RectangleAndCircleGeometry)
{
    FakeContext context;
    RectangleObject rect(&context, {{0, 0}, {4, 3}});
    // The two given points are opposite corners; the object stores all four, starting at the first
    // and going along the top edge.
    const std::vector<Point> corners{{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    EXPECT_EQ(rect.getPoints(), corners);
    Circle2PointObject circle(&context, {{0, 0}, {10, 0}});
    EXPECT_EQ(circle.centre(), (Point{5, 0}));
    CircleObject centred(&context, {{0, 0}, {10, 0}});
    EXPECT_EQ(centred.centre(), (Point{0, 0}));
}

TEST(MeasureObjects, IdsCountUpAndAreNeverReused)
{
    FakeContext context;
    auto a = std::make_shared<LineObject>(&context, std::vector<Point>{});
    auto b = std::make_shared<LineObject>(&context, std::vector<Point>{});
    const int bId = b->id();
    // Destroyed before c is made, so an id handed out again would show up as c getting b's number.
    b.reset();
    auto c = std::make_shared<LineObject>(&context, std::vector<Point>{});
    // Compared with a's id and not with a fixed number, because objects made earlier in the same
    // process have already used up ids.
    EXPECT_EQ(bId, a->id() + 1);
    EXPECT_EQ(c->id(), bId + 1);
}

TEST(MeasureObjects, LabelTextListsTheShownMeasurands)
{
    FakeContext context;
    context.unit = L"mm";
    auto& settings = Settings::instance();
    RectangleObject rect(&context, {{0, 0}, {4, 3}});
    rect.updateText();
    EXPECT_EQ(rect.text(), L"Area: 12.00 mm\u00B2\nWidth: 4.00 mm\nHeight: 3.00 mm\n");

    // These switches live in the shared Settings instance and would change the labels of later
    // tests, so all three are set to true again below.
    settings.setBool(L"ShowAreaMeasurand", false);
    settings.setBool(L"ShowRectMeasurand", false);
    AngleObject angle(&context, {{1, 0}, {0, 0}, {1, 1}});
    angle.updateText();
    EXPECT_EQ(angle.text(), L"Angle: 45.00\u00B0");
    settings.setBool(L"ShowArcAngle", false);
    // The text is only rebuilt by updateText, so each changed switch needs another call before
    // text() is compared.
    angle.updateText();
    EXPECT_EQ(angle.text(), L"");
    settings.setBool(L"ShowAreaMeasurand", true);
    settings.setBool(L"ShowRectMeasurand", true);
    settings.setBool(L"ShowArcAngle", true);

    // Without a calibration the label carries a notice in place of the number and unit, even
    // though the unit is still set to mm.
    context.calibrated = false;
    LineObject line(&context, {{0, 0}, {3, 4}});
    line.updateText();
    EXPECT_EQ(line.text(), L"Length: Not Calibrated. \n");

    AnnotationObject note(&context, {{5, 5}});
    note.updateText();
    EXPECT_EQ(note.text(), L"Double-click to customize the text...");
}

TEST(MeasureObjects, HitTestsUseViewPixelsWithHandlesFirst)
{
    FakeContext context;
    context.zoom = 2.0f;
    context.shift = {100, 50};
    // A horizontal line at image y 20: view y 90, from view x 100 to 300.
    LineObject line(&context, {{0, 20}, {100, 20}});
    // The edges flag is passed to hitTest and decides whether the line itself counts besides its
    // handles. The expected index is the vertex number, 999 for a hit on the line, or -1 for none.
    struct Probe {
        float x, y;
        bool edges, hit;
        int index;
    } probes[] = {
        {108, 98, false, true, 0},   {109, 90, false, false, -1}, {300, 90, true, true, 1},
        {200, 81, true, true, 999},  {200, 80, true, false, -1},  {200, 100, true, false, -1},
        {200, 90, false, false, -1},
    };
    for (const auto& p : probes) {
        EXPECT_EQ(line.hitTest(p.edges, p.x, p.y), p.hit) << p.x << "," << p.y;
        EXPECT_EQ(line.selectedVertex(), p.index) << p.x << "," << p.y;
    }
    line.hitTest(true, 200, 85);
    // The view point (200, 85) is (50, 17.5) in the picture, after taking off the shift and
    // halving. The offset is measured from the first vertex (0, 20), hence (50, -2.5).
    EXPECT_EQ(line.getGrabOffset(), (Point{50, -2.5f}));

    CircleObject circle(&context, {{100, 100}, {120, 100}});
    EXPECT_TRUE(circle.hitTest(true, 100 + 2 * 100, 50 + 2 * 124)); // 4 image pixels outside the line
    EXPECT_EQ(circle.selectedVertex(), 999);
    // This point is 10 picture pixels from both the centre and the line of radius 20. At zoom 2
    // that is 20 view pixels, out of reach of either.
    EXPECT_FALSE(circle.hitTest(true, 100 + 2 * 100, 50 + 2 * 110)); // the centre region is not the circle
}

TEST(MeasureObjects, MovesStayInsideThePicture)
{
    FakeContext context;
    PolygonObject polygon(&context, {{10, 10}, {50, 10}, {30, 40}});
    // The leftmost vertices are at 10 and 30, so a shift of -30 would leave the picture. It is cut
    // to -10 for all vertices alike, which keeps the shape undistorted.
    polygon.move({-30, 0});
    const std::vector<Point> moved{{0, 10}, {40, 10}, {20, 40}};
    EXPECT_EQ(polygon.getPoints(), moved);

    LineObject line(&context, {{10, 10}, {50, 10}});
    // moveVertex acts on the vertex the last hit test selected, so this call has to come first;
    // here it picks vertex 1.
    ASSERT_TRUE(line.hitTest(false, 50, 10));
    line.moveVertex({2000, -5});
    // A vertex dragged outside stops at the last pixel, 639 in a picture 640 wide, and at 0 on the
    // other side.
    EXPECT_EQ(line.getPoints()[1], (Point{639, 0}));
}

TEST(MeasureObjects, RectangleCornerKeepsTheOppositeCornerAndRefusesCollapse)
{
    FakeContext context;
    RectangleObject rect(&context, {{10, 10}, {50, 30}});
    ASSERT_TRUE(rect.hitTest(false, 50, 30)); // corner 2
    // Corner 0 stays fixed while corners 1 and 3 each take one coordinate from the dragged corner,
    // so the shape remains an upright rectangle.
    rect.moveVertex({60, 40});
    const std::vector<Point> grown{{10, 10}, {60, 10}, {60, 40}, {10, 40}};
    EXPECT_EQ(rect.getPoints(), grown);
    // This would leave a rectangle without width or height, so the move is ignored and the last
    // good corners stay.
    rect.moveVertex({10, 10}); // onto the opposite corner
    EXPECT_EQ(rect.getPoints(), grown);
}

TEST(MeasureObjects, RelativePointsRotationsAndFlips)
{
    FakeContext context;
    LineObject line(&context, {{320, 240}, {100, 50}});
    // Relative points are fractions of the picture size: (320, 240) in 640 x 480 becomes (0.5,
    // 0.5), which lands on (640, 480) once the picture is 1280 x 960.
    line.updateRelativePoints({640, 480});
    EXPECT_EQ(line.getRelativePoints()[0], (Point{0.5f, 0.5f}));
    line.restoreFromRelativePoints({1280, 960});
    EXPECT_EQ(line.getPoints()[0], (Point{640, 480}));

    // The size passed is that of the picture after the turn, so the rotations get 480 x 640.
    // Turning (100, 50) right gives (480 - 50, 100) and left gives (50, 640 - 100); the flips
    // subtract one coordinate from the full width or height.
    struct Turn {
        void (VertexObject::*op)(Point);
        Point size, expected;
    } turns[] = {
        {&VertexObject::rotateRight, {480, 640}, {430, 100}},
        {&VertexObject::rotateLeft, {480, 640}, {50, 540}},
        {&VertexObject::flipHorizontal, {640, 480}, {540, 50}},
        {&VertexObject::flipVertical, {640, 480}, {100, 430}},
    };
    for (const auto& t : turns) {
        LineObject o(&context, {{100, 50}, {0, 0}});
        (o.*t.op)(t.size);
        EXPECT_EQ(o.getPoints()[0], t.expected);
    }
}

TEST(MeasureObjects, RecordsRoundTripAndRefuseNonFiniteNumbers)
{
    FakeContext context;
    AnnotationObject note(&context, {{12, 7.5f}});
    note.setUserText(L"Gr\u00FC\u00DFe");
    note.updateRelativePoints({640, 480});
    nlohmann::json record;
    note.serialize(record);
    EXPECT_EQ(record["type"], 7);
    // A whole coordinate has to stay a floating-point number in the JSON, written as 12.0 and not
    // as 12.
    EXPECT_EQ(record["points"][0]["x"].dump(), "12.0");
    // The literal is split because e is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    EXPECT_EQ(record["userText"], "Gr\xC3\xBC\xC3\x9F"
                                  "e");

    AnnotationObject copy(&context, {});
    copy.deserialize(record);
    EXPECT_EQ(copy.getPoints(), note.getPoints());
    EXPECT_EQ(copy.getUserText(), L"Gr\u00FC\u00DFe");

    // 1e39 is a valid JSON number but lies above the largest float, about 3.4e38, so converting it
    // would not give a finite coordinate.
    auto hostile = nlohmann::json::parse(R"({"type": 1, "points": [{"x": 1e39, "y": 0}]})");
    LineObject line(&context, {{1, 1}});
    EXPECT_ANY_THROW(line.deserialize(hostile));
    // A refused record must leave the object as it was, so the points may only be replaced once
    // the whole list has been accepted.
    EXPECT_EQ(line.getPoints(), (std::vector<Point>{{1, 1}}));
    EXPECT_ANY_THROW(line.deserialize(nlohmann::json::parse(R"({"type": "1"})")));
    EXPECT_ANY_THROW(copy.deserialize(nlohmann::json::parse(R"({"type": 7, "points": []})")));
}

// Numbers a hand-made objects file may hold. Loaded against a 640 x 480 picture every point ends inside it, and
// hit tests, measurands and drawings go on at any zoom; under UBSan no value becomes an int unchecked.
TEST(MeasureObjects, HostileRecordsEndInsideThePictureAndWorkAtAnyZoom)
{
    struct Case {
        const char* what;
        int type;
        const char* record;
    } cases[] = {
        {"points beyond float range", LineType,
         R"({"type": 1, "points": [{"x": 3e38, "y": -3e38}, {"x": 1, "y": 1}]})"},
        {"circle over the whole float range", CircleType,
         R"({"type": 5, "points": [{"x": 320, "y": 240}, {"x": 3e38, "y": 3e38}]})"},
        {"relative points far out", RectangleType,
         R"({"type": 4, "points": [{"x": 1, "y": 1}, {"x": 2, "y": 2}],
             "relativePoints": [{"x": 1e30, "y": -1e30}, {"x": 0.5, "y": 0.5}]})"},
        {"nearly collinear circle", Circle3PointType,
         R"({"type": 10, "points": [{"x": 0, "y": 0}, {"x": 320, "y": 1e-34}, {"x": 640, "y": 0}]})"},
        {"type beyond int", LineType, R"({"type": 1e20, "points": [{"x": 5, "y": 5}, {"x": 9, "y": 9}]})"},
        {"type below int", PolygonType, R"({"type": -1e20, "points": [{"x": 5, "y": 5}, {"x": 9, "y": 9}]})"},
    };
    const char* measurands[] = {"length", "area", "perimeter", "width", "height", "radius", "diameter", "angle"};
    for (const auto& c : cases) {
        FakeContext context;
        auto object = make(c.type, &context, {});
        ASSERT_TRUE(object) << c.what;
        auto& vertices = dynamic_cast<VertexObject&>(*object);
        vertices.deserialize(nlohmann::json::parse(c.record));
        // Deserializing alone does not promise points inside the picture; the bounds below are
        // checked after this step, which is given the picture's size.
        vertices.restoreFromRelativePoints(context.picture);
        for (const Point& p : vertices.getPoints()) {
            EXPECT_TRUE(p.x >= 0 && p.x <= 640 && p.y >= 0 && p.y <= 480) << c.what << ": " << p.x << ", " << p.y;
        }
        // The largest zoom is close to the float limit, so multiplying it by nearly any coordinate
        // overflows to infinity.
        for (float zoom : {1.0f, 1e20f, 3.4e38f}) {
            context.zoom = zoom;
            context.shift = {-1e4f, 1e4f};
            for (const Point v : {Point{0, 0}, Point{1e9f, -1e9f}, Point{-3e38f, 3e38f}}) {
                // The results are ignored on purpose: with such input the calls only have to
                // return, and a sanitizer build reports a bad conversion inside them.
                object->hitTest(true, v.x, v.y);
                object->hitTest(false, v.x, v.y);
            }
            for (const char* m : measurands) {
                valueOf(*object, m);
            }
            const ObjectDrawing d = object->drawing();
            EXPECT_TRUE(std::isfinite(d.radius)) << c.what;
            EXPECT_TRUE(std::isfinite(d.centre.x) && std::isfinite(d.centre.y)) << c.what;
        }
    }
}

TEST(MeasureObjects, CirclesThroughNearlyCollinearPointsStayFinite)
{
    // As y shrinks the three points approach a straight line, through which no circle passes. The
    // steps go down to the smallest subnormal float and then zero, where products underflow and a
    // division could yield infinity or NaN.
    for (float y : {1e-6f, 1e-30f, 1e-34f, 1e-38f, 1e-45f, 0.0f}) {
        Point centre{-1, -1};
        float radius = -1;
        circleFromThreePoints({0, 0}, {320, y}, {640, 0}, centre, radius);
        EXPECT_TRUE(std::isfinite(radius) && std::isfinite(centre.x) && std::isfinite(centre.y)) << y;
    }
    Point centre;
    float radius = 0;
    // A well-formed case as a counterpart: all three points lie 320 from (320, 0), so the guard
    // for flat triangles must not disturb an ordinary circle.
    circleFromThreePoints({0, 0}, {320, 320}, {640, 0}, centre, radius);
    EXPECT_EQ(centre, (Point{320, 0}));
    EXPECT_FLOAT_EQ(radius, 320);
}
