#pragma once
#include "plugins/measure/TransformContext.h"

#include "helper/ParameterContainer.h"
#include "orvix/Vec2.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {
class IViewBase;
}

namespace Measure {

using Point = orvix::Vec2<float>;

// Object and tool type codes; 0 and 8 name tools only, 9 the calibration line.
enum TypeCode : int {
    SelectType = 0,
    LineType = 1,
    MultilineType = 2,
    PolygonType = 3,
    RectangleType = 4,
    CircleType = 5,
    AngleType = 6,
    AnnotationType = 7,
    EraserType = 8,
    CalibrationType = 9,
    Circle3PointType = 10,
    Circle2PointType = 11,
};

class IMeasureObject;
// What the plug-in does with each object that enters a workspace's list.
using ObjectAdoption = std::function<void(const std::shared_ptr<IMeasureObject>&)>;

// "Unknown" for 9 and for codes outside the table.
std::string typeName(int type);

// What the renderer needs of one object, copied on the GUI thread so that frames drawn on another thread never
// touch the object itself. Geometry in image pixels.
struct ObjectDrawing {
    int type = 0;
    std::vector<Point> points;
    bool closed = false;
    bool outline = false; // the point count allows the shape
    bool circle = false;
    Point centre{};
    float radius = 0.0f;
    bool arc = false;
    std::uint32_t lineColor = 0xFFFFFFFF; // 0xAARRGGBB
    std::uint32_t edgeColor = 0xFF0000FF;
    std::uint32_t edgeOverColor = 0xFFFF0000;
    int edgeSize = 5;
    float lineWidth = 1.0f;
    bool selected = false;
    int hoveredVertex = -1;
    bool handles = true;
    std::wstring labelText;
    Point labelPosition{}; // image pixels
    bool labelVisible = false;
    // The label's size in target pixels as the live view measured it at a font size; labelFontPixels 0 when
    // never measured, so that the renderer measures it itself.
    Point labelSize{};
    int labelFontPixels = 0;
    // False for an object the live view's last frames did not reach (left out under those drawn after it): it holds
    // nothing else, and a frame that reaches it leaves it out with those before it.
    bool filled = true;
    bool operator==(const ObjectDrawing&) const = default;
};

// All that an object's JSON form holds, without the JSON: what the history keeps of each object, so that undo and
// redo give objects back exactly, and cheaply however many there are.
struct ObjectState {
    int type = 0;
    std::vector<Point> points;
    std::vector<Point> relativePoints;
    std::uint32_t lineColor = 0, edgeColor = 0, edgeOverColor = 0;
    std::int64_t edgeSize = 0, lineWidth = 0;
    std::wstring userText; // annotations only
    bool operator==(const ObjectState&) const = default;
};

// One element of an objects file as the load reads it, without the JSON: all that VertexObject::deserialize takes of
// a record.
struct ObjectRecord {
    int type = 0;
    std::vector<Point> points;
    std::vector<Point> relativePoints;
    // The appearance values the record gives, in the order "LineColor", "EdgeColor", "EdgeOverColor", "EdgeSize",
    // "LineWidth" (bit i of given set for each), and whether its appearance was read whole, as
    // helper::ParameterContainer::fromJsonValue answers.
    std::array<std::int64_t, 5> appearance{};
    unsigned given = 0;
    bool appearanceWhole = false;
    std::string userText; // UTF-8, annotations only
};

// What one objects file may hold: far beyond what anyone draws by hand, far below what would hold the window.
constexpr std::size_t maxObjectsPerFile = 100000;
constexpr std::size_t maxPointsPerObject = 10000;
constexpr std::size_t maxPointsPerFile = 1000000; // the larger of each object's two point lists, summed
constexpr std::size_t maxAnnotationTextBytes = 4096;
constexpr std::size_t maxAnnotationTextBytesPerFile = std::size_t{4} << 20; // every label is drawn at every frame

// The measurands; code that shows or exports values asks an object for each by dynamic_cast.
class IAreaMeasurand {
public:
    virtual ~IAreaMeasurand() = default;
    virtual float area() = 0;
};
class IArcAngle {
public:
    virtual ~IArcAngle() = default;
    virtual float angle() = 0;
};
class IRectMeasurand {
public:
    virtual ~IRectMeasurand() = default;
    virtual float width() = 0;
    virtual float height() = 0;
};
class IPerimeterMeasurand {
public:
    virtual ~IPerimeterMeasurand() = default;
    virtual float perimeter() = 0;
};
class IDiameterMeasurand {
public:
    virtual ~IDiameterMeasurand() = default;
    virtual float diameter() = 0;
};
class IRadiusMeasurand {
public:
    virtual ~IRadiusMeasurand() = default;
    virtual float radius() = 0;
};
class ILengthMeasurand {
public:
    virtual ~ILengthMeasurand() = default;
    virtual float length() = 0;
};

class MeasureObject;

// The five appearance values every new object starts from (Measure::Settings' "LineColor", "EdgeColor",
// "EdgeOverColor", "EdgeSize" and "LineWidth").
struct Appearance {
    std::uint32_t lineColor = 0xFFFFFFFF, edgeColor = 0xFF0000FF, edgeOverColor = 0xFFFF0000;
    std::int64_t edgeSize = 5, lineWidth = 1;
    // GUI thread: the settings' values now.
    static Appearance fromSettings();
};

// While it lives, the objects made on its thread start from the given values instead of the settings, which only
// the GUI thread may read: a load away from the GUI thread makes its objects with the values taken as it began.
class MadeWithAppearance {
public:
    explicit MadeWithAppearance(const Appearance& appearance);
    ~MadeWithAppearance();
    MadeWithAppearance(const MadeWithAppearance&) = delete;
    MadeWithAppearance& operator=(const MadeWithAppearance&) = delete;

private:
    const Appearance* outer;
};

// While it lives, the objects made on its thread take the numbers from first on, one after another: the objects of a
// file built on several threads at once are numbered in the file's order.
class NumberedFrom {
public:
    explicit NumberedFrom(int first);
    ~NumberedFrom();
    NumberedFrom(const NumberedFrom&) = delete;
    NumberedFrom& operator=(const NumberedFrom&) = delete;

private:
    int next;
    int* outer;
};
// The first of count object numbers that no object made elsewhere takes (for NumberedFrom).
int reserveObjectNumbers(std::size_t count);

// One measurement object of a workspace: its points in image pixels, its own appearance and label, and its
// edits. GUI thread only. Objects hold their workspace's context without owning it and must not outlive it.
class IMeasureObject {
public:
    using Handler = std::function<void(app::IViewBase*, IMeasureObject*)>;

