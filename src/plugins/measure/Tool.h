#pragma once
#include "plugins/measure/MeasureObjects.h"

#include "orvix_gui/MouseState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvix {
class Graphics;
}

namespace Measure {

// What the user's clicks on the live view do: select, erase, or collect points for one kind of object. The
// plug-in holds one current tool; tools keep no state between gestures. GUI thread.
class Tool {
public:
    explicit Tool(std::int32_t type, bool completesOnCount = true) : type(type), completesOnCount(completesOnCount) {}
    virtual ~Tool() = default;

    // The tool's object made from the points (image pixels) when their number is right; empty otherwise.
    virtual std::shared_ptr<IMeasureObject> createObject(ITransformContext* context, std::vector<Point> points);
    virtual void onDrag(orvix::MouseState) {}

    std::int32_t kind() const { return type; }
    // True: an object is asked for after every click; false: only on a right click (polylines and polygons).
    bool completesOnEachClick() const { return completesOnCount; }

    const std::int32_t type;
    const bool completesOnCount;
};

// Drawing tools preview the object being drawn: the collected points followed by the pointer, in image pixels,
// drawn through the context's live-view mapping.
class IRenderable {
public:
    virtual ~IRenderable() = default;
    virtual void render(ITransformContext* context, orvix::Graphics& graphics, std::vector<Point> points) = 0;
};

class SelectTool : public Tool {
public:
    SelectTool() : Tool(SelectType) {}
};

class EraserTool : public Tool {
public:
    EraserTool() : Tool(EraserType) {}
};

// A drawing tool of one object class: its type, how many points make the object (minimum, and maximum or -1
// for any number) and its preview.
class DrawingTool : public Tool, public IRenderable {
public:
    DrawingTool(std::int32_t type, int minimum, int maximum, bool completesOnCount = true)
        : Tool(type, completesOnCount), minimum(minimum), maximum(maximum)
    {
    }
    std::shared_ptr<IMeasureObject> createObject(ITransformContext* context, std::vector<Point> points) override;
    void render(ITransformContext* context, orvix::Graphics& graphics, std::vector<Point> points) override;

private:
    int minimum;
    int maximum;
};

class LineTool : public DrawingTool {
public:
    LineTool() : DrawingTool(LineType, 2, 2) {}
};
class MultilineTool : public DrawingTool {
public:
    MultilineTool() : DrawingTool(MultilineType, 2, -1, false) {}
};
class PolygonTool : public DrawingTool {
public:
    PolygonTool() : DrawingTool(PolygonType, 2, -1, false) {}
};
class RectangleTool : public DrawingTool {
public:
    RectangleTool() : DrawingTool(RectangleType, 2, 2) {}
};
class CircleTool : public DrawingTool {
public:
    CircleTool() : DrawingTool(CircleType, 2, 2) {}
};
class Circle2PointTool : public DrawingTool {
public:
    Circle2PointTool() : DrawingTool(Circle2PointType, 2, 2) {}
};
class Circle3PointTool : public DrawingTool {
public:
    Circle3PointTool() : DrawingTool(Circle3PointType, 3, 3) {}
};
class AngleTool : public DrawingTool {
public:
    AngleTool() : DrawingTool(AngleType, 3, 3) {}
};
class AnnotationTool : public DrawingTool {
public:
    AnnotationTool() : DrawingTool(AnnotationType, 1, 1) {}
};

} // namespace Measure
