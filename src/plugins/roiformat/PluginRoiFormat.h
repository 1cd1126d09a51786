#pragma once
#include "plugin_framework/PluginBase.h"
#include "plugins/roiformat/RoiFormatWorkspace.h"

#include "orvix/Vec2.h"
#include "view_interfaces/IViewBase.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class IMenuButton;
class IPropertyView;
class IPropertyViewRangeParameter;
class IPropertyViewPushParamater;

// Cuts the selected device's image format down to a region of interest: the user switches selection on with
// the ribbon's "ROI", drags a rectangle with eight handles on the live view (or types it into the "ROI" dialog)
// and applies it by a click into it or "Select"; "Undo ROI" returns to the format before.
//
// GUI thread, except render with a null view, which the recording calls on the frame thread: it reads only a
// snapshot of each device's selection published under overlayMutex.
class PluginRoiFormat : public Plugin::PluginBase {
public:
    explicit PluginRoiFormat(Plugin::PluginContext* context);
    ~PluginRoiFormat() override;

    void updateUI() override;
    void onLoad() override {}
    void onUnload() override;
    void mouseMove(ILiveView* view, orvix::MouseState state) override;
    void mouseDown(ILiveView* view, orvix::MouseState state) override;
    void mouseUp(ILiveView* view, orvix::MouseState state) override;
    void render(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics) override;
    void viewTransformChanged(const vyn::DeviceInfo& device, bool flipHorizontal, bool flipVertical, float zoom,
                              float rotation) override;
    void deviceOpened(const vyn::DeviceInfo& device) override;
    void deviceClosed(const vyn::DeviceInfo& device) override;
    void rebindWorkspace(const vyn::DeviceInfo& device) override;
    void deviceSelected(const vyn::DeviceInfo& device) override;
    std::string serialize(const vyn::DeviceInfo& device) override;
    void deserialize(const vyn::DeviceInfo& device, std::string text) override;

    // Whether the user is selecting a region on that device's view; the main controller then hands that view's
    // pointer and paint events to this plug-in alone.
    bool isSelecting(vyn::DeviceInfo device);
    std::shared_ptr<RoiFormatWorkspace> activeWorkspace();
    void showDialog();
    void updateDialog();
    void updateRibbinMenu();
    void setSelection(RoiFormatWorkspace& workspace, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // The handle code (2 to 10) under the view point, or 0.
    int hitTestHandle(orvix::Vec2<float> viewPoint, const roi::Rect& rect);
    void applySelection();
    void endSelection();
    void undoRoi();
    void autoCenter();

    // For tests and the main road.
    IPropertyView* dialog() const { return roiDialog; }
    bool hasRectangle() const { return hasSelection; }
    int currentDragMode() const { return dragMode; }

private:
    struct Overlay {
        bool shown = false, handles = false, hint = false;
        roi::Rect rect{0, 0, 0, 0};
        vyn::DeviceInfo device;
    };
    void publishOverlay();
    // The active workspace for a command; empty while the dialog is being filled.
    std::shared_ptr<RoiFormatWorkspace> commandWorkspace();
    // A pointer event's work, while the active workspace is selecting and for the left button only; then the
    // dialog follows. Errors are logged as RoiFormat::<what>.
    void pointerStep(const char* what, orvix::MouseState state,
                     const std::function<void(RoiFormatWorkspace&, orvix::Vec2<float>)>& step);
    // Fills the new ROI dock with its rows; the dock becomes the plug-in's dialog.
    void buildDialog(IPropertyView& dock, const roi::Limits (&limits)[4]);
    void forgetDialog();

    std::mutex mutex;
    int32_t handleSize = 11;
    int32_t handleMargin = 5;
    std::shared_ptr<RoiFormatWorkspace> lastClosedWorkspace;
    int32_t dragMode = 0;
    bool hasSelection = false;
    orvix::Vec2<int> anchorPoint{0, 0};
    orvix::Vec2<int> lastPoint{0, 0};
    IMenuButton* roiButton = nullptr;
    IMenuButton* undoRoiButton = nullptr;
    IPropertyView* roiDialog = nullptr;
    std::shared_ptr<IPropertyViewRangeParameter> offsetXRow, offsetYRow, widthRow, heightRow;
    std::shared_ptr<IPropertyViewPushParamater> selectRow, autoCenterRow;
    bool updatingDialog = false;
    bool pointerDown = false;
    vyn::DeviceInfo lastSelectedDevice;

    std::mutex overlayMutex;
    std::map<std::string, Overlay> overlays;
    HandlerScope scope;
};

} // namespace app
