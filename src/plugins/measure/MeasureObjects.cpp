/*
 * Implements the measure objects: shapes held as points in image coordinates, with hit testing,
 * dragging, measurands, a label, and reading and writing of records. After the points change,
 * updateGeometry derives what depends on them (a circle's centre and radius), and the label
 * follows the first point by an offset. Measurands are computed from the points on demand and
 * divided by the context's dots per unit. refreshText rebuilds the label only when its sources
 * changed, and fillDrawing copies everything a frame needs into an ObjectDrawing. Appearance and
 * object numbers come from shared defaults unless a guard on the same thread overrides them.
 */
#include "plugins/measure/MeasureObjects.h"

#include "plugins/measure/Settings.h"

#include "helper/NumberUtil.h"
#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

using nlohmann::json;

namespace Measure {
namespace {

// Atomic because objects may be made on more than one thread. The two pointers below are per
// thread, so a guard set while one thread builds objects does not change what another thread
// makes.
std::atomic<int> nextObjectId{0};
thread_local const Appearance* madeWith = nullptr;
thread_local int* numbering = nullptr;

float distance(Point a, Point b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The number rules of object records: integers, unsigned, floating point and booleans are numbers; a number
// that is not finite (1e400 reads as infinity) would spread into every measurand and drawing, so it is refused.
double recordNumber(const json& value, const char* what)
{
    double number = 0.0;
    if (value.is_boolean()) {
        number = value.get<bool>() ? 1.0 : 0.0;
    } else if (value.is_number()) {
        number = value.get<double>();
    } else {
        throw json::type_error::create(
            302, std::string("type must be number, but is ") + value.type_name() + " (" + what + ")", &value);
    }
    if (!std::isfinite(number)) {
        throw std::runtime_error(std::string("not a finite number: ") + what);
    }
    return number;
}

// A missing or null key gives an empty list, since a record may lack either list. Anything else
// that is not an array of objects with finite x and y throws, and no partial list is returned.
std::vector<Point> readPoints(const json& record, const char* key)
{
    std::vector<Point> result;
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        return result;
    }
    if (!it->is_array()) {
        throw json::type_error::create(302, std::string("type must be array, but is ") + it->type_name(), &*it);
    }
    // Checked before the reserve, so that an oversized list is refused before memory is set aside
    // for its points.
    if (it->size() > maxPointsPerObject) {
        throw std::runtime_error("an object holds more than " + std::to_string(maxPointsPerObject) + " points");
    }
    result.reserve(it->size());
    for (const json& element : *it) {
        if (element.is_null()) {
            throw std::runtime_error(std::string("missing coordinates in ") + key);
        }
        if (!element.is_object()) {
            throw json::type_error::create(302, std::string("type must be object, but is ") + element.type_name(),
                                           &element);
        }
        const double x = recordNumber(element.at("x"), "x");
        const double y = recordNumber(element.at("y"), "y");
        const Point p{static_cast<float>(x), static_cast<float>(y)};
        // A finite double may not fit a float: 1e39 passes recordNumber but lies beyond the
        // largest float, about 3.4e38. So the value is checked again after narrowing.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            throw std::runtime_error(std::string("coordinate out of range in ") + key);
        }
        result.push_back(p);
    }
    return result;
}

// Each float is widened to double, which is exact, so reading narrows it back to the same float.
json writePoints(const std::vector<Point>& points)
{
    json list = json::array();
    for (const Point& p : points) {
        list.push_back(json{{"x", static_cast<double>(p.x)}, {"y", static_cast<double>(p.y)}});
    }
    return list;
}

// Whether two segments cross strictly inside both (their ends do not count; parallel segments never cross).
bool crosses(Point a, Point b, Point q1, Point q2)
{
    // The cross product of the two directions; 0 means parallel. ua and ub are the places of the
    // crossing as fractions of each segment. For (0,0)-(10,0) and (5,-5)-(5,5), d is 100 and both
    // fractions are 0.5, so they cross.
    const float d = (q2.y - q1.y) * (b.x - a.x) - (q2.x - q1.x) * (b.y - a.y);
    if (d == 0.0f) {
        return false;
    }
    const float ua = ((q2.x - q1.x) * (a.y - q1.y) - (q2.y - q1.y) * (a.x - q1.x)) / d;
    const float ub = ((b.x - a.x) * (a.y - q1.y) - (b.y - a.y) * (a.x - q1.x)) / d;
    return ua > 0.0f && ua < 1.0f && ub > 0.0f && ub < 1.0f;
}

// Right and bottom are exclusive, so equal edges already mean empty; reversed edges count as empty
// too.
bool emptyRect(const IntRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

// A code without a case gives "Unknown" instead of failing, so it can be called with a type from
// anywhere.
std::string typeName(int type)
{
    switch (type) {
    case SelectType:
        return "Select";
    case LineType:
        return "Line";
    case MultilineType:
        return "Multiline";
    case PolygonType:
        return "Polygon";
    case RectangleType:
        return "Rectangle";
    case CircleType:
        return "Circle";
    case AngleType:
        return "Angle";
    case AnnotationType:
        return "Annotation";
    case EraserType:
        return "Eraser";
    case Circle3PointType:
        return "Circle 3-Point";
    case Circle2PointType:
        return "Circle 2-Point";
    default:
        return "Unknown";
    }
}

// Sets bit m for each measurand whose setting is on. MeasureObject::measurands uses the same bit
// positions, which lets updateText combine the two sets with a single AND.
unsigned ITransformContext::measurandsOf(const helper::ParameterContainer& settings)
{
    unsigned shown = 0;
    for (const auto& [m, key] : {std::pair{ShowsArea, L"ShowAreaMeasurand"}, std::pair{ShowsWidthAndHeight, L"ShowRectMeasurand"},
                                 std::pair{ShowsPerimeter, L"ShowPerimeterMeasurand"}, std::pair{ShowsDiameter, L"ShowDiameterMeasurand"},
                                 std::pair{ShowsRadius, L"ShowRadiusMeasurand"}, std::pair{ShowsLength, L"ShowLengthMeasurand"},
                                 std::pair{ShowsAngle, L"ShowArcAngle"}}) {
        shown |= settings.getBool(key) ? 1u << m : 0u;
    }
    return shown;
}

unsigned ITransformContext::shownMeasurands()
{
    return measurandsOf(Settings::instance());
}

// The appearance store owns the five values; the raw pointers kept here spare a lookup by name at
// each use and must not outlive it. The defaults given here are replaced as soon as
// MeasureObject's constructor runs resetAppearance.
IMeasureObject::IMeasureObject(ITransformContext* context) : context(context)
{
    lineColorValue = appearance.addColor(L"LineColor", 0xFFFFFFFFu).get();
    edgeColorValue = appearance.addColor(L"EdgeColor", 0xFF0000FFu).get();
    edgeOverColorValue = appearance.addColor(L"EdgeOverColor", 0xFFFF0000u).get();
    edgeSizeValue = appearance.addInt(L"EdgeSize", 5, 10, 5).get();
    lineWidthValue = appearance.addInt(L"LineWidth", 1, 10, 1).get();
}

MeasureObject::MeasureObject(ITransformContext* context) : IMeasureObject(context)
{
    resetAppearance();
    // Under a NumberedFrom guard the number comes from that guard's block, otherwise from the
    // shared counter.
    objectId = numbering ? (*numbering)++ : nextObjectId.fetch_add(1);
}

// Remembers the guard that was in force, so guards can nest. They must end in reverse order and on
// the thread that made them, because numbering is per thread.
NumberedFrom::NumberedFrom(int first) : next(first), outer(numbering)
{
    numbering = &next;
}

NumberedFrom::~NumberedFrom()
{
    numbering = outer;
}

// Claims a block in one step and returns its first number. With the counter at 7 and a count of 3
// it returns 7 and the counter moves to 10, so 7, 8 and 9 belong to the caller, to be given out
// through NumberedFrom. A count beyond the range of int is cut to its maximum.
int reserveObjectNumbers(std::size_t count)
{
    return nextObjectId.fetch_add(static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max())));
}