    explicit IMeasureObject(ITransformContext* context);
    virtual ~IMeasureObject() = default;
    IMeasureObject(const IMeasureObject&) = delete;
    IMeasureObject& operator=(const IMeasureObject&) = delete;

    // (x, y) in view pixels; withEdges also tries the outline (else only the vertex handles).
    virtual bool hitTest(bool withEdges, float x, float y) = 0;
    virtual void move(Point delta) = 0;
    virtual void moveVertex(Point position) = 0;
    virtual Point labelPosition() const = 0;
    virtual void serialize(nlohmann::json& record) const = 0;
    // Throws the JSON library's errors for missing or wrongly typed members and std::runtime_error for numbers
    // that are not finite and for more points (maxPointsPerObject) or text (maxAnnotationTextBytes) than a file
    // may hold. False when the record's appearance was not read whole: the values it lacks stay those of the
    // appearance settings, and the caller tells the user once for all objects.
    virtual bool deserialize(const nlohmann::json& record) = 0;
    virtual ObjectState state() const = 0;
    virtual void restore(const ObjectState& state) = 0;
    virtual int type() const = 0;
    virtual int id() const = 0;
    virtual void updateRelativePoints(Point imageSize) = 0;
    virtual void restoreFromRelativePoints(Point imageSize) = 0;
    virtual void rotateRight(Point newSize) = 0;
    virtual void rotateLeft(Point newSize) = 0;
    virtual void flipVertical(Point size) = 0;
    virtual void flipHorizontal(Point size) = 0;
    // The five appearance values from Measure::Settings.
    virtual void resetAppearance() = 0;
    // What the renderer draws of the object, with the label text as last built. fillDrawing writes into a
    // drawing that may hold an earlier frame's values, reusing its storage.
    ObjectDrawing drawing();
    virtual void fillDrawing(ObjectDrawing& d, bool selected, bool hovered) = 0;
    // The object's MeasureObject part (every object the program makes has one), without a cast: frames ask it of
    // every object.
    virtual MeasureObject* measureObject() { return nullptr; }

