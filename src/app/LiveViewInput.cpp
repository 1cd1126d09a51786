/*
 * Decides who gets each mouse and key event of a live view. Moves, presses and releases share
 * onPointer, clicks and messages have handlers of their own, and enter, leave and key events go
 * straight to the plug-ins in every mode. The shared state is focusPointMode_, which
 * toggleFocusPointMode flips and the next click clears, provided the model has a device.
 */
#include "app/LiveViewInput.h"

#include "app/MainModel.h"
#include "orvix_gui/Message.h"
#include "plugins/roiformat/PluginRoiFormat.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMenuButton.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

LiveViewInput::LiveViewInput(const ControllerWiring& wiring) : wiring_(wiring) {}

void LiveViewInput::wire(ILiveView& view)
{
    // Generic, because the view's lists take different handler signatures. Each handler goes
    // through bind, which ties it to the controller's handler scope; one pushed directly could
    // outlive this object.
    auto on = [this](auto& list, auto handler) { list.push_back(wiring_.handlers.bind(std::move(handler))); };
    on(view.onMouseEnter,
       [](IViewBase* s, orvix::MouseState m) { MainModel::dispatchMouseEnter(dynamic_cast<ILiveView*>(s), m); });
    on(view.onMouseLeave,
       [](IViewBase* s, orvix::MouseState m) { MainModel::dispatchMouseLeave(dynamic_cast<ILiveView*>(s), m); });
    on(view.onMouseMove, [this](IViewBase* s, orvix::MouseState m) { onPointer(s, m, &MainModel::dispatchMouseMove); });
    on(view.onMouseDown, [this](IViewBase* s, orvix::MouseState m) { onPointer(s, m, &MainModel::dispatchMouseDown); });
    on(view.onMouseUp, [this](IViewBase* s, orvix::MouseState m) { onPointer(s, m, &MainModel::dispatchMouseUp); });
    on(view.onMouseClick, [this](IViewBase* s, orvix::MouseState m) { onLiveViewClick(s, m); });
    on(view.onMouseDoubleClick, [this](IViewBase* s, orvix::MouseState m) {
        auto* v = dynamic_cast<ILiveView*>(s);
        // A double click that ends the focus-point pick, or one during a region selection, is not the plug-ins'.
        if (v && !focusPointMode_ && !roiSelecting(v->deviceInfo) && wiring_.model.hasDevice()) {
            MainModel::dispatchMouseDoubleClick(v, m);
        }
    });
    on(view.onKeyHit, [](IViewBase* s) { MainModel::dispatchKeyHit(dynamic_cast<ILiveView*>(s)); });
    on(view.onKeyDown, [](IViewBase* s) { MainModel::dispatchKeyDown(dynamic_cast<ILiveView*>(s)); });
    on(view.onKeyUp, [](IViewBase* s) { MainModel::dispatchKeyUp(dynamic_cast<ILiveView*>(s)); });
    on(view.onMessage, [this](IViewBase* s, orvix::Message m) { onLiveViewMessage(s, m); });
}

// Looks the plug-in up on each call instead of keeping a pointer, and answers false when it is not
// there.
bool LiveViewInput::roiSelecting(const vyn::DeviceInfo& info)
{
    auto roi = MainModel::findPlugin<PluginRoiFormat>();
    return roi && roi->isSelecting(info);
}

void LiveViewInput::onPointer(IViewBase* sender, orvix::MouseState state,
                              void (*dispatch)(ILiveView*, orvix::MouseState))
{
    // Tested before the region selection, so during the pick neither that selection nor the
    // plug-ins see moves, presses or releases.
    if (focusPointMode_) {
        return;
    }
    auto* view = dynamic_cast<ILiveView*>(sender);
    if (view) {
        if (auto roi = MainModel::findPlugin<PluginRoiFormat>(); roi && roi->isSelecting(view->deviceInfo)) {
            // The dispatch function doubles as the event's kind. wire passes only the move, down
            // and up functions, so the last branch means up; a fourth kind would need its own test
            // here.
            if (dispatch == &MainModel::dispatchMouseMove) {
                roi->mouseMove(view, state);
            } else if (dispatch == &MainModel::dispatchMouseDown) {
                roi->mouseDown(view, state);
            } else {
                roi->mouseUp(view, state);
            }
            return;
        }
    }
    dispatch(view, state);
}

void LiveViewInput::onLiveViewClick(IViewBase* sender, orvix::MouseState state)
{
    // Returns before the mode is touched, so a click without a device leaves the pick on.
    if (!wiring_.model.hasDevice()) {
        return;
    }
    if (!focusPointMode_) {
        MainModel::dispatchMouseClick(dynamic_cast<ILiveView*>(sender), state);
        return;
    }
    // Cleared ahead of the button test below: a click with any button ends the pick, resets the
    // cursor and unchecks the button, but only button 0 goes on to focus.
    focusPointMode_ = false;
    wiring_.view.setCursorShape(0);
    if (focusButton_) {
        focusButton_->setChecked(false);
    }
    if (state.button != 0) {
        return;
    }
    wiring_.model.startAutoFocus();
    auto device = wiring_.model.selectedDevice();
    if (device && device->isValid()) {
        // The delay is the time of thirty frames in milliseconds, at most 5000. At 15 frames per
        // second it is 30000 / 15 = 2000; at 60 the rate is clamped to 30, giving 1000; at 0 it is
        // clamped to 1, which avoids a division by zero, and 30000 is cut to 5000.
        const double rate = std::clamp(device->framerate(), 1.0, 30.0);
        const int delay = std::min(30000 / static_cast<int>(rate), 5000);
        // A weak pointer, so the waiting timeout does not keep a closed camera alive; if the
        // device is gone by then, the callback does nothing.
        std::weak_ptr<IDeviceController> weak = device;
        wiring_.gui.addTimeout(
            [weak] {
                if (auto d = weak.lock()) {
                    try {
                        d->setAutoFocusROI(false);
                    } catch (const std::exception& e) {
                        spdlog::error("MainModel::setAutoFocusRoiEnabled() failed: {}", e.what());
                    }
                }
                return false;
            },
            delay, -1);
    }
}

void LiveViewInput::onLiveViewMessage(IViewBase* sender, const orvix::Message& message)
{
    auto* view = dynamic_cast<ILiveView*>(sender);
    const bool leftHeld = message.mouse.left == 0; // buttons read 0 while pressed
    // Returns for every message type during a region selection, so the cursor shape set further
    // down is left alone.
    if (view && roiSelecting(view->deviceInfo)) {
        if (message.type == 2 && leftHeld) {
            MainModel::dispatchMouseUp(view, message.mouse);
        }
        return;
    }
    if (message.type == 1 || message.type == 7) {
        if (focusPointMode_) {
            wiring_.view.setCursorShape(1);
        }
    } else if (message.type == 2) {
        wiring_.view.setCursorShape(0);
        // With the left button still held, a release is sent on, so a plug-in that saw the press
        // also gets its end.
        if (leftHeld) {
            MainModel::dispatchMouseUp(view, message.mouse);
        }
    }
}

} // namespace app
