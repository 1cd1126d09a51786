#pragma once
#include "view_interfaces/IViewBase.h"

#include "orvix/Vec2.h"
#include "orvix_gui/Message.h"
#include "orvix_gui/MouseState.h"
#include "vyn/DeviceInfo.h"

#include <memory>
#include <stdexcept>

namespace orvix {
class Graphics;
class IGui;
class graphics_context;
class input_manager;
} // namespace orvix

namespace app {

// One device's live view: the surface its picture is drawn on, with its pointer, key, zoom, pan, resize and
// paint events. Handlers run on the GUI thread, in registration order, with the view as first argument.
class ILiveView : public IViewBase {
public:
    ~ILiveView() override = default;

    vyn::DeviceInfo deviceInfo;

    std::vector<std::function<void(IViewBase*, orvix::MouseState)>> onMouseMove;
    std::vector<std::function<void(IViewBase*, orvix::MouseState)>> onMouseDown;
    std::vector<std::function<void(IViewBase*, orvix::MouseState)>> onMouseUp;
    std::vector<std::function<void(IViewBase*, orvix::MouseState)>> onMouseLeave;
    std::vector<std::function<void(IViewBase*, orvix::MouseState)>> onMouseEnter;
    std::vector<std::function<void(IViewBase*, orvix::MouseState)>> onMouseClick;
    // The GUI's double click: a second click of the same button within its double-click time, after that click.
    std::vector<std::function<void(IViewBase*, orvix::MouseState)>> onMouseDoubleClick;
    std::vector<std::function<void(IViewBase*)>> onKeyDown;
    std::vector<std::function<void(IViewBase*)>> onKeyUp;
    std::vector<std::function<void(IViewBase*)>> onKeyHit;
    std::vector<std::function<void(IViewBase*, orvix::Message)>> onMessage;
    // The point is in view pixels.
    std::vector<std::function<void(IViewBase*, orvix::Vec2<float>)>> onZoomIn;
    std::vector<std::function<void(IViewBase*, orvix::Vec2<float>)>> onZoomOut;
    // The pointer's movement since the last step of a right-button drag.
    std::vector<std::function<void(IViewBase*, orvix::Vec2<float>)>> onPan;
    std::vector<std::function<void(IViewBase*, int, int)>> onResize;
    // Fired while the view draws its own box (the picture goes here), then after its child controls.
    std::vector<std::function<void(IViewBase*, orvix::Graphics&)>> onPaintPrepare;
    std::vector<std::function<void(IViewBase*, orvix::Graphics&)>> onPaint;
    std::vector<std::function<void(IViewBase*)>> onDeviceChanged;

    // The view's whole size in device pixels, border included.
    virtual orvix::Vec2<float> size() = 0;
    virtual void setFocus(bool focus) = 0;
    virtual orvix::IGui* gui() = 0;
    virtual void setSelected(bool selected) = 0;
    virtual orvix::Graphics* graphics() { return nullptr; }
    virtual float pixelRatio() { return 1.0f; }
    virtual std::shared_ptr<orvix::graphics_context> graphicsContext()
    {
        throw std::runtime_error("ILiveView::graphicsContext -> Not implemented");
    }
    virtual std::shared_ptr<orvix::input_manager> inputManager()
    {
        throw std::runtime_error("ILiveView::inputManager -> Not implemented");
    }
    // orvix key codes; codes outside 0 to 511 are ignored.
    virtual void keyUp(int key) = 0;
    virtual void keyDown(int key) = 0;
    // True while the user drags the picture with the right button.
    virtual bool isPanning() = 0;
    // A new picture waits in this view: draw it as soon as the display can. Any thread.
    virtual void frameReady() {}
    // Something else changed in this view (a toast, a banner, the geometry, an animation step): draw it with the
    // next paced frame. Any thread.
    virtual void requestRepaint() {}

    void setDeviceInfo(const vyn::DeviceInfo& info)
    {
        if (&info != &deviceInfo)
            deviceInfo = info;
        fireEvent(onDeviceChanged, this);
    }
};

} // namespace app
