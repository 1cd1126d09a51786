#pragma once
#include "app/ControllerWiring.h"

#include "orvix_gui/MouseState.h"
#include "vyn/DeviceInfo.h"

namespace orvix {
struct Message;
} // namespace orvix

namespace app {

class ILiveView;
class IMenuButton;

// Routes a live view's mouse and key events: to the region selection while one runs on the view's device, to the
// focus-point pick while it is on (a click there starts the auto focus), else to the plug-ins. GUI thread only.
class LiveViewInput {
public:
    explicit LiveViewInput(const ControllerWiring& wiring);
    LiveViewInput(const LiveViewInput&) = delete;
    LiveViewInput& operator=(const LiveViewInput&) = delete;

    // Installs the routing on a new live view; its handlers go quiet with the controller's handler scope.
    void wire(ILiveView& view);
    // The auto-focus button turns the pick on and off; a click into the view ends it and unchecks the button.
    void setFocusButton(IMenuButton* button) { focusButton_ = button; }
    void toggleFocusPointMode() { focusPointMode_ = !focusPointMode_; }

private:
    bool roiSelecting(const vyn::DeviceInfo& info);
    void onPointer(IViewBase* sender, orvix::MouseState state, void (*dispatch)(ILiveView*, orvix::MouseState));
    void onLiveViewClick(IViewBase* sender, orvix::MouseState state);
    void onLiveViewMessage(IViewBase* sender, const orvix::Message& message);

    ControllerWiring wiring_;
    bool focusPointMode_ = false;
    IMenuButton* focusButton_ = nullptr;
};

} // namespace app