    helper::ParameterContainer appearance;
    std::function<void(IMeasureObject*)> onMoved;
    std::function<void(IMeasureObject*)> onEdited;
    ITransformContext* context;

protected:
    // The five appearance values' parameters, which live as long as the store: every frame reads them for every
    // object, and a lookup by name is a search through the store.
    helper::ColorParamater* lineColorValue = nullptr;
    helper::ColorParamater* edgeColorValue = nullptr;
    helper::ColorParamater* edgeOverColorValue = nullptr;
    helper::IntParameter* edgeSizeValue = nullptr;
    helper::IntParameter* lineWidthValue = nullptr;
};

class MeasureObject : public IMeasureObject {
public:
    explicit MeasureObject(ITransformContext* context);

    bool hitTest(bool, float, float) override { return false; }
    void move(Point) override;
    void moveVertex(Point) override;
    Point labelPosition() const override { return labelImagePosition; }
    int type() const override { return typeCode; }
    int id() const override { return objectId; }
    void resetAppearance() override;

    virtual void updateLabelPosition() = 0;
    virtual void resetLabelPosition() = 0;
    virtual void setLabelPosition(Point viewPosition) = 0;
    // One line per shown measurand, or the annotation's text.
    virtual void updateText();
    // The measurand interfaces of the object's class, null where it has none: each class names its own, since a
    // cross cast for each at every label text would cost more than the text.
    struct Faces {
        IAreaMeasurand* area = nullptr;
        IRectMeasurand* rect = nullptr;
        IPerimeterMeasurand* perimeter = nullptr;
        IDiameterMeasurand* diameter = nullptr;
        IRadiusMeasurand* radius = nullptr;
        ILengthMeasurand* length = nullptr;
        IArcAngle* angle = nullptr;
    };
    virtual Faces faces() { return {}; }
    // The measurands the object's class implements, as ShownMeasurand bits.
    unsigned measurands();
    MeasureObject* measureObject() override { return this; }
    // Builds the text again only when the object's shape or text changed since it was last built, or when the
    // environment stamp differs (the workspace changes it with the measurands shown and the calibration). True
    // when the text was built.
    bool refreshText(std::uint64_t environment);

    bool isHovered();
    bool isSelected();
    // "EdgeOverColor" when selected, else "LineColor" (0xAARRGGBB).
    std::uint32_t lineColor();
    const std::wstring& text() const { return labelText; }
    // Whether the label, as the last live-view render placed it, covers a view point; a hidden label covers none.
    bool labelContains(Point viewPoint) const;
    // The user dropped the label at a view position: it keeps that place relative to the object, inside the picture.
    void dragLabel(Point viewPosition);
    // The label's size in view pixels, measured by the last live-view render at labelFontPixels; (0, 0) and 0
    // before.
    Point labelSize{};
    int labelFontPixels = 0;
    Point labelViewPosition{};
    bool labelVisible = true;

    // The plug-in's handlers: label events, annotation edits, label clicks.
    std::vector<Handler> labelEventHandlers;
    std::vector<Handler> editHandlers;
    std::vector<Handler> labelMouseHandlers;

protected:
    // What the label text was built from, besides the environment: whether it still holds, and keeping it.
    virtual bool textSourceChanged() const { return true; }
    virtual void keepTextSource() {}