// The base has no points to move: it only tells the listener. VertexObject does the moving and
// calls this for the notice.
void MeasureObject::move(Point)
{
    if (onMoved) {
        onMoved(this);
    }
}

void MeasureObject::moveVertex(Point)
{
    if (onEdited) {
        onEdited(this);
    }
}

Appearance Appearance::fromSettings()
{
    const Settings& settings = Settings::instance();
    return {settings.colorOf(L"LineColor"), settings.colorOf(L"EdgeColor"), settings.colorOf(L"EdgeOverColor"),
            settings.getInt(L"EdgeSize"), settings.getInt(L"LineWidth")};
}

// Keeps the address, not a copy: the appearance passed in must live at least as long as this
// guard.
MadeWithAppearance::MadeWithAppearance(const Appearance& appearance) : outer(madeWith)
{
    madeWith = &appearance;
}

MadeWithAppearance::~MadeWithAppearance()
{
    madeWith = outer;
}

void MeasureObject::resetAppearance()
{
    // Every object made (a file's, a restored one's) starts here: the five values alone, not the whole store.
    const Appearance a = madeWith ? *madeWith : Appearance::fromSettings();
    lineColorValue->setValue(a.lineColor);
    edgeColorValue->setValue(a.edgeColor);
    edgeOverColorValue->setValue(a.edgeOverColor);
    edgeSizeValue->setValue(a.edgeSize);
    lineWidthValue->setValue(a.lineWidth);
}

ObjectDrawing IMeasureObject::drawing()
{
    // Selection and hovering are known only to MeasureObject; any other kind of object is drawn as
    // neither.
    ObjectDrawing d;
    auto* object = dynamic_cast<MeasureObject*>(this);
    fillDrawing(d, object && object->isSelected(), object && object->isHovered());
    return d;
}

bool MeasureObject::refreshText(std::uint64_t environment)
{
    // A textEnvironment of 0 means that no text has been built by this method yet, so the first
    // call always builds.
    if (textEnvironment != 0 && environment == textEnvironment && !textSourceChanged()) {
        return false;
    }
    // updateText sets textEnvironment to 0, so the new environment must be stored after it. The
    // other way round, the text would be built again at each call.
    updateText();
    textEnvironment = environment;
    keepTextSource();
    return true;
}

// The measurands this kind of object can give, one bit for each face that is present, whatever the
// settings say.
unsigned MeasureObject::measurands()
{
    const Faces f = faces();
    return (f.area ? 1u << ShowsArea : 0u) | (f.rect ? 1u << ShowsWidthAndHeight : 0u) |
           (f.perimeter ? 1u << ShowsPerimeter : 0u) | (f.diameter ? 1u << ShowsDiameter : 0u) |
           (f.radius ? 1u << ShowsRadius : 0u) | (f.length ? 1u << ShowsLength : 0u) |
           (f.angle ? 1u << ShowsAngle : 0u);
}

