#pragma once
#include "plugins/measure/AppearanceDock.h"
#include "plugins/measure/Calibration.h"
#include "plugins/measure/FileCommands.h"
#include "plugins/measure/MicroscopeDock.h"
#include "plugins/measure/PointerInput.h"
#include "plugins/measure/Renderer.h"
#include "plugins/measure/Tool.h"
#include "plugins/measure/ToolRibbon.h"
#include "plugins/measure/Workspace.h"

#include "plugin_framework/PluginBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class IMenuButton;
class IMenuListButton;

// The measurement plug-in: calibrated objects drawn with its tools on each device's live view, kept per device
// in a Measure::Workspace with undo and redo, drawn into the live view and into saved and recorded frames.
// The plug-in holds the host's face (workspaces, events, state, render) and hands the rest to the types it owns:
// the ribbon (ToolRibbon), the pointer and keys (PointerInput), the calibration (Measure::Calibration), the file
// commands (FileCommands) and the two docks (MicroscopeDock, AppearanceDock).
//
// Threads and locks: everything runs on the GUI thread except render without a view (saving or recording
// thread), which only reads the scene that the GUI thread published in the device's workspace. Lock order:
// stateLock, then the framework's workspace-map mutex, then a workspace's object mutex, then its scene lock.
class PluginMeasure : public Plugin::PluginBase {
public:
    explicit PluginMeasure(Plugin::PluginContext* context);
    ~PluginMeasure() override;

    void onLoad() override;
    void onUnload() override;
    void updateUI() override;
    void requestUpdate(Plugin::IWorkspace* workspace) override;

    void mouseEnter(ILiveView* view, orvix::MouseState state) override;
    void mouseLeave(ILiveView* view, orvix::MouseState state) override;
    void mouseMove(ILiveView* view, orvix::MouseState state) override;
    void mouseDown(ILiveView* view, orvix::MouseState state) override;
    void mouseUp(ILiveView* view, orvix::MouseState state) override;
    void mouseClick(ILiveView* view, orvix::MouseState state) override;
    void mouseDoubleClick(ILiveView* view, orvix::MouseState state) override;
    // A drawing tool (any but the selection tool) takes the right click for itself.
    bool claimsRightClick() const override
    {
        const auto tool = ribbon ? ribbon->currentTool() : nullptr;
        return tool && tool->kind() != 0;
    }
    void render(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics) override;
    void viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float zoom,
                              float rotation) override;
    void keyHit(ILiveView* view) override;
    void keyDown(ILiveView* view) override;
    void keyUp(ILiveView* view) override;
    void deviceOpened(const vyn::DeviceInfo& device) override;
    void deviceClosed(const vyn::DeviceInfo& device) override;
    void rebindWorkspace(const vyn::DeviceInfo& device) override;
    void deviceSelected(const vyn::DeviceInfo& device) override;
    void videoFormatChanged(const vyn::DeviceInfo& device) override;
    void invalidate() override { keepWorkspaceFlag = true; }
    std::string serialize_global() override;
    std::string serialize(const vyn::DeviceInfo& device) override;
    void deserialize_global(std::string text) override;
    void deserialize(const vyn::DeviceInfo& device, std::string text) override;

    // The device's workspace, made on first use and bound to the host.
    std::shared_ptr<Measure::Workspace> workspaceFor(const vyn::DeviceInfo& device);
    // The selected device's workspace; empty without a selected device.
    std::shared_ptr<Measure::Workspace> activeWorkspace();
    std::vector<std::shared_ptr<Measure::Workspace>> allWorkspaces();

    // Tools.
    void initializeUI();
    void selectTool(std::shared_ptr<Measure::Tool> tool);
    void selectToolType(int type);
    // The tool the live view's pointer goes to; empty before the ribbon is built.
    std::shared_ptr<Measure::Tool> currentTool() const { return ribbon->currentTool(); }
    void setCurrentTool(std::shared_ptr<Measure::Tool> tool) { ribbon->setCurrentTool(std::move(tool)); }
    const std::vector<std::shared_ptr<Measure::Tool>>& toolList() const { return ribbon->toolList(); }
    void cancelDrawing();
    const std::vector<Measure::Point>& collectedPoints() const { return pointer->collectedPoints(); }
    void selectObject(const std::shared_ptr<Measure::Workspace>& workspace,
                      const std::shared_ptr<Measure::IMeasureObject>& object, bool add);
    void editAnnotationText(Measure::IMeasureObject* object);

    // Calibration.
    using CalibrationState = Measure::Calibration;
    CalibrationState calibration;
    void stopCalibration();
    static bool containsCalibrationObject(std::vector<std::shared_ptr<Measure::IMeasureObject>> objects);

    // Files.
    void saveObjectsDialog();
    void loadObjectsDialog();
    void exportCsvDialog();
    void loadSettingsDialog();
    void saveSettingsDialog();
    static helper::ParameterContainer& lastDirectorySettings();
    void loadAppearance(helper::ParameterContainer& store);
    void saveAppearance(helper::ParameterContainer& store);

    // Dialogs.
    void createSettingsDialog();
    void updateSettingsDialog();
    void createAppearanceDialog();
    void updateSelectedObjectUI();

    // The live view paints when asked: every change of what it shows asks.
    static void repaint(const std::shared_ptr<Measure::Workspace>& workspace);

    IMenuButton* undoButton = nullptr;
    IMenuButton* redoButton = nullptr;

private:
    std::shared_ptr<Measure::Workspace> findWorkspace(const vyn::DeviceInfo& device);
    // A file of the user data folder.
    std::wstring userDataFile(const wchar_t* name) const;
    void adoptObject(const std::shared_ptr<Measure::IMeasureObject>& object);
    void tell(const std::wstring& text);
    // The objects through the workspace's layer: the last complete picture moved with the view, a word while it is
    // not the view's, the scale bar over it.
    void renderLayered(ILiveView& view, const std::shared_ptr<Measure::Workspace>& workspace, orvix::Graphics& graphics,
                       const Measure::OverlayRenderer::Target& target);
    // Into a saved or recorded frame, on the thread that makes it.
    void renderIntoFrame(const vyn::DeviceInfo& device, orvix::Graphics& graphics);
    Measure::Point videoFormatSize(const vyn::DeviceInfo& device);

    std::mutex stateLock;
    vyn::DeviceInfo selectedDevice;
    std::shared_ptr<Measure::Workspace> keptWorkspace;
    // The workspaces whose loads post to this plug-in (workspaceFor), held by whoever holds them. GUI thread.
    std::vector<std::weak_ptr<Measure::Workspace>> boundWorkspaces;
    bool keepWorkspaceFlag = false;
    std::unique_ptr<Measure::ToolRibbon> ribbon;
    std::unique_ptr<Measure::FileCommands> files;
    std::unique_ptr<Measure::MicroscopeDock> microscopeDock;
    std::unique_ptr<Measure::PointerInput> pointer;
    std::unique_ptr<Measure::AppearanceDock> appearanceDock;
    int selectionHandlerId = 0;
    Measure::OverlayRenderer renderer;
};

} // namespace app
