#pragma once
#include "plugins/measure/Renderer.h"
#include "plugins/measure/Tool.h"
#include "plugins/measure/Workspace.h"

#include "plugin_framework/PluginBase.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class IMenuButton;
class IMenuListButton;
class IPropertyView;
class IPropertyViewPushParamater;
class IPropertyViewStringParameter;
class IPropertyViewDynListParameter;
class IPropertyViewListParameter;
class IPropertyViewRangeParameter;
class IPropertyViewParameter;

// The measurement plug-in: calibrated objects drawn with its tools on each device's live view, kept per device
// in a Measure::Workspace with undo and redo, drawn into the live view and into saved and recorded frames.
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
    bool claimsRightClick() const override { return activeTool && activeTool->kind() != 0; }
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
    std::shared_ptr<Measure::Tool> currentTool() const { return activeTool; }
    void setCurrentTool(std::shared_ptr<Measure::Tool> tool) { activeTool = std::move(tool); }
    const std::vector<std::shared_ptr<Measure::Tool>>& toolList() const { return tools; }
    void cancelDrawing();
    const std::vector<Measure::Point>& collectedPoints() const { return points; }
    void selectObject(const std::shared_ptr<Measure::Workspace>& workspace,
                      const std::shared_ptr<Measure::IMeasureObject>& object, bool add);
    void editAnnotationText(Measure::IMeasureObject* object);

    // Calibration.
    struct CalibrationState {
        std::shared_ptr<Measure::IMeasureObject> line;
        bool active = false;
        float length = 100.0f;
        std::shared_ptr<Measure::Workspace> workspace;

        void start(std::shared_ptr<Measure::Workspace> target, int width, int height);
        // False, nothing stored, when the line has no length: a calibration of 0 dots per unit would make every
        // measurand infinite.
        bool save(const std::shared_ptr<Measure::Configuration>& configuration);
        void cancel();
    };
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
    struct ToolButtonEntry {
        IMenuButton* button = nullptr;
        IMenuListButton* list = nullptr;
        std::shared_ptr<Measure::Tool> tool;
    };
    template <typename T> IMenuButton* CreateToolButton(const std::wstring& text, const std::wstring& icon);
    template <typename T> void addToolToCategory(IMenuListButton* list, const std::wstring& text);
    std::shared_ptr<Measure::Workspace> findWorkspace(const vyn::DeviceInfo& device);
    void dragSelection(const std::shared_ptr<Measure::Workspace>& workspace);
    void adoptObject(const std::shared_ptr<Measure::IMeasureObject>& object);
    void tell(const std::wstring& text);
    struct FileQuestion {
        bool save = false;
        std::wstring title;
        std::wstring caption;
        std::vector<std::pair<std::wstring, std::wstring>> filters;
        // The chosen folder becomes the remembered "lastDirectory".
        bool remember = true;
        // An unset (or root) remembered folder opens the Documents folder.
        bool documentsWhenUnset = false;
    };
    // The selected device's workspace once the user chose a file in the remembered folder; empty without one or
    // when cancelled (nothing remembered then).
    std::shared_ptr<Measure::Workspace> askFile(const FileQuestion& question, std::wstring& file);
    Measure::Point videoFormatSize(const vyn::DeviceInfo& device);

    std::mutex stateLock;
    vyn::DeviceInfo selectedDevice;
    std::shared_ptr<Measure::Workspace> keptWorkspace;
    bool keepWorkspaceFlag = false;
    std::vector<std::shared_ptr<Measure::Tool>> tools;
    std::vector<ToolButtonEntry> toolButtons;
    std::shared_ptr<Measure::Tool> activeTool;
    ILiveView* drawingView = nullptr;
    IMenuButton* microscopeButton = nullptr;
    IMenuButton* appearanceButton = nullptr;
    IMenuButton* saveButton = nullptr;
    IMenuButton* loadButton = nullptr;
    IMenuButton* exportCsvButton = nullptr;
    IMenuListButton* circleList = nullptr;
    IPropertyView* appearanceDialog = nullptr;
    IPropertyView* settingsDialog = nullptr;
    std::vector<std::shared_ptr<void>> dialogRows;
    // The appearance dock's rows, kept so that their handlers live as long as the dock.
    std::vector<std::shared_ptr<IPropertyViewParameter>> appearanceRows;
    std::shared_ptr<IPropertyViewDynListParameter> microscopeRow;
    std::shared_ptr<IPropertyViewDynListParameter> magnificationRow;
    std::shared_ptr<IPropertyViewListParameter> calibrationUnitRow;
    std::shared_ptr<IPropertyViewListParameter> unitRow;
    std::shared_ptr<IPropertyViewPushParamater> calibrationButton;
    std::shared_ptr<IPropertyViewStringParameter> lengthRow;
    std::shared_ptr<IPropertyViewStringParameter> dotsRow;
    std::shared_ptr<IPropertyViewRangeParameter> decimalsRow;
    bool updatingDialog = false;
    bool pressActive = false;
    std::vector<Measure::Point> points;
    Measure::Point pointerPosition{};
    Measure::Point pressPosition{};
    std::weak_ptr<Measure::IMeasureObject> grabbedObject;
    std::weak_ptr<Measure::IMeasureObject> vertexObject;
    std::weak_ptr<Measure::IMeasureObject> hoveredObject;
    // The object whose label the user drags, and where that label was when the button went down (view pixels).
    std::weak_ptr<Measure::IMeasureObject> labelDragged;
    Measure::Point labelDragStart{};
    bool objectMoved = false;
    struct RubberBand {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        bool active = false;
    } rubberBand;
    bool ctrlHeld = false;
    // Shift, set by the key handlers and read by the render pass: while it is held the edge-snap aid shows the
    // window edges are looked for in around the pointer (nothing detects edges, so there are none to draw).
    std::atomic<bool> shiftHeld{false};
    void drawSnapAid(orvix::Graphics& graphics, float zoom);
    bool undoKeyDown = false;
    bool redoKeyDown = false;
    int selectionHandlerId = 0;
    Measure::OverlayRenderer renderer;
};

} // namespace app