void MeasureObject::updateText()
{
    textEnvironment = 0; // built outside refreshText: measured again at the next frame
    // The settings are narrowed to the measurands the object has. A bit left in shown therefore
    // means that the matching pointer in faces() is set, which the uses below rely on.
    const unsigned shown = (context ? context->shownMeasurands() : ITransformContext::measurandsOf(Settings::instance())) &
                           measurands();
    labelText.clear();
    if (shown == 0) {
        return;
    }
    const std::wstring unit = context ? context->unitSymbol() : std::wstring();
    const auto number = [&](float value) {
        if (!context) {
            labelText += L"Not Calibrated.";
            return;
        }
        // The cast through unsigned char keeps a byte above 127 from turning negative and widening
        // to a quite different character: 0xB5 becomes U+00B5.
        for (const char c : context->formatValue(context->adjustMeasurand(value))) {
            labelText += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
    };
    const auto line = [&](const wchar_t* name, float value, const wchar_t* suffix) {
        labelText += name;
        number(value);
        labelText += L' ';
        labelText += unit;
        labelText += suffix;
        labelText += L'\n';
    };
    // The order of these checks is the order of the lines in the label. The angle comes last and
    // takes a degree sign in place of the unit, with no line break after it.
    const Faces f = faces();
    if (shown & (1u << ShowsArea)) {
        line(L"Area: ", f.area->area(), L"\u00B2");
    }
    if (shown & (1u << ShowsWidthAndHeight)) {
        line(L"Width: ", f.rect->width(), L"");
        line(L"Height: ", f.rect->height(), L"");
    }
    if (shown & (1u << ShowsPerimeter)) {
        line(L"Perimeter: ", f.perimeter->perimeter(), L"");
    }
    if (shown & (1u << ShowsDiameter)) {
        line(L"Diameter: ", f.diameter->diameter(), L"");
    }
    if (shown & (1u << ShowsRadius)) {
        line(L"Radius: ", f.radius->radius(), L"");
    }
    if (shown & (1u << ShowsLength)) {
        line(L"Length: ", f.length->length(), L"");
    }
    if (shown & (1u << ShowsAngle)) {
        labelText += L"Angle: ";
        number(f.angle->angle());
        labelText += L"\u00B0";
    }
}

bool MeasureObject::isHovered()
{
    return context && context->hoveredObject().get() == this;
}

// Compares addresses, since the object holds no shared pointer to itself here. The cost grows with
// the selection, which is why fillDrawing is given the answer instead of asking again.
bool MeasureObject::isSelected()
{
    if (!context) {
        return false;
    }
    for (const auto& object : context->selectedObjects()) {
        if (object.get() == this) {
            return true;
        }
    }
    return false;
}

std::uint32_t MeasureObject::lineColor()
{
    return appearance.getColor(isSelected() ? L"EdgeOverColor" : L"LineColor");
}

VertexObject::VertexObject(ITransformContext* context, std::vector<Point> points)
    : MeasureObject(context), points(std::move(points))
{
}

// Looks for a vertex first, then, if asked, for an edge, so that a vertex can still be grabbed
// where edges meet it. The result goes into selectedIndex and grabOffset as well, which the
// following drag reads. Needs a context. The position is in view pixels, so the reach on the
// screen is the same at every zoom.
bool VertexObject::hitTest(bool withEdges, float x, float y)
{
    using helper::clampToInt;
    // Two boxes reaching 4 pixels each way are compared, so a vertex is hit from up to 8 pixels
    // away. With x at 100, a vertex at 108 has its left side at 104, which still meets the right
    // side at 104; one at 109 does not.
    const int left = clampToInt(x - 4), right = clampToInt(x + 4);
    const int top = clampToInt(y - 4), bottom = clampToInt(y + 4);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A vertex far outside the view (a large zoom) may map beyond any int.
        const Point v = context->imageToView(points[i]);
        const int vl = clampToInt(v.x - 4), vr = clampToInt(v.x + 4);
        const int vt = clampToInt(v.y - 4), vb = clampToInt(v.y + 4);
        if (left <= vr && vl <= right && top <= vb && vt <= bottom) {
            selectedIndex = static_cast<int>(i);
            return true;
        }
    }
    if (withEdges && points.size() >= 2) {
        std::vector<Point> ring = points;
        // The edge from the last point back to the first exists only in closed shapes, so it is
        // added for the test alone.
        if (closed) {
            ring.push_back(points.front());
        }
        // A plus sign with arms of 10 pixels: a level edge is caught by the upright arm and an
        // upright edge by the level one.
        const Point h1{x - 10, y}, h2{x + 10, y}, v1{x, y - 10}, v2{x, y + 10};
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const Point a = context->imageToView(ring[i]);
            const Point b = context->imageToView(ring[i + 1]);
            if (crosses(a, b, h1, h2) || crosses(a, b, v1, v2)) {
                // This index stands for the object as a whole. The offset from the first point, in
                // image coordinates, records where the object was grabbed.
                selectedIndex = wholeObjectIndex;
                grabOffset = context->viewToImage({x, y}) - points.front();
                return true;
            }
        }
    }
    // A miss clears the earlier result, so that moveVertex finds no vertex to move.
    selectedIndex = -1;
    grabOffset = {0, 0};
    return false;
}

// Moves all points by one common delta, so the shape keeps its form. The delta is first corrected
// against the image bounds: a point at 3 with a delta of -5 and the left bound at 0 would land at
// -2, so the delta becomes -3. Each later point is tested with the delta as corrected so far.
void VertexObject::move(Point delta)
{
    const IntRect rect = context->imageRect();
    const float left = static_cast<float>(rect.left), right = static_cast<float>(rect.right);
    const float top = static_cast<float>(rect.top), bottom = static_cast<float>(rect.bottom);
    for (const Point& p : points) {
        if (p.x + delta.x < left) {
            delta.x += left - (p.x + delta.x);
        } else if (p.x + delta.x > right - 1) {
            delta.x += right - (p.x + delta.x);
        }
        if (p.y + delta.y < top) {
            delta.y += top - (p.y + delta.y);
        } else if (p.y + delta.y > bottom - 1) {
            delta.y += bottom - (p.y + delta.y);
        }
    }
    for (Point& p : points) {
        p = p + delta;
    }
    MeasureObject::move(delta);
    // A circle's centre and radius come from its points and would otherwise stay where they were.
    updateGeometry();
    updateLabelPosition();
    MeasureObject::move(delta);
}

// Moves the vertex that hitTest recorded. With no vertex recorded the points stay, but the
// listener is still told.
void VertexObject::moveVertex(Point position)
{
    if (selectedIndex >= 0 && selectedIndex < static_cast<int>(points.size())) {
        points[selectedIndex] = clampToImage(position);
    }
    MeasureObject::moveVertex(position);
    updateGeometry();
    // The label's offset is counted from the first point. Working it out again from the label's
    // place in the view keeps the label still while that point is dragged.
    setLabelPosition(labelViewPosition);
}

