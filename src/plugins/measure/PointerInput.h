#pragma once
#include "plugins/measure/Calibration.h"
#include "plugins/measure/Tool.h"
#include "plugins/measure/Workspace.h"

#include "orvix_gui/MouseState.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace app {
class ILiveView;
}

namespace orvix {
class Graphics;
}

namespace Measure {

// The live view's pointer and keys as the measure tools see them: the points a tool collects, selecting,
// dragging objects, their vertices and labels, the rubber band, erasing, undo and redo keys, and the aids drawn
// while the pointer works (a tool's preview, the rubber band, the edge-snap window).
//
// GUI thread, like the live view's events, except drawAids, which runs in the live view's render pass; Shift is
// set by the key handlers and read there, so it is atomic.
class PointerInput {
public:
    // What the pointer needs of the plug-in.
    struct Hooks {
        std::function<std::shared_ptr<Workspace>()> activeWorkspace; // empty without a selected device
        std::function<void(const std::shared_ptr<Workspace>&, const std::shared_ptr<IMeasureObject>&, bool add)>
            selectObject;
        std::function<void()> chooseSelectTool; // the select tool becomes the active one
        // Asks the workspace's live view for a paint; every handler asks on each path out.
        std::function<void(const std::shared_ptr<Workspace>&)> repaint;
    };
    // activeTool is the plug-in's current tool, read as it changes; calibration is the plug-in's.
    PointerInput(const std::shared_ptr<Tool>& activeTool, Calibration& calibration, Hooks hooks);

    void mouseDown(app::ILiveView* view, orvix::MouseState state);
    void mouseMove(app::ILiveView* view, orvix::MouseState state);
    void mouseUp(app::ILiveView* view, orvix::MouseState state);
    void mouseClick(app::ILiveView* view, orvix::MouseState state);
    // A double click on an annotation asks for its text.
    void mouseDoubleClick(app::ILiveView* view, orvix::MouseState state);
    void keyDown(app::ILiveView* view);
    void keyUp(app::ILiveView* view);

    // Drops the points collected so far and goes back to the select tool; nothing without points.
    void cancelDrawing();
    // Drops the points collected so far, as when another tool is chosen.
    void dropPoints();
    const std::vector<Point>& collectedPoints() const { return points; }
    // The aids over the objects in the selected device's view: the tool's preview up to the pointer, the rubber
    // band and, while Shift is held, the edge-snap window. zoom: view pixels per image pixel.
    void drawAids(orvix::Graphics& graphics, Workspace& workspace, float zoom);

private:
    void dragSelection(const std::shared_ptr<Workspace>& workspace);
    void drawSnapAid(orvix::Graphics& graphics, float zoom);

    const std::shared_ptr<Tool>& activeTool;
    Calibration& calibration;
    Hooks hooks;
    app::ILiveView* drawingView = nullptr;
    bool pressActive = false;
    std::vector<Point> points;
    Point pointerPosition{};
    Point pressPosition{};
    std::weak_ptr<IMeasureObject> grabbedObject;
    std::weak_ptr<IMeasureObject> vertexObject;
    std::weak_ptr<IMeasureObject> hoveredObject;
    // The object whose label the user drags, and where that label was when the button went down (view pixels).
    std::weak_ptr<IMeasureObject> labelDragged;
    Point labelDragStart{};
    bool objectMoved = false;
    struct RubberBand {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        bool active = false;
    } rubberBand;
    bool ctrlHeld = false;
    // Shift, set by the key handlers and read by the render pass: while it is held the edge-snap aid shows the
    // window edges are looked for in around the pointer (nothing detects edges, so there are none to draw).
    std::atomic<bool> shiftHeld{false};
    bool undoKeyDown = false;
    bool redoKeyDown = false;
};

} // namespace Measure
