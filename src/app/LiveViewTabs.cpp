/*
 * Keeps one view controller per open device, found by the device's key, and carries view state
 * between the view, the device's FlipState and the status bar. A tab is set up in addLiveView,
 * whose callbacks report later view changes, pointer moves and overlay drawing back here. Each fit
 * remembers its rule in fits_, so that a resize can repeat it until the zoom is changed some other
 * way. Menu zooms act on the model's selected device, while zoom steps, turns and keys act on the
 * tab activated last. Frames arrive on another thread and share only the controller map, the
 * target cache and the minimized flag with the GUI side.
 */
#include "app/LiveViewTabs.h"

#include "app/DeviceStatusBar.h"
#include "app/MainModel.h"

#include "helper/TextUtil.h"
#include "liveview/LiveViewController.h"
#include "plugin_framework/PluginBase.h"
#include "plugins/roiformat/PluginRoiFormat.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMainView.h"

#include <spdlog/spdlog.h>

namespace app {

LiveViewTabs::LiveViewTabs(const ControllerWiring& wiring, DeviceStatusBar& status, std::function<void()> refresh)
    : wiring_(wiring), status_(status), refresh_(std::move(refresh)), input_(wiring)
{
}

// The copied shared pointers keep the controllers alive while the caller walks them without the
// lock. Calls made during the walk may therefore come back to getLiveViewController, which takes
// the same non-recursive mutex.
std::map<std::string, std::shared_ptr<LiveViewController>> LiveViewTabs::liveViewSnapshot() const
{
    std::lock_guard lock(liveViewMutex_);
    return liveViewControllers_;
}

// Takes liveViewMutex_ itself, so it must not be called with that mutex held. The result is null
// for a device without a tab.
std::shared_ptr<LiveViewController> LiveViewTabs::getLiveViewController(const vyn::DeviceInfo& info)
{
    std::lock_guard lock(liveViewMutex_);
    const auto it = liveViewControllers_.find(Plugin::deviceKey(info));
    return it == liveViewControllers_.end() ? nullptr : it->second;
}

std::vector<vyn::DeviceInfo> LiveViewTabs::deviceOrder()
{
    // The tabs' order, then the devices whose tab is still queued: a device that merely has no tab yet is not
    // one the user took away.
    auto order = wiring_.view.openDeviceInfos();
    // With tabs B, A and a model that also holds C without a controller, the result is B, A, C.
    // Leaving C out would make a reorder by this list close it, as MainModel::updateDeviceOrder
    // closes what the order omits.
    for (const auto& d : wiring_.model.getDevices()) {
        if (!getLiveViewController(d->deviceInfo())) {
            order.push_back(d->deviceInfo());
        }
    }
    return order;
}

void LiveViewTabs::addLiveView(std::shared_ptr<IDeviceController> device)
{
    const vyn::DeviceInfo info = device->deviceInfo();
    auto view = wiring_.view.createLiveView(helper::toWide(Plugin::deviceKey(info)));
    // Nothing has been registered yet, so a device whose view could not be made simply stays
    // without a tab.
    if (!view) {
        return;
    }
    view->setDeviceInfo(info);
    input_.wire(*view);

    auto controller = std::make_shared<LiveViewController>(view);
    // The view is not laid out yet: the fit it gets now is made again once it has its size.
    view->onResize.push_back(
        wiring_.handlers.bind([this, weak = std::weak_ptr<LiveViewController>(controller)](IViewBase*, int, int) {
            // The handler is stored in the view and holds the controller weakly, so it neither
            // prolongs the controller's life nor runs a refit after it has gone.
            if (auto c = weak.lock()) {
                refitResized(c);
            }
        }));
    // With both flags false this restores the remembered zoom and pan if the device's state is
    // marked as changed, and otherwise applies the opening fit.
    fitZoom(info, controller, false, false);
    const FlipState& state = device->transform();
    controller->setRotation(state.rotation);
    // The controller offers toggles rather than setters, so a stored flip is applied by one
    // toggle. This relies on the new controller starting unmirrored.
    if (state.vertical_flip) {
        controller->toggleFlipVertical();
    }
    if (state.horizontal_flip) {
        controller->toggleFlipHorizontal();
    }
    // Installed after the state was restored, so that restoring does not write it back.
    controller->viewChangedCallback = wiring_.handlers.bind(
        [this](LiveViewController* c, float zoom, float rotation, bool flipH, bool flipV, float panX, float panY) {
            onViewChanged(c, zoom, rotation, flipH, flipV, panX, panY);
        });
    controller->pointerPositionCallback = wiring_.handlers.bind(
        [this, weakView = std::weak_ptr<ILiveView>(view)](LiveViewController*, orvix::Vec2<float> p) {
            // The device is read from the view at the time of the call, not captured. After
            // moveLiveView the probe thus follows the device that took over the tab.
            if (auto v = weakView.lock()) {
                wiring_.model.updatePixelProbe(v->deviceInfo, p);
            }
        });
    controller->overlayRenderCallback = wiring_.handlers.bind([this](LiveViewController* c, orvix::Graphics& g) {
        auto v = c->liveView();
        // A view can still be drawn after its device has left the model; the plug-ins are not
        // asked to draw for such a device.
        if (!v || !wiring_.model.isDeviceOpen(v->deviceInfo)) {
            return;
        }
        // While a region is being selected on this device, only that plug-in draws; the general
        // dispatch to the plug-ins is left out until the selection ends.
        if (auto roi = MainModel::findPlugin<PluginRoiFormat>(); roi && roi->isSelecting(v->deviceInfo)) {
            roi->render(v.get(), v->deviceInfo, g);
        } else {
            MainModel::dispatchRender(v.get(), v->deviceInfo, g);
        }
    });
    {
        // An entry already under this key is replaced, and its fit goes first because fits_ is
        // keyed by the controller's bare address. The target cache must be emptied as well: a
        // frame that arrived before the tab existed has cached a null target, and the new view
        // would get no frames while that stayed.
        std::lock_guard lock(liveViewMutex_);
        auto& entry = liveViewControllers_[Plugin::deviceKey(info)];
        if (entry) {
            fits_.erase(entry.get());
        }
        entry = controller;
        frameTargets_.clear();
    }
    // Called without the lock and after the map entry is in place, so an activation raised by
    // showing the tab can look up its controller.
    wiring_.view.addLiveView(view);
    // The zoom it opened with, which no view change has told yet.
    if (auto selected = wiring_.model.selectedDevice(); selected && selected->deviceInfo() == info) {
        status_.setZoomItem(controller->zoom());
        status_.updateDeviceInfo();
    }
}

void LiveViewTabs::removeLiveView(const vyn::DeviceInfo& info)
{
    // This local pointer keeps the controller alive to the end of the method, after the map has
    // let go of it. The lock covers only the map and the cache, as the calls below reach the view
    // and the refresh, which may ask for controllers again.
    std::shared_ptr<LiveViewController> controller;
    {
        std::lock_guard lock(liveViewMutex_);
        const auto it = liveViewControllers_.find(Plugin::deviceKey(info));
        if (it == liveViewControllers_.end()) {
            return;
        }
        controller = it->second;
        liveViewControllers_.erase(it);
        frameTargets_.clear();
    }
    // Erased while the controller is still held, so its address cannot yet belong to a newer
    // controller.
    fits_.erase(controller.get());
    if (controller == activeLiveViewController_) {
        activeLiveViewController_.reset();
    }
    if (auto view = controller->liveView()) {
        // The raw pointer is cleared before the view is removed. Doing it afterwards could leave
        // it dangling, or undo the choice if the removal activates another tab.
        if (view.get() == activeLiveView_) {
            activeLiveView_ = nullptr;
        }
        wiring_.view.removeLiveView(view);
    }
    // Runs last, when neither the map nor the active pointers name the removed tab. A device
    // without a tab returns earlier and causes no refresh.
    refresh_();
}

void LiveViewTabs::moveLiveView(const vyn::DeviceInfo& previous, const vyn::DeviceInfo& info)
{
    std::shared_ptr<LiveViewController> controller;
    {
        // Only the key changes: the controller object stays the same, so its entry in fits_ and
        // its callbacks remain valid. The cache is emptied even when no tab was found, because its
        // keys are device objects and one of them is being replaced.
        std::lock_guard lock(liveViewMutex_);
        auto it = liveViewControllers_.find(Plugin::deviceKey(previous));
        if (it != liveViewControllers_.end()) {
            controller = it->second;
            liveViewControllers_.erase(it);
            liveViewControllers_[Plugin::deviceKey(info)] = controller;
        }
        frameTargets_.clear();
    }
    if (controller) {
        if (auto view = controller->liveView()) {
            // The callbacks ask the view for its device, so this line is what points them at the
            // new one.
            view->setDeviceInfo(info);
        }
        controller->clearFrames();
    }
}

void LiveViewTabs::onViewChanged(LiveViewController* controller, float zoom, float rotation, bool flipH, bool flipV,
                                 float panX, float panY)
{
    auto view = controller->liveView();
    if (!view) {
        return;
    }
    const vyn::DeviceInfo info = view->deviceInfo;
    // A view may report a change while its device is already gone from the model. There is then no
    // state to store, but the plug-ins are still told.
    if (wiring_.model.isDeviceOpen(info)) {
        wiring_.model.set_transform(info, flipH, flipV, zoom, rotation, panX, panY);
    }
    // The status bar tells the selected camera's zoom, not that of a view refitted behind it.
    if (auto selected = wiring_.model.selectedDevice(); selected && selected->deviceInfo() == info) {
        status_.setZoomItem(zoom);
        status_.updateDeviceInfo();
    }
    MainModel::dispatchViewTransformChanged(info, flipH, flipV, zoom, rotation);
}

float LiveViewTabs::fitFactor(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller,
                              const ZoomFit& fit)
{
    auto device = wiring_.model.findDevice(info);
    auto view = controller ? controller->liveView() : nullptr;
    if (!device || !view) {
        return 0.0f;
    }
    const VideoFormat format = device->videoformat();
    // The stored rotation goes into the size, so the fit is worked out for the picture as it is
    // shown rather than as the camera delivers it.
    return fit.zoomFor(ZoomFit::shownSize(format.width, format.height, device->transform().rotation), view->size());
}

void LiveViewTabs::zoomTo(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller,
                          const ZoomFit& fit)
{
    if (const float zoom = fitFactor(info, controller, fit); zoom > 0) {
        controller->setZoomFactor(zoom);
    }
}

void LiveViewTabs::fitZoom(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller, bool fit,
                           bool fill)
{
    // The flags are tried in order: fit wins over fill, and both win over the remembered zoom.
    // Only the branches through fitTo record a rule, so a filled or restored view is not fitted
    // again when its size changes.
    auto device = wiring_.model.findDevice(info);
    if (!device || !controller || !controller->liveView()) {
        return;
    }
    const FlipState& state = device->transform();
    if (fit) {
        fitTo(info, controller, ZoomFit::edgeToEdge());
    } else if (fill) {
        zoomTo(info, controller, ZoomFit::fillEdgeToEdge());
    } else if (state.changed) {
        controller->setZoomAndPan(state.scroll_x, state.scroll_y, state.zoom);
    } else {
        fitTo(info, controller, ZoomFit::opening());
    }
}

void LiveViewTabs::fitTo(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller,
                         const ZoomFit& fit)
{
    // The zoom has to be set before it is read back for fits_. Storing the controller's own value
    // rather than the computed factor lets refitResized compare the two exactly, even if the
    // controller adjusts what it is given.
    zoomTo(info, controller, fit);
    // A view without a size yet keeps its zoom, and the rule for when it has one.
    fits_[controller.get()] = {controller->zoom(), fit};
}

void LiveViewTabs::refitResized(const std::shared_ptr<LiveViewController>& controller)
{
    const auto it = fits_.find(controller.get());
    auto view = controller->liveView();
    if (it == fits_.end() || !view) {
        return;
    }
    // A copy, because the entry may be erased below and fitTo writes to the same entry again. For
    // example, a view fitted at 0.5 and then zoomed to 1.0 no longer matches: the entry is dropped
    // and the view stays at 1.0. If it is still at 0.5, the stored rule is applied to the new
    // size.
    const Fit fit = it->second;
    if (controller->zoom() != fit.zoom) {
        fits_.erase(it); // zoomed another way since: the size is the user's business now
        return;
    }
    auto device = wiring_.model.findDevice(view->deviceInfo);
    if (!device) {
        return;
    }
    // The program's own refit: the device's view state stays as unchanged by the user as it was.
    FlipState& state = device->transform();
    // The refit may report a view change that writes into this same state. Without restoring the
    // flag, a mere resize could count as a user's zoom, and fitZoom would later restore that zoom
    // instead of using the opening fit.
    const bool changed = state.changed;
    fitTo(view->deviceInfo, controller, fit.rule);
    state.changed = changed;
}

void LiveViewTabs::zoomSelected(bool fill)
{
    auto device = wiring_.model.selectedDevice();
    auto controller = device ? getLiveViewController(device->deviceInfo()) : nullptr;
    if (!controller) {
        return;
    }
    // Fill goes through zoomTo and leaves no rule behind, whereas fit is recorded and follows
    // later resizes.
    if (fill) {
        zoomTo(device->deviceInfo(), controller, ZoomFit::fillCommand());
    } else {
        fitTo(device->deviceInfo(), controller, ZoomFit::fitCommand());
    }
    // Read back from the controller, since the zoom stays as it was when there was nothing to fit.
    status_.setZoomItem(controller->zoom());
    status_.updateDeviceInfo();
}

void LiveViewTabs::onZoomFit()
{
    zoomSelected(false);
}

void LiveViewTabs::onZoomFill()
{
    zoomSelected(true);
}

void LiveViewTabs::onZoomRatio(float factor)
{
    auto device = wiring_.model.selectedDevice();
    if (auto controller = device ? getLiveViewController(device->deviceInfo()) : nullptr) {
        // The recorded fit is left alone here. If the ratio differs from it, the next resize
        // notices the mismatch and drops it.
        controller->setZoomFactor(factor);
        status_.setZoomItem(controller->zoom());
        status_.updateDeviceInfo();
    }
}

void LiveViewTabs::onZoomIn()
{
    zoomStep(true);
}

void LiveViewTabs::onZoomOut()
{
    zoomStep(false);
}

void LiveViewTabs::zoomStep(bool in)
{
    // A device found here also proves that activeLiveViewController_ is set, which the step below
    // relies on.
    auto device = activeViewDevice();
    if (!device) {
        return;
    }
    // The ladder steps do not report a view change: the stored zoom (the view's own device's) is written here.
    const float zoom = in ? activeLiveViewController_->zoomIn() : activeLiveViewController_->zoomOut();
    FlipState& state = device->transform();
    // A step that ends on the stored zoom, as at the end of the ladder, does not mark the state as
    // changed. Otherwise the flag makes a later fitZoom with both flags false return to this zoom.
    if (zoom != state.zoom) {
        state.zoom = zoom;
        state.changed = true;
    }
    status_.setZoomItem(zoom);
    status_.updateDeviceInfo();
}

void LiveViewTabs::fitAll(bool fit, bool fill)
{
    // The tabs are collected when the posted call runs, not when it is posted, so tabs added or
    // removed in between are taken into account.
    wiring_.gui.beginInvoke([this, fit, fill] {
        for (const auto& [name, controller] : liveViewSnapshot()) {
            if (auto view = controller->liveView()) {
                fitZoom(view->deviceInfo, controller, fit, fill);
            }
        }
    });
}

void LiveViewTabs::fullScreenChanged(bool entered)
{
    wiring_.gui.beginInvoke([this, entered] {
        // One snapshot serves both the walk and the count, so every tab is judged by the same
        // number.
        const auto controllers = liveViewSnapshot();
        for (const auto& [name, controller] : controllers) {
            auto view = controller->liveView();
            if (!view) {
                continue;
            }
            fitZoom(view->deviceInfo, controller, true, false);
            // With a single tab, entering gives false and leaving gives true; with two or more
            // tabs the result is true both ways.
            view->setSelected(controllers.size() >= 2 || !entered);
        }
    });
}

void LiveViewTabs::onLiveViewActivated(IViewBase* sender)
{
    // The cast gives null for a sender that is not a live view. Keys then go nowhere, while
    // activeLiveViewController_ keeps the last live view for zoom steps and turns.
    activeLiveView_ = dynamic_cast<ILiveView*>(sender);
    if (!activeLiveView_) {
        return;
    }
    const vyn::DeviceInfo info = activeLiveView_->deviceInfo;
    // Set before select_device, whose listeners run within that call and may already ask for the
    // active view's device.
    activeLiveViewController_ = getLiveViewController(info);
    // While several cameras close (the window closes, a configuration loads) the tab shown next belongs to a
    // camera that has already left the model: there is nothing to select.
    if (wiring_.model.isDeviceOpen(info)) {
        wiring_.model.select_device(info);
    }
}

std::shared_ptr<IDeviceController> LiveViewTabs::activeViewDevice() const
{
    // The device is looked up in the model each time, so the result is null once it has closed,
    // even if the controller is still held here.
    auto view = activeLiveViewController_ ? activeLiveViewController_->liveView() : nullptr;
    return view ? wiring_.model.findDevice(view->deviceInfo) : nullptr;
}

void LiveViewTabs::turnActiveView(const std::function<void(LiveViewController&, FlipState&)>& turn)
{
    // The turn stores the value the controller returns instead of computing its own, so the
    // device's state matches what the view shows. It is skipped when the active view has no open
    // device.
    if (auto device = activeViewDevice()) {
        turn(*activeLiveViewController_, device->transform());
    }
}

void LiveViewTabs::onRotateLeft()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.rotation = c.rotateLeft(); });
}