    int typeCode = 0;
    int objectId;
    std::wstring labelText;
    std::uint64_t textEnvironment = 0; // 0: never built
    Point labelOffset{};
    Point labelImagePosition{};
};

class VertexObject : public MeasureObject {
public:
    static constexpr int wholeObjectIndex = 999;

    VertexObject(ITransformContext* context, std::vector<Point> points);

    bool hitTest(bool withEdges, float x, float y) override;
    void move(Point delta) override;
    void moveVertex(Point position) override;
    void serialize(nlohmann::json& record) const override;
    bool deserialize(const nlohmann::json& record) override;
    // deserialize from a record read without the JSON, its points and text moved out; the same answer. Any thread,
    // for an object no other thread holds yet.
    virtual bool take(ObjectRecord& record);
    ObjectState state() const override;
    void restore(const ObjectState& state) override;
    void updateRelativePoints(Point imageSize) override;
    void restoreFromRelativePoints(Point imageSize) override;
    // restoreFromRelativePoints without the view: the label stays where the object puts it until a frame places
    // it in the view. Any thread, for an object no other thread holds yet.
    void fitToImage(Point imageSize);
    void rotateRight(Point newSize) override;
    void rotateLeft(Point newSize) override;
    void flipVertical(Point size) override;
    void flipHorizontal(Point size) override;
    void fillDrawing(ObjectDrawing& d, bool selected, bool hovered) override;

    void updateLabelPosition() override;
    void resetLabelPosition() override;
    void setLabelPosition(Point viewPosition) override;
    virtual void assignPoints(std::vector<Point> newPoints);
    virtual void updateGeometry() {}
    Point clampToImage(Point point);

    const std::vector<Point>& getPoints() const { return points; }
    const std::vector<Point>& getRelativePoints() const { return relativePoints; }
    int selectedVertex() const { return selectedIndex; }
    void setSelectedVertex(int index) { selectedIndex = index; }
    Point getGrabOffset() const { return grabOffset; }
    bool isClosed() const { return closed; }

protected:
    // Whether the point count allows drawing the shape.
    virtual bool drawable() const { return true; }
    bool textSourceChanged() const override;
    void keepTextSource() override;
    void afterTransform(Point size);
    Point clampLabel(Point viewPosition);

