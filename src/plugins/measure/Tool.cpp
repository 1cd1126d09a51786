/*
 * Turns collected points into a measure object, or into a preview of one while the user is still
 * pointing. Both ways depend on the number of points: createObject refuses a wrong number, while
 * render draws only the parts that the points so far determine. Points stay in image pixels and
 * are mapped to the view during drawing.
 */
#include "plugins/measure/Tool.h"

#include "plugins/measure/Renderer.h"
#include "plugins/measure/Settings.h"

#include "orvix/Graphics.h"

#include <cmath>

namespace Measure {

std::shared_ptr<IMeasureObject> Tool::createObject(ITransformContext*, std::vector<Point>)
{
    return nullptr;
}

std::shared_ptr<IMeasureObject> DrawingTool::createObject(ITransformContext* context, std::vector<Point> points)
{
    const int count = static_cast<int>(points.size());
    // A negative maximum means no upper limit: with 2 and -1 five points pass, with 2 and 2 they
    // give an empty pointer.
    if (count < minimum || (maximum >= 0 && count > maximum)) {
        return nullptr;
    }
    return makeObject(type, context, std::move(points));
}

void DrawingTool::render(ITransformContext* context, orvix::Graphics& g, std::vector<Point> points)
{
    const PointMap map = [context](Point p) { return context->imageToView(p); };
    const std::uint32_t white = 0xFFFFFFFF;
    const int edge = static_cast<int>(Settings::instance().getInt(L"EdgeSize"));
    const std::size_t n = points.size();
    g.setLineWidth(1.0f);
    switch (type) {
    case LineType:
        if (n == 2) {
            drawPolyline(map, g, white, points, false);
        }
        break;
    case RectangleType:
        if (n == 2) {
            const Point a = points[0], b = points[1];
            // Two opposite corners give four: (10, 20) and (50, 40) add (50, 20) and (10, 40), and
            // closing the line draws the fourth side.
            drawPolyline(map, g, white, {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}}, true);
        }
        break;
    case CircleType:
    case Circle2PointType:
    case Circle3PointType: {
        Point centre{};
        float radius = 0;
        bool circle = false;
        if (type == CircleType && n == 2) {
            centre = points[0];
            radius = std::hypot(points[1].x - points[0].x, points[1].y - points[0].y);
            circle = true;
        } else if (type == Circle2PointType && n == 2) {
            // Here the points are the ends of a diameter, not centre and rim: (0, 0) and (6, 8)
            // give centre (3, 4) and radius 5, where CircleType gives centre (0, 0) and radius 10.
            centre = {(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
            radius = std::hypot(points[1].x - points[0].x, points[1].y - points[0].y) / 2;
            circle = true;
        } else if (type == Circle3PointType && n == 3) {
            circleFromThreePoints(points[0], points[1], points[2], centre, radius);
            circle = true;
        }
        if (circle) {
            drawEllipse(map, g, white, centre, radius);
        }
        // Not tied to the circle: a three-point circle with two points so far shows its handles
        // alone.
        if (n >= 2) {
            drawToolHandles(map, g, points, edge);
        }
        break;
    }
    default:
        if (n >= 2) {
            drawPolyline(map, g, white, points, false);
        }
        break;
    }
}

} // namespace Measure