Point VertexObject::clampToImage(Point point)
{
    // The limits are applied in view coordinates, where right and bottom are exclusive: in a view
    // from 0 to 800, 850 becomes 799. Without a view there are no limits to apply and the point is
    // returned unchanged.
    const IntRect rect = context->imageRectInView();
    if (emptyRect(rect)) {
        return point;
    }
    Point v = context->imageToView(point);
    v.x = v.x < rect.left ? rect.left : (v.x >= rect.right ? rect.right - 1 : v.x);
    v.y = v.y < rect.top ? rect.top : (v.y >= rect.bottom ? rect.bottom - 1 : v.y);
    return context->viewToImage(v);
}

// Builds the record aside and then replaces the caller's whole value. An override must therefore
// call this first and add its own keys afterwards.
void VertexObject::serialize(json& record) const
{
    json out = json::object();
    out["type"] = typeCode;
    out["points"] = writePoints(points);
    out["relativePoints"] = writePoints(relativePoints);
    out["appearance"] = appearance.toJsonValue();
    record = std::move(out);
}

// Throws on a malformed record; the result says whether the appearance was read whole. A record
// without an appearance is still accepted.
bool VertexObject::deserialize(const json& record)
{
    if (!record.is_object()) {
        throw json::type_error::create(302, std::string("type must be object, but is ") + record.type_name(), &record);
    }
    typeCode = helper::clampToInt(recordNumber(record.at("type"), "type"));
    auto newPoints = readPoints(record, "points");
    auto newRelative = readPoints(record, "relativePoints");
    const auto it = record.find("appearance");
    const bool whole = appearance.fromJsonValue(it == record.end() ? json() : *it, false);
    // The points are replaced only after both lists have been read, so a throw from either leaves
    // the old points in place.
    points = std::move(newPoints);
    relativePoints = std::move(newRelative);
    updateGeometry();
    return whole;
}

// Does the work of deserialize for a record that is already parsed. The point lists are moved out,
// so the record cannot be used for a second object.
bool VertexObject::take(ObjectRecord& record)
{
    typeCode = record.type;
    points = std::move(record.points);
    relativePoints = std::move(record.relativePoints);
    helper::ColorParamater* const colors[] = {lineColorValue, edgeColorValue, edgeOverColorValue};
    for (int i = 0; i < 3; ++i) {
        // Bits 0 to 2 of given stand for the three colours, bit 3 for the edge size and bit 4 for
        // the line width. With given at 9, the line colour and the edge size are set and the other
        // three keep the values from resetAppearance.
        if (record.given & (1u << i)) {
            colors[i]->setValue(static_cast<std::uint32_t>(record.appearance[i]));
        }
    }
    if (record.given & (1u << 3)) {
        edgeSizeValue->setValue(record.appearance[3]);
    }
    if (record.given & (1u << 4)) {
        lineWidthValue->setValue(record.appearance[4]);
    }
    updateGeometry();
    return record.appearanceWhole;
}

// Copies what restore needs to bring the object back. Centre and radius are left out because
// updateGeometry derives them from the points, and the label's offset and the object's number are
// not part of it.
ObjectState VertexObject::state() const
{
    ObjectState s;
    s.type = typeCode;
    s.points = points;
    s.relativePoints = relativePoints;
    s.lineColor = lineColorValue->getValue();
    s.edgeColor = edgeColorValue->getValue();
    s.edgeOverColor = edgeOverColorValue->getValue();
    s.edgeSize = edgeSizeValue->getValue();
    s.lineWidth = lineWidthValue->getValue();
    return s;
}

// Tells no listener, unlike move and moveVertex.
void VertexObject::restore(const ObjectState& s)
{
    typeCode = s.type;
    points = s.points;
    relativePoints = s.relativePoints;
    lineColorValue->setValue(s.lineColor);
    edgeColorValue->setValue(s.edgeColor);
    edgeOverColorValue->setValue(s.edgeOverColor);
    edgeSizeValue->setValue(s.edgeSize);
    lineWidthValue->setValue(s.lineWidth);
    updateGeometry();
}

// Stores each point as a fraction of the image size, which lets the object follow a change of
// resolution: (480, 270) in a 1920 x 1080 image becomes (0.25, 0.25).
void VertexObject::updateRelativePoints(Point imageSize)
{
    // A size of zero (no format known) would turn the points into infinities that a later rescale spreads.
    if (!(imageSize.x > 0.0f) || !(imageSize.y > 0.0f)) {
        return;
    }
    relativePoints.clear();
    for (const Point& p : points) {
        relativePoints.push_back({p.x / imageSize.x, p.y / imageSize.y});
    }
}

void VertexObject::restoreFromRelativePoints(Point imageSize)
{
    fitToImage(imageSize);
    updateLabelPosition();
}

// Places the points for an image of the given size from their fractions: (0.25, 0.25) lands at
// (240, 135) in a 960 x 540 image. When the fractions are missing or do not match the points in
// number, the points stay and the fractions are made from them instead.
void VertexObject::fitToImage(Point imageSize)
{
    // Records written by hand or by other programs may carry only "points": those stay as they are.
    if (relativePoints.empty() || relativePoints.size() != points.size() || !(imageSize.x > 0.0f) ||
        !(imageSize.y > 0.0f)) {
        updateRelativePoints(imageSize);
    } else {
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i] = {relativePoints[i].x * imageSize.x, relativePoints[i].y * imageSize.y};
        }
    }
    // A file may place points anywhere a float reaches; beyond the picture they would make circles and
    // distances that no drawing or hit test can handle.
    if (imageSize.x > 0.0f && imageSize.y > 0.0f) {
        for (Point& p : points) {
            p = {std::clamp(p.x, 0.0f, imageSize.x), std::clamp(p.y, 0.0f, imageSize.y)};
        }
    }
    updateGeometry();
    // Sets the label in image coordinates without asking the context, so no view is needed;
    // restoreFromRelativePoints adds the step that keeps it inside the view.
    if (!points.empty()) {
        labelImagePosition = points.front() + labelOffset;
    }
}