    bool closed = false;
    std::vector<Point> relativePoints;
    Point grabOffset{};
    std::vector<Point> points;
    int selectedIndex = -1;

private:
    int textType = -1;
    // The points the text was built from: those of the small objects in the object itself, since every frame
    // compares them.
    std::size_t textPointCount = 0;
    std::array<Point, 4> textPointsFew{};
    std::vector<Point> textPointsMany;
};

class LineObject : public VertexObject, public ILengthMeasurand {
public:
    Faces faces() override { return {.length = this}; }
    LineObject(ITransformContext* context, std::vector<Point> points);
    float length() override;

protected:
    bool drawable() const override { return points.size() == 2; }
};

class MultilineObject : public VertexObject, public ILengthMeasurand {
public:
    Faces faces() override { return {.length = this}; }
    MultilineObject(ITransformContext* context, std::vector<Point> points);
    float length() override;

protected:
    bool drawable() const override { return points.size() >= 2; }
};

// The line laid over a feature of known length while a magnification is calibrated; its length is in image
// pixels whatever the calibration, and it shows no label.
class CalibrationObject : public VertexObject, public ILengthMeasurand {
public:
    Faces faces() override { return {.length = this}; }
    CalibrationObject(ITransformContext* context, std::vector<Point> points);
    float length() override;

protected:
    bool drawable() const override { return points.size() >= 2; }
};

class PolygonObject : public VertexObject, public IPerimeterMeasurand, public IAreaMeasurand {
public:
    Faces faces() override { return {.area = this, .perimeter = this}; }
    PolygonObject(ITransformContext* context, std::vector<Point> points);
    float perimeter() override;
    float area() override;

protected:
    bool drawable() const override { return points.size() >= 2; }
};

class RectangleObject : public VertexObject, public IRectMeasurand, public IAreaMeasurand {
public:
    Faces faces() override { return {.area = this, .rect = this}; }
    // Two opposite corners become the four corners in ring order; any other count leaves no corners.
    RectangleObject(ITransformContext* context, std::vector<Point> points);
    float width() override;
    float height() override;
    float area() override;
    // Keeps a parallelogram with the old sides' directions; the opposite corner stays.
    void moveVertex(Point position) override;

protected:
    bool drawable() const override { return points.size() == 4; }
};

class CircleBaseObject : public VertexObject,
                         public IRadiusMeasurand,
                         public IPerimeterMeasurand,
                         public IDiameterMeasurand,
                         public IAreaMeasurand {
public:
    Faces faces() override { return {.area = this, .perimeter = this, .diameter = this, .radius = this}; }
    CircleBaseObject(ITransformContext* context, std::vector<Point> points);
    bool hitTest(bool withEdges, float x, float y) override;
    float radius() override;
    float perimeter() override;
    float diameter() override;
    float area() override;
    void fillDrawing(ObjectDrawing& d, bool selected, bool hovered) override;

    Point centre() const { return circleCentre; }
    float pixelRadius() const { return circleRadius; }

protected:
    const float pi = 3.14159274f;
    float circleRadius = 0.0f;
    Point circleCentre{};
};

class CircleObject : public CircleBaseObject {
public:
    CircleObject(ITransformContext* context, std::vector<Point> points);
    void updateGeometry() override;
};

class Circle2PointObject : public CircleBaseObject {
public:
    Circle2PointObject(ITransformContext* context, std::vector<Point> points);
    void updateGeometry() override;
};

class Circle3PointObject : public CircleBaseObject {
public:
    Circle3PointObject(ITransformContext* context, std::vector<Point> points);
    void updateGeometry() override;
};

class AngleObject : public VertexObject, public IArcAngle {
public:
    Faces faces() override { return {.angle = this}; }
    AngleObject(ITransformContext* context, std::vector<Point> points);
    float angle() override;
    void fillDrawing(ObjectDrawing& d, bool selected, bool hovered) override;

protected:
    bool drawable() const override { return points.size() >= 3; }
};

class AnnotationObject : public VertexObject {
public:
    AnnotationObject(ITransformContext* context, std::vector<Point> points);
    bool hitTest(bool withEdges, float x, float y) override;
    void serialize(nlohmann::json& record) const override;
    bool deserialize(const nlohmann::json& record) override;
    bool take(ObjectRecord& record) override;
    ObjectState state() const override;
    void restore(const ObjectState& state) override;
    void updateText() override;
    void fillDrawing(ObjectDrawing& d, bool selected, bool hovered) override;

    std::wstring getUserText();
    // The edit command's end: the new text, and the edit request cleared.
    void setUserText(const std::wstring& text);
    // The label's double click: flags the edit and calls the edit handlers (which must only queue work).
    void requestEdit();
    bool isEditRequested();

protected:
    bool textSourceChanged() const override;

private:
    mutable std::mutex lock;
    std::wstring userText = L"Double-click to customize the text...";
    bool editRequested = false;
};

// The circle through three points; (0, 0) and 0 when they are collinear or coincide.
void circleFromThreePoints(Point a, Point b, Point c, Point& centre, float& radius);
// A new object of a type code that files may hold (1-7, 10, 11); empty for any other code.
std::shared_ptr<IMeasureObject> makeObject(int type, ITransformContext* context, std::vector<Point> points);
// Whether makeObject makes an object of the code.
bool makesObject(int type);
// Why an annotation text is refused: it holds more than maxAnnotationTextBytes in UTF-8.
std::string annotationTextTooLong();

} // namespace Measure