void LiveViewTabs::onRotateRight()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.rotation = c.rotateRight(); });
}

void LiveViewTabs::onFlipHorizontal()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.horizontal_flip = c.toggleFlipHorizontal(); });
}

void LiveViewTabs::onFlipVertical()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.vertical_flip = c.toggleFlipVertical(); });
}

void LiveViewTabs::onKeyDown(int key)
{
    if (activeLiveView_) {
        activeLiveView_->keyDown(key);
    }
}

void LiveViewTabs::onKeyUp(int key)
{
    if (activeLiveView_) {
        activeLiveView_->keyUp(key);
    }
}

void LiveViewTabs::fitView(IDeviceController& device)
{
    // The view of the device that changed, never the one shown: a camera opening behind another one's tab
    // reports its format too.
    auto controller = getLiveViewController(device.deviceInfo());
    auto view = controller ? controller->liveView() : nullptr;
    if (!device.isValid() || !view) {
        return;
    }
    // The old frames are dropped before the zoom is set for the new format. The new rule then
    // replaces any earlier fit or user zoom and also governs later resizes.
    controller->clearFrames();
    fitTo(device.deviceInfo(), controller, ZoomFit::newSize());
}

void LiveViewTabs::showHeldPicture()
{
    // The view may have left out the last frames before the pause (its rate limit), and a frame still on its way
    // may land after it: the held picture is drawn last, and a user's snapshot of the still picture saves it.
    auto device = wiring_.model.selectedDevice();
    if (!device || !device->isPaused()) {
        return;
    }
    if (auto controller = getLiveViewController(device->deviceInfo())) {
        const kelpix::image_descriptor held = device->snapImage();
        // A format of 0 marks an empty descriptor, so the view keeps what it shows. The true
        // passed below is the same force argument that updateLiveView sets for slow or triggered
        // cameras.
        if (held.format != 0) {
            controller->updateImage(held, true);
        }
    }
}