// The fractions must be taken again from the turned points and the size that now holds. With the
// old ones, the next restoreFromRelativePoints would undo the turn.
void VertexObject::afterTransform(Point size)
{
    updateRelativePoints(size);
    updateGeometry();
    updateLabelPosition();
}

// Takes the size after the turn. In a 400 x 300 image turned to 300 x 400, the point (10, 20) goes
// to (300 - 20, 10) = (280, 10).
void VertexObject::rotateRight(Point newSize)
{
    for (Point& p : points) {
        p = {newSize.x - p.y, p.x};
    }
    afterTransform(newSize);
}

// The reverse of rotateRight, again with the size after the turn: (280, 10) with a new size of 400
// x 300 goes back to (10, 300 - 280) = (10, 20).
void VertexObject::rotateLeft(Point newSize)
{
    for (Point& p : points) {
        p = {p.y, newSize.y - p.x};
    }
    afterTransform(newSize);
}

// Mirrors top and bottom; the size does not change. In an image 300 high, y = 20 becomes 280.
void VertexObject::flipVertical(Point size)
{
    for (Point& p : points) {
        p.y = size.y - p.y;
    }
    afterTransform(size);
}

void VertexObject::flipHorizontal(Point size)
{
    for (Point& p : points) {
        p.x = size.x - p.x;
    }
    afterTransform(size);
}

// Takes and returns the label's top left corner in view coordinates. The left and top edges are
// tested first, so a label that starts outside them is brought to that edge whatever its size.
Point VertexObject::clampLabel(Point q)
{
    const IntRect rect = context->imageRectInView();
    if (q.x < rect.left) {
        q.x = static_cast<float>(rect.left);
    } else if (q.x + labelSize.x > rect.right) {
        q.x = rect.right - labelSize.x + 1;
    }
    if (q.y < rect.top) {
        q.y = static_cast<float>(rect.top);
    } else if (q.y + labelSize.y > rect.bottom) {
        q.y = rect.bottom - labelSize.y + 1;
    }
    return q;
}

void VertexObject::updateLabelPosition()
{
    if (points.empty() || !context) {
        return;
    }
    const Point anchor = points.front() + labelOffset;
    if (emptyRect(context->imageRectInView())) {
        // No view to keep the label inside: it stays where the object puts it.
        labelImagePosition = anchor;
        return;
    }
    const Point q = clampLabel(context->imageToView(anchor));
    labelImagePosition = context->viewToImage(q);
    // Turns the corrected place back into an offset, so that a label pushed in from the edge keeps
    // this new distance from its object in later moves.
    setLabelPosition(q);
    labelViewPosition = q;
}

// The point is in view coordinates; the right and bottom edges do not belong to the label. A label
// that is hidden, has no text or has not been given a size contains no point.
bool MeasureObject::labelContains(Point p) const
{
    return labelVisible && !labelText.empty() && labelSize.x > 0 && labelSize.y > 0 && p.x >= labelViewPosition.x &&
           p.x < labelViewPosition.x + labelSize.x && p.y >= labelViewPosition.y &&
           p.y < labelViewPosition.y + labelSize.y;
}

void MeasureObject::dragLabel(Point viewPosition)
{
    // The order matters: this call makes the offset from the dragged position, and the next one
    // reads that offset and brings the label back inside the view.
    setLabelPosition(viewPosition);
    updateLabelPosition();
}

// Puts the label's view position at the first point, kept inside the view. labelOffset is
// untouched until a call to setLabelPosition makes it from a view position.
void VertexObject::resetLabelPosition()
{
    if (points.empty() || !context) {
        return;
    }
    labelViewPosition = clampLabel(context->imageToView(points.front()));
}

void VertexObject::setLabelPosition(Point viewPosition)
{
    if (points.empty() || !context || emptyRect(context->imageRectInView())) {
        return;
    }
    // Stored in image coordinates relative to the first point, so the label follows its object
    // through moves, zooming and scrolling.
    labelOffset = context->viewToImage(viewPosition) - points.front();
}

// Replaces the points alone: the fractions, a circle's centre and radius, and the label still
// belong to the old points until a method that derives them again has run.
void VertexObject::assignPoints(std::vector<Point> newPoints)
{
    points = std::move(newPoints);
}

bool VertexObject::textSourceChanged() const
{
    // The count is compared first, because the comparison below reads as many kept points as the
    // object now has. The type counts too, since it can change through a record or restore.
    if (textType != typeCode || textPointCount != points.size()) {
        return true;
    }
    return points.size() <= textPointsFew.size() ? !std::equal(points.begin(), points.end(), textPointsFew.begin())
                                                 : textPointsMany != points;
}

// Keeps a copy of what the text was built from, for textSourceChanged to compare. Few points go
// into a fixed array, which needs no allocation; only larger objects use the vector.
void VertexObject::keepTextSource()
{
    textType = typeCode;
    textPointCount = points.size();
    if (points.size() <= textPointsFew.size()) {
        std::copy(points.begin(), points.end(), textPointsFew.begin());
        textPointsMany.clear();
    } else {
        textPointsMany.assign(points.begin(), points.end());
    }
}

// Sets the circle and arc fields to off even though this class has neither, so a drawing that is
// filled again carries nothing over from another object. The overrides call this first and then
// change what differs. Selection and hovering are passed in, which spares a search through the
// selection.
void VertexObject::fillDrawing(ObjectDrawing& d, bool selected, bool hovered)
{
    d.type = typeCode;
    d.points.assign(points.begin(), points.end());
    d.closed = closed;
    d.outline = drawable();
    d.circle = false;
    d.centre = {};
    d.radius = 0.0f;
    d.arc = false;
    d.edgeColor = edgeColorValue->getValue();
    d.edgeOverColor = edgeOverColorValue->getValue();
    d.lineColor = selected ? d.edgeOverColor : lineColorValue->getValue();
    d.edgeSize = static_cast<int>(edgeSizeValue->getValue());
    d.lineWidth = static_cast<float>(lineWidthValue->getValue());
    if (context) {
        const float ratio = context->pixelRatio();
        if (ratio > 1.0f) {
            // On a dense screen a line of one pixel would look too thin, so the ratio, rounded, is
            // the least width: 1.5 gives 2 and 1.25 gives 1. A width already larger is kept.
            d.lineWidth = std::max(d.lineWidth, std::floor(ratio + 0.5f));
        }
    }
    d.selected = selected;
    // hitTest left the vertex under the pointer in selectedIndex; it is passed on only while the
    // object is hovered.
    d.hoveredVertex = hovered ? selectedIndex : -1;
    d.handles = d.outline;
    d.labelText.assign(labelText);
    d.labelPosition = labelImagePosition;
    d.labelVisible = labelVisible && !labelText.empty() && !points.empty();
    d.labelSize = labelSize;
    d.labelFontPixels = labelFontPixels;
}

