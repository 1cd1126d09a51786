#pragma once
#include "app/ControllerWiring.h"
#include "app/LiveViewInput.h"
#include "app/ZoomFit.h"

#include "ImageUtil/image_descriptor.h"
#include "device/FlipState.h"
#include "vyn/DeviceInfo.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace app {

class DeviceStatusBar;
class IDeviceController;
class ILiveView;
class LiveViewController;

// One live view tab per open device: making and removing them, their overlays and view state, zoom, rotation and
// mirroring, the active tab and the hand-off of each frame to its device's view; the tabs' input goes through the
// LiveViewInput it owns. GUI thread, except updateLiveView (a camera's frame thread), which reads only what
// liveViewMutex_ and minimized_ guard.
class LiveViewTabs {
public:
    // refresh is the controller's whole refresh, run after a tab went away.
    LiveViewTabs(const ControllerWiring& wiring, DeviceStatusBar& status, std::function<void()> refresh);
    LiveViewTabs(const LiveViewTabs&) = delete;
    LiveViewTabs& operator=(const LiveViewTabs&) = delete;

    void addLiveView(std::shared_ptr<IDeviceController> device);
    void removeLiveView(const vyn::DeviceInfo& info);
    // The tab of the device that was previous now belongs to the device that replaced it, emptied of its frames.
    void moveLiveView(const vyn::DeviceInfo& previous, const vyn::DeviceInfo& info);
    std::shared_ptr<LiveViewController> getLiveViewController(const vyn::DeviceInfo& info);
    // A copy of the live view map, for walks that call out (a fit may report a view change).
    std::map<std::string, std::shared_ptr<LiveViewController>> liveViewSnapshot() const;
    // The order of the model's devices: the live view tabs' order.
    std::vector<vyn::DeviceInfo> deviceOrder();

    void fitZoom(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller, bool fit,
                 bool fill);
    // Every tab at the next pass: fit, fill, or each device's remembered zoom.
    void fitAll(bool fit, bool fill);
    // At the next pass, every tab fitted and, in full screen with one tab, shown without its selection frame.
    void fullScreenChanged(bool entered);
    void fitView(IDeviceController& device);
    void onZoomFit();
    void onZoomFill();
    void onZoomRatio(float factor);
    void onZoomIn();
    void onZoomOut();
    void onRotateLeft();
    void onRotateRight();
    void onFlipHorizontal();
    void onFlipVertical();
    void onKeyDown(int key);
    void onKeyUp(int key);

    void onLiveViewActivated(IViewBase* sender);
    std::shared_ptr<IDeviceController> activeViewDevice() const;
    ILiveView* activeLiveView() const { return activeLiveView_; }

    // The paused device's live view shows the held picture: the one a snapshot saves.
    void showHeldPicture();
    // The mouse and key routing of every tab, with the focus-point pick.
    LiveViewInput& input() { return input_; }

    // GUI thread, at the tick: whether the window is minimized, for the frame thread.
    void setMinimized(bool minimized) { minimized_.store(minimized); }
    // Camera frame thread: hands the frame to the device's live view.
    void updateLiveView(IDeviceController& device, const kelpix::image_descriptor& frame);

private:
    void onViewChanged(LiveViewController* controller, float zoom, float rotation, bool flipH, bool flipV, float panX,
                       float panY);
    // The zoom at which the view shows the device's picture as fit asks; 0 when there is no picture size or view
    // to fit.
    float fitFactor(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller,
                    const ZoomFit& fit);
    // Zooms the view as fit asks; a view with nothing to fit keeps its zoom.
    void zoomTo(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller, const ZoomFit& fit);
    // The same for a whole picture, keeping the rule: while the view keeps that zoom, a change of its size fits it
    // again the same way.
    void fitTo(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller, const ZoomFit& fit);
    void refitResized(const std::shared_ptr<LiveViewController>& controller);
    void zoomSelected(bool fill);
    void zoomStep(bool in);
    void turnActiveView(const std::function<void(LiveViewController&, FlipState&)>& turn);

    ControllerWiring wiring_;
    DeviceStatusBar& status_;
    std::function<void()> refresh_;
    LiveViewInput input_;
    // Read per frame on the camera thread, changed on the GUI thread: guarded by liveViewMutex_.
    std::map<std::string, std::shared_ptr<LiveViewController>> liveViewControllers_;
    // The live view (or none) each device's frames went to, under liveViewMutex_ and emptied whenever
    // liveViewControllers_ changes: a frame then needs neither the device's name nor a search by it.
    std::unordered_map<const IDeviceController*, std::shared_ptr<LiveViewController>> frameTargets_;
    mutable std::mutex liveViewMutex_;
    // The views at their fit, and how they were fitted; a view zoomed otherwise since is dropped at its next resize.
    struct Fit {
        float zoom;
        ZoomFit rule;
    };
    std::unordered_map<const LiveViewController*, Fit> fits_;
    ILiveView* activeLiveView_ = nullptr;
    std::shared_ptr<LiveViewController> activeLiveViewController_;
    // The window's minimized state, read on the GUI thread at each tick for the frame thread.
    std::atomic<bool> minimized_{false};
};

} // namespace app