void LiveViewTabs::updateLiveView(IDeviceController& device, const kelpix::image_descriptor& frame)
{
    if (minimized_.load()) {
        return;
    }
    // Errors end here with a log line, so a failed update loses one frame and does not throw into
    // the camera's frame thread.
    try {
        const bool triggered = device.isTriggerModeOn();
        const double rate = device.framerate();
        // A camera at 4 frames per second is forced, and so is any triggered one. One running
        // freely at 30 is not, and its frames may be skipped.
        const bool force = rate < 5 || triggered;
        // The recording has the processor first: while its encoder is behind, the live view lets frames pass
        // (a slow or triggered camera's frames are each shown all the same).
        if (!force && device.isRecordingBacklogged()) {
            return;
        }
        std::shared_ptr<LiveViewController> controller;
        int devices;
        {
            // The first frame of a device searches by key and caches the result, even a null one,
            // so later frames need only the pointer lookup. The controller is copied out under the
            // lock: the GUI thread can then remove the tab during the drawing below without
            // destroying it, and does not wait for the drawing.
            std::lock_guard lock(liveViewMutex_);
            auto target = frameTargets_.find(&device);
            if (target == frameTargets_.end()) {
                const auto it = liveViewControllers_.find(Plugin::deviceKey(device.deviceInfo()));
                target = frameTargets_.emplace(&device, it == liveViewControllers_.end() ? nullptr : it->second).first;
            }
            controller = target->second;
            devices = static_cast<int>(liveViewControllers_.size());
        }
        if (!controller) {
            return;
        }
        static const std::wstring triggerMessage = L"DeviceStartedInTriggerMode";
        controller->removeMessage(triggerMessage);
        controller->setDisplayRateSetting(devices);
        controller->updateImage(frame, force);
    } catch (const std::exception& e) {
        spdlog::error("Failed to update liveView: {}", e.what());
    }
}

} // namespace app