LineObject::LineObject(ITransformContext* context, std::vector<Point> points) : VertexObject(context, std::move(points))
{
    typeCode = LineType;
}

// Points beyond the second are ignored. From (0, 0) to (300, 400) is 500 pixels, which at 50 dots
// per unit gives 10.
float LineObject::length()
{
    return points.size() < 2 ? 0.0f : distance(points[0], points[1]) / context->dotsPerUnit();
}

MultilineObject::MultilineObject(ITransformContext* context, std::vector<Point> points)
    : VertexObject(context, std::move(points))
{
    typeCode = MultilineType;
}

// Adds up the stretches between neighbouring points and divides once at the end; the line is open,
// so the last point is not joined to the first.
float MultilineObject::length()
{
    if (points.size() < 2) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        sum += distance(points[i], points[i + 1]);
    }
    return sum / context->dotsPerUnit();
}

CalibrationObject::CalibrationObject(ITransformContext* context, std::vector<Point> points)
    : VertexObject(context, std::move(points))
{
    typeCode = CalibrationType;
    labelVisible = false;
}

// Left in image pixels on purpose, unlike the other lengths: this is the length from which the
// dots per unit are found, so it must not depend on the scale in force before.
float CalibrationObject::length()
{
    return points.size() < 2 ? 0.0f : distance(points[0], points[1]);
}

PolygonObject::PolygonObject(ITransformContext* context, std::vector<Point> points)
    : VertexObject(context, std::move(points))
{
    typeCode = PolygonType;
    // Makes hit testing and drawing include the edge from the last point back to the first.
    closed = true;
}

float PolygonObject::perimeter()
{
    if (points.size() < 2) {
        return 0.0f;
    }
    // Starts with the closing edge, which the loop does not reach. With just two points the one
    // stretch is counted there and back.
    float sum = distance(points.back(), points.front());
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        sum += distance(points[i], points[i + 1]);
    }
    return sum / context->dotsPerUnit();
}

// Adds up cross products of neighbouring points, which gives twice the signed area. For a square
// with sides of 10 pixels the sum is 200, half of it 100, and at 2 dots per unit the area is 100 /
// 4 = 25. The sign depends only on the direction of drawing and is dropped. Where an outline
// crosses itself, parts that run in opposite directions cancel each other.
float PolygonObject::area()
{
    const std::size_t n = points.size();
    if (n < 3) {
        return 0.0f;
    }
    float s = points[n - 1].x * points[0].y - points[n - 1].y * points[0].x;
    for (std::size_t i = 1; i < n; ++i) {
        s += points[i - 1].x * points[i].y - points[i - 1].y * points[i].x;
    }
    const float k = context->dotsPerUnit();
    return std::fabs(s * 0.5f / (k * k));
}

RectangleObject::RectangleObject(ITransformContext* context, std::vector<Point> corners) : VertexObject(context, {})
{
    typeCode = RectangleType;
    closed = true;
    // Two opposite corners are spread to four, so that 0 to 1 is the width and 1 to 2 the height.
    // With any other number of corners the rectangle starts without points, and its measurands are
    // 0.
    if (corners.size() == 2) {
        const Point p0 = corners[0], p1 = corners[1];
        points = {{p0.x, p0.y}, {p1.x, p0.y}, {p1.x, p1.y}, {p0.x, p1.y}};
    }
}

// Measured along the side rather than as a difference in x, so it also holds for a rectangle that
// is not level.
float RectangleObject::width()
{
    return points.size() == 4 ? distance(points[1], points[0]) / context->dotsPerUnit() : 0.0f;
}

float RectangleObject::height()
{
    return points.size() == 4 ? distance(points[2], points[1]) / context->dotsPerUnit() : 0.0f;
}

float RectangleObject::area()
{
    if (points.size() != 4) {
        return 0.0f;
    }
    const float k = context->dotsPerUnit();
    return context->adjustMeasurand(distance(points[2], points[1]) * distance(points[1], points[0]) / (k * k));
}

// Drags one corner while the opposite one stays, and keeps the directions of the sides, so a
// tilted rectangle stays tilted. Dragging corner 0 of (0,0), (10,0), (10,5), (0,5) to (2,1) gives
// (2,1), (10,1), (10,5), (2,5).
void RectangleObject::moveVertex(Point position)
{
    if (selectedIndex < 0 || selectedIndex > 3 || points.size() != 4) {
        VertexObject::moveVertex(position);
        return;
    }
    // i is the dragged corner, k the fixed one opposite, and j and l the two that must follow.
    const int i = selectedIndex, j = (i + 1) % 4, k = (i + 2) % 4, l = (i + 3) % 4;
    const Point q = clampToImage(position);
    const Point side = points[j] - points[i];
    const Point otherSide = points[j] - points[k];
    // The corner after i lies where the side through q (direction i->j) meets the side through k (direction k->j).
    const Point d1{side.x * 100000.0f, side.y * 100000.0f};
    const Point d2{otherSide.x * 100000.0f, otherSide.y * 100000.0f};
    const float denominator = d1.x * d2.y - d1.y * d2.x;
    Point x{0, 0};
    if (denominator != 0.0f) {
        const Point w = points[k] - q;
        // The distance along d1 from q to the crossing. In the example above w is (8, 4), d1 is
        // (1000000, 0) and t is 0.000008, which puts the corner at (10, 1).
        const float t = (w.x * d2.y - w.y * d2.x) / denominator;
        x = {q.x + d1.x * t, q.y + d1.y * t};
    }
    const Point y = points[k] + (q - x);
    // A drag that would leave less than one square pixel is dropped whole. The next drag reads the
    // directions from the sides, and a side without length has none.
    if (distance(x, y) * distance(q, x) < 1.0f) {
        return;
    }
    points[i] = q;
    points[j] = x;
    points[l] = y;
    // Sets the dragged corner to the same clamped position again; it is called for the notice to
    // the listener and for the label.
    VertexObject::moveVertex(position);
}

