#include "plugins/measure/PointerInput.h"

#include "orvix/Graphics.h"
#include "orvix_gui/input_manager.h"
#include "plugin_framework/PluginBase.h"
#include "view_interfaces/ILiveView.h"

namespace Measure {
namespace {

// Pointer and key handling changes what the view shows on most paths out: it asks for a paint on every one.
struct RepaintOnReturn {
    const std::function<void(const std::shared_ptr<Workspace>&)>& repaint;
    std::shared_ptr<Workspace> workspace;
    ~RepaintOnReturn() { repaint(workspace); }
};

} // namespace

PointerInput::PointerInput(const std::shared_ptr<Tool>& activeTool, Calibration& calibration, Hooks hooks)
    : activeTool(activeTool), calibration(calibration), hooks(std::move(hooks))
{
}

void PointerInput::cancelDrawing()
{
    if (points.empty()) {
        return;
    }
    points.clear();
    drawingView = nullptr;
    hooks.chooseSelectTool();
}

void PointerInput::dropPoints()
{
    if (!points.empty()) {
        points.clear();
        hoveredObject.reset();
    }
}

void PointerInput::mouseDown(app::ILiveView* view, orvix::MouseState state)
{
    const auto workspace = hooks.activeWorkspace();
    const RepaintOnReturn repaintOnReturn{hooks.repaint, workspace};
    if (!activeTool || !workspace || pressActive) {
        return;
    }
    pressActive = state.left == 0;
    pointerPosition = pressPosition = {static_cast<float>(state.x), static_cast<float>(state.y)};
    objectMoved = false;
    if (state.left == 0 && activeTool->kind() == SelectType) {
        drawingView = view;
        const auto vertex = workspace->hitTest(pressPosition, 0);
        vertexObject = vertex;
        // A label lies over its object: pressed, it is dragged alone. An annotation's text is the annotation,
        // which its own hit test finds.
        auto labelled = vertex ? nullptr : workspace->labelAt(pressPosition);
        if (labelled && labelled->type() == AnnotationType) {
            labelled.reset();
        }
        labelDragged = labelled;
        if (const auto* measure = dynamic_cast<MeasureObject*>(labelled.get())) {
            labelDragStart = measure->labelViewPosition;
        }
        const auto grabbed = labelled ? labelled : workspace->hitTest(pressPosition, 1);
        grabbedObject = labelled ? nullptr : grabbed;
        if (grabbed && !workspace->isSelected(grabbed)) {
            hooks.selectObject(workspace, grabbed, false);
        } else if (!grabbed) {
            hooks.selectObject(workspace, nullptr, false);
        }
    } else if (activeTool->kind() == EraserType) {
        if (const auto hit = workspace->hitTest(pointerPosition, 1)) {
            workspace->removeObject(hit);
        }
    }
}

void PointerInput::dragSelection(const std::shared_ptr<Workspace>& workspace)
{
    // While a calibration runs only its line may move, so the measurements stay where they were laid.
    const bool locked = calibration.active && !Calibration::containsCalibrationObject(workspace->selectedObjects());
    if (const auto vertex = vertexObject.lock()) {
        if (!locked) {
            vertex->moveVertex(workspace->viewToImage(pointerPosition));
            objectMoved = true;
        }
        return;
    }
    const auto selection = workspace->selectedObjects();
    if (selection.empty()) {
        return;
    }
    const Point delta = workspace->viewToImage(pointerPosition) - workspace->viewToImage(pressPosition);
    if (!locked) {
        for (const auto& object : selection) {
            object->move(delta);
        }
    }
    pressPosition = pointerPosition;
    objectMoved = true;
}

void PointerInput::mouseMove(app::ILiveView* view, orvix::MouseState state)
{
    const auto workspace = hooks.activeWorkspace();
    const RepaintOnReturn repaintOnReturn{hooks.repaint, workspace};
    if (!workspace || !view ||
        app::Plugin::deviceKey(view->deviceInfo) != app::Plugin::deviceKey(workspace->getDevice())) {
        return;
    }
    pointerPosition = {static_cast<float>(state.x), static_cast<float>(state.y)};
    if (!pressActive || !activeTool || state.left != 0) {
        if (activeTool && activeTool->kind() == EraserType) {
            workspace->hitTest(pointerPosition, 1);
        }
        return;
    }
    if (activeTool->kind() == SelectType) {
        if (const auto labelled = labelDragged.lock()) {
            if (auto* measure = dynamic_cast<MeasureObject*>(labelled.get())) {
                measure->dragLabel(labelDragStart + pointerPosition - pressPosition);
            }
            workspace->setEdited({labelled});
        } else if (grabbedObject.lock() || vertexObject.lock()) {
            dragSelection(workspace);
            const auto vertex = vertexObject.lock();
            workspace->setEdited(vertex ? std::vector{vertex} : workspace->selectedObjects());
        } else if (!calibration.active) {
            rubberBand = {static_cast<int>(pressPosition.x), static_cast<int>(pressPosition.y),
                          static_cast<int>(pointerPosition.x), static_cast<int>(pointerPosition.y), true};
        }
    } else if (activeTool->kind() == EraserType) {
        if (const auto hit = workspace->hitTest(pointerPosition, 1)) {
            workspace->removeObject(hit);
        }
    }
    activeTool->onDrag(state);
}

void PointerInput::mouseUp(app::ILiveView*, orvix::MouseState state)
{
    const auto workspace = hooks.activeWorkspace();
    const RepaintOnReturn repaintOnReturn{hooks.repaint, workspace};
    if (!workspace) {
        return;
    }
    if (activeTool && activeTool->kind() == SelectType && rubberBand.active) {
        const int x1 = std::min(rubberBand.x1, rubberBand.x2), x2 = std::max(rubberBand.x1, rubberBand.x2);
        const int y1 = std::min(rubberBand.y1, rubberBand.y2), y2 = std::max(rubberBand.y1, rubberBand.y2);
        std::vector<std::shared_ptr<IMeasureObject>> added;
        for (const auto& object : workspace->objectList()) {
            auto* vertex = dynamic_cast<VertexObject*>(object.get());
            if (!vertex || workspace->isSelected(object)) {
                continue;
            }
            for (const auto& p : vertex->getPoints()) {
                const auto v = workspace->imageToView(p);
                if (v.x >= x1 && v.x <= x2 && v.y >= y1 && v.y <= y2) {
                    added.push_back(object);
                    break;
                }
            }
        }
        if (!added.empty()) {
            workspace->addToSelection(added);
        }
    }
    if (objectMoved) {
        objectMoved = false;
        workspace->pushHistory(grabbedObject.lock());
    }
    rubberBand.active = false;
    pressActive = state.left == 0;
    workspace->setEdited({});
    grabbedObject.reset();
    vertexObject.reset();
    labelDragged.reset();
}

void PointerInput::mouseClick(app::ILiveView* view, orvix::MouseState state)
{
    const auto workspace = hooks.activeWorkspace();
    const RepaintOnReturn repaintOnReturn{hooks.repaint, workspace};
    if (!activeTool || !workspace) {
        return;
    }
    const int kind = activeTool->kind();
    if (state.button == 0) {
        if (kind == SelectType) {
            drawingView = view;
        } else if (kind != EraserType) {
            if (points.empty()) {
                drawingView = view;
                pointerPosition = {static_cast<float>(state.x), static_cast<float>(state.y)};
            }
            if (view == drawingView) {
                points.push_back(workspace->viewToImage({static_cast<float>(state.x), static_cast<float>(state.y)}));
            } else {
                points.clear();
            }
        }
    }
    const bool each = activeTool->completesOnEachClick();
    if (state.button == 1 && each) {
        cancelDrawing();
    } else if (state.button != 1 && !each) {
        return;
    }
    auto object = activeTool->createObject(workspace.get(), points);
    if (!object) {
        return;
    }
    workspace->addObject(object);
    points.clear();
    drawingView = nullptr;
    hooks.chooseSelectTool();
    hooks.selectObject(workspace, object, false);
}

void PointerInput::mouseDoubleClick(app::ILiveView* view, orvix::MouseState state)
{
    // A double click on an annotation asks for its text; the annotation's edit handlers queue the question.
    const auto workspace = hooks.activeWorkspace();
    if (!view || !workspace || state.button != 0 || !activeTool || activeTool->kind() != SelectType ||
        app::Plugin::deviceKey(view->deviceInfo) != app::Plugin::deviceKey(workspace->getDevice())) {
        return;
    }
    const auto hit = workspace->hitTest({static_cast<float>(state.x), static_cast<float>(state.y)}, 1);
    if (auto* annotation = dynamic_cast<AnnotationObject*>(hit.get())) {
        annotation->requestEdit();
    }
}

void PointerInput::keyDown(app::ILiveView* view)
{
    const auto workspace = hooks.activeWorkspace();
    const RepaintOnReturn repaintOnReturn{hooks.repaint, workspace};
    std::shared_ptr<orvix::input_manager> input;
    try {
        input = view ? view->inputManager() : nullptr;
    } catch (const std::exception&) {
    }
    if (!workspace || !input) {
        return;
    }
    // Control is read when the key goes down, and each of Z and Y acts once per press: holding them and
    // pressing another key does not step again.
    ctrlHeld = input->is_key_down(orvix::KEY_LEFTCTRL);
    const bool z = input->is_key_down(orvix::KEY_Z);
    const bool y = input->is_key_down(orvix::KEY_Y);
    if (ctrlHeld && z && !undoKeyDown) {
        workspace->undo();
    } else if (ctrlHeld && y && !redoKeyDown) {
        workspace->redo();
    }
    undoKeyDown = z;
    redoKeyDown = y;
    shiftHeld = input->is_key_down(orvix::KEY_LEFTSHIFT);
}

void PointerInput::keyUp(app::ILiveView* view)
{
    std::shared_ptr<orvix::input_manager> input;
    try {
        input = view ? view->inputManager() : nullptr;
    } catch (const std::exception&) {
    }
    if (!input) {
        return;
    }
    ctrlHeld = input->is_key_down(orvix::KEY_LEFTCTRL);
    undoKeyDown = input->is_key_down(orvix::KEY_Z);
    redoKeyDown = input->is_key_down(orvix::KEY_Y);
    shiftHeld = input->is_key_down(orvix::KEY_LEFTSHIFT);
}

void PointerInput::drawAids(orvix::Graphics& graphics, Workspace& workspace, float zoom)
{
    if (auto* preview = dynamic_cast<IRenderable*>(activeTool.get())) {
        auto collected = points;
        collected.push_back(workspace.viewToImage(pointerPosition));
        preview->render(&workspace, graphics, collected);
    }
    if (rubberBand.active) {
        const auto& b = rubberBand;
        graphics.setBlendMode(orvix::BLEND_ALPHA);
        graphics.setColorARGB(0x00007ACC);
        graphics.setAlpha(0.3f);
        graphics.fillRect(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
        graphics.setAlpha(1.0f);
        graphics.setLineWidth(1.0f);
        graphics.drawLine(b.x1, b.y1, b.x2, b.y1);
        graphics.drawLine(b.x1, b.y2, b.x2, b.y2);
        graphics.drawLine(b.x1, b.y1, b.x1, b.y2 + 1);
        graphics.drawLine(b.x2, b.y1, b.x2, b.y2);
    }
    if (activeTool && !rubberBand.active && workspace.pointerInside) {
        drawSnapAid(graphics, zoom);
    }
}

void PointerInput::drawSnapAid(orvix::Graphics& graphics, float zoom)
{
    if (!shiftHeld) {
        return;
    }
    // The window the edges are looked for in: 256 image pixels around the pointer.
    const float side = 256.0f * zoom;
    graphics.setBlendMode(orvix::BLEND_ALPHA);
    graphics.setColorARGB(0xFFFFFF00);
    graphics.setAlpha(0.175f);
    graphics.fillRectF(pointerPosition.x - side / 2, pointerPosition.y - side / 2, side, side);
    graphics.setAlpha(1.0f);
}

} // namespace Measure