CircleBaseObject::CircleBaseObject(ITransformContext* context, std::vector<Point> points)
    : VertexObject(context, std::move(points))
{
}

// Vertices are tested in view pixels by the base, but the rim in image coordinates, because centre
// and radius are held there: its reach of 5 is in image pixels. The grab offset is counted from
// the centre, not from the first point.
bool CircleBaseObject::hitTest(bool withEdges, float x, float y)
{
    if (VertexObject::hitTest(false, x, y)) {
        return true;
    }
    if (withEdges) {
        const Point p = context->viewToImage({x, y});
        if (std::fabs(distance(p, circleCentre) - circleRadius) < 5.0f) {
            selectedIndex = wholeObjectIndex;
            grabOffset = p - circleCentre;
            return true;
        }
    }
    selectedIndex = -1;
    grabOffset = {0, 0};
    return false;
}

float CircleBaseObject::radius()
{
    return circleRadius / context->dotsPerUnit();
}

float CircleBaseObject::perimeter()
{
    return 2.0f * pi * circleRadius / context->dotsPerUnit();
}

float CircleBaseObject::diameter()
{
    return 2.0f * circleRadius / context->dotsPerUnit();
}

// An area scales with the square of the dots per unit, so it is divided by k twice.
float CircleBaseObject::area()
{
    const float k = context->dotsPerUnit();
    return pi * circleRadius * circleRadius / (k * k);
}

void CircleBaseObject::fillDrawing(ObjectDrawing& d, bool selected, bool hovered)
{
    VertexObject::fillDrawing(d, selected, hovered);
    // The base has just switched the outline on or off for a shape of edges. The points of a
    // circle are not joined by lines, but their handles are still wanted, so the two are set apart
    // here.
    d.outline = false;
    d.circle = points.size() >= 2;
    d.centre = circleCentre;
    d.radius = circleRadius;
    d.handles = true;
}

CircleObject::CircleObject(ITransformContext* context, std::vector<Point> points)
    : CircleBaseObject(context, std::move(points))
{
    typeCode = CircleType;
    // Called in the constructor of each circle class, because while a base class is being
    // constructed a virtual call does not reach the override.
    updateGeometry();
}

// The first point is the centre and the second lies on the rim. With another number of points,
// centre and radius keep their former values.
void CircleObject::updateGeometry()
{
    if (points.size() == 2) {
        circleCentre = points[0];
        circleRadius = distance(points[0], points[1]);
    }
}

Circle2PointObject::Circle2PointObject(ITransformContext* context, std::vector<Point> points)
    : CircleBaseObject(context, std::move(points))
{
    typeCode = Circle2PointType;
    updateGeometry();
}

// The two points are the ends of a diameter: (0, 0) and (6, 8) give the centre (3, 4) and the
// radius 5.
void Circle2PointObject::updateGeometry()
{
    if (points.size() >= 2) {
        circleCentre = {(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
        circleRadius = distance(points[1], points[0]) / 2;
    }
}

Circle3PointObject::Circle3PointObject(ITransformContext* context, std::vector<Point> points)
    : CircleBaseObject(context, std::move(points))
{
    typeCode = Circle3PointType;
    updateGeometry();
}

void Circle3PointObject::updateGeometry()
{
    if (points.size() >= 3) {
        circleFromThreePoints(points[0], points[1], points[2], circleCentre, circleRadius);
    }
}

// Finds the centre where the perpendicular bisectors of a-b and b-c meet; m1 and m2 are the
// midpoints, d1 and d2 the directions. For (0,0), (2,0), (2,2), t is 0.5, the centre is (1, 1) and
// the radius about 1.41. Centre and radius are written in every case, as zeros when there is no
// usable circle.
void circleFromThreePoints(Point a, Point b, Point c, Point& centre, float& radius)
{
    const Point m1{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const Point d1{-(b.y - a.y), b.x - a.x};
    const Point m2{(b.x + c.x) / 2, (b.y + c.y) / 2};
    const Point d2{-(c.y - b.y), c.x - b.x};
    const float t = ((m1.x - m2.x) * d2.y + (m2.y - m1.y) * d2.x) / (d2.x * d1.y - d2.y * d1.x);
    // Collinear distinct points give an infinite parameter: treated like coinciding ones, so that no infinite
    // circle reaches the drawing or the files.
    const Point c0{m1.x + t * d1.x, m1.y + t * d1.y};
    const float r = distance(c0, a);
    // Nearly collinear points give a finite parameter whose centre or radius still overflows.
    if (!std::isfinite(t) || !std::isfinite(r)) {
        centre = {0, 0};
        radius = 0;
        return;
    }
    centre = c0;
    radius = r;
}

AngleObject::AngleObject(ITransformContext* context, std::vector<Point> points)
    : VertexObject(context, std::move(points))
{
    typeCode = AngleType;
}

// The angle at the second point between the arms to the first and the third, in degrees from 0 to
// 180.
float AngleObject::angle()
{
    if (points.size() < 3) {
        return 0.0f;
    }
    const Point p0 = points[0], p1 = points[1], p2 = points[2];
    const float a0 = std::atan2(p0.y - p1.y, p0.x - p1.x) * 57.29578f;
    const float a2 = std::atan2(p2.y - p1.y, p2.x - p1.x) * 57.29578f;
    float d = a0 - a2;
    if (d < 0) {
        d += 360.0f;
    }
    // The difference now lies between 0 and 360 and may be the outer angle. Arms at 170 and -170
    // degrees differ by 340, so the result is 20.
    return context->adjustMeasurand(d > 180.0f ? 360.0f - d : d);
}

void AngleObject::fillDrawing(ObjectDrawing& d, bool selected, bool hovered)
{
    VertexObject::fillDrawing(d, selected, hovered);
    d.arc = points.size() >= 3;
}

AnnotationObject::AnnotationObject(ITransformContext* context, std::vector<Point> points)
    : VertexObject(context, std::move(points))
{
    typeCode = AnnotationType;
}

// A hit on the label alone still returns true, but the base has then already set selectedIndex to
// -1.
bool AnnotationObject::hitTest(bool withEdges, float x, float y)
{
    // The text is the annotation: dragging its label moves the annotation itself.
    return VertexObject::hitTest(withEdges, x, y) || labelContains({x, y});
}

void AnnotationObject::serialize(json& record) const
{
    // The base replaces the whole record, so the text has to be added after it.
    VertexObject::serialize(record);
    std::lock_guard guard(lock);
    record["userText"] = helper::toUtf8(userText);
}

bool AnnotationObject::deserialize(const json& record)
{
    // The text is fetched, measured and converted before the base touches the object, so a
    // missing, wrong or overlong text leaves it unchanged. The limit counts UTF-8 bytes, not
    // characters.
    const auto& utf8 = record.at("userText").get_ref<const std::string&>();
    // A label is drawn whole at every frame: a text beyond what a label can show would hold the window.
    if (utf8.size() > maxAnnotationTextBytes) {
        throw std::runtime_error(annotationTextTooLong());
    }
    const std::wstring text = helper::toWide(utf8);
    const bool whole = VertexObject::deserialize(record);
    std::lock_guard guard(lock);
    userText = text;
    return whole;
}

bool AnnotationObject::take(ObjectRecord& record)
{
    // The reading refused a longer text (ObjectsTally) before any object was made.
    std::wstring text = helper::toWide(record.userText);
    const bool whole = VertexObject::take(record);
    std::lock_guard guard(lock);
    userText = std::move(text);
    return whole;
}

ObjectState AnnotationObject::state() const
{
    ObjectState s = VertexObject::state();
    // Taken after the base call, so it covers only the copy of the text that the lock protects.
    std::lock_guard guard(lock);
    s.userText = userText;
    return s;
}

void AnnotationObject::restore(const ObjectState& s)
{
    VertexObject::restore(s);
    std::lock_guard guard(lock);
    userText = s.userText;
}

// The label is the user's text itself, without measurands. As in the base, textEnvironment goes to
// 0 so that a text set outside refreshText is looked at again.
void AnnotationObject::updateText()
{
    textEnvironment = 0;
    labelText = getUserText();
}

void AnnotationObject::fillDrawing(ObjectDrawing& d, bool selected, bool hovered)
{
    VertexObject::fillDrawing(d, selected, hovered);
    d.outline = false;
    d.handles = false;
    // Leaves out labelVisible, which the base takes into account: with neither outline nor
    // handles, an annotation has nothing but its text to show.
    d.labelVisible = !labelText.empty() && !points.empty();
}

bool AnnotationObject::textSourceChanged() const
{
    std::lock_guard guard(lock);
    // The label is a plain copy of the text, so the two can be compared directly. Moving an
    // annotation therefore does not rebuild its label.
    return userText != labelText;
}

// Returns a copy made under the lock, so the caller can read it while another thread sets a new
// text.
std::wstring AnnotationObject::getUserText()
{
    std::lock_guard guard(lock);
    return userText;
}

// Also ends a pending edit request. The label itself changes at the next refreshText, which sees
// that the two texts differ.
void AnnotationObject::setUserText(const std::wstring& text)
{
    std::lock_guard guard(lock);
    userText = text;
    editRequested = false;
}

void AnnotationObject::requestEdit()
{
    std::lock_guard guard(lock);
    editRequested = true;
    // The handlers run while the lock is held, so another thread that wants the text waits until
    // the last of them has returned.
    for (const auto& handler : editHandlers) {
        handler(nullptr, this);
    }
}

bool AnnotationObject::isEditRequested()
{
    std::lock_guard guard(lock);
    return editRequested;
}

std::string annotationTextTooLong()
{
    return "an annotation text is longer than " + std::to_string(maxAnnotationTextBytes) + " bytes";
}

// Must agree with the cases of makeObject: a type accepted here for which makeObject has no case
// would give a null object. The range test relies on the types from LineType to AnnotationType all
// being ones that can be made.
bool makesObject(int type)
{
    return (type >= LineType && type <= AnnotationType) || type == Circle3PointType || type == Circle2PointType;
}

// Returns null for a type without a case, such as the select and eraser tools, so callers check
// the result or ask makesObject first. For a rectangle the points are two opposite corners; four
// corners passed here would be dropped by its constructor.
std::shared_ptr<IMeasureObject> makeObject(int type, ITransformContext* context, std::vector<Point> points)
{
    switch (type) {
    case LineType:
        return std::make_shared<LineObject>(context, std::move(points));
    case MultilineType:
        return std::make_shared<MultilineObject>(context, std::move(points));
    case PolygonType:
        return std::make_shared<PolygonObject>(context, std::move(points));
    case RectangleType:
        return std::make_shared<RectangleObject>(context, std::move(points));
    case CircleType:
        return std::make_shared<CircleObject>(context, std::move(points));
    case AngleType:
        return std::make_shared<AngleObject>(context, std::move(points));
    case AnnotationType:
        return std::make_shared<AnnotationObject>(context, std::move(points));
    case Circle3PointType:
        return std::make_shared<Circle3PointObject>(context, std::move(points));
    case Circle2PointType:
        return std::make_shared<Circle2PointObject>(context, std::move(points));
    default:
        return nullptr;
    }
}

} // namespace Measure
