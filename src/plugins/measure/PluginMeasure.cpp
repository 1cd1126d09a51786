#include "plugins/measure/PluginMeasure.h"

#include "plugins/measure/ObjectLayer.h"
#include "plugins/measure/Settings.h"
#include "plugins/measure/Units.h"

#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/NumberUtil.h"
#include "helper/TextUtil.h"
#include "liveview/ILiveViewMapping.h"
#include "orvix/Graphics.h"
#include "orvix_gui/input_manager.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuItem.h"
#include "view_interfaces/IMenuListButton.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>

using nlohmann::json;

namespace app {
namespace {

constexpr int kBackspace = 14;
constexpr int kDelete = 111;
// Up to this many objects a live-view frame draws them itself, as long as they fit in what a frame may draw; more go
// through the workspace's object layer, drawn away from the GUI thread. Frames saved or recorded draw up to as many
// themselves, and more through a picture of the frame's size drawn once for the frames that follow.
constexpr std::size_t kDirectMostObjects = 4096;
// How many objects a frame of the layer looks at in turn for a change that comes by none of the ways it looks at
// every frame.
constexpr std::size_t kSweepPerFrame = 1024;
// While the objects keep changing (a vertex is dragged), the scene is built again at most this often; while the view
// keeps changing (a zoom animates), once it stands still for a frame, or this long after the last. The frames between
// show the last picture moved with the view.
constexpr std::int64_t kRebuildIntervalMs = 120;
constexpr std::int64_t kMovingViewRebuildMs = 500;
// How long a frame goes on with a scene of many objects before it leaves the rest to the next frame.
constexpr std::chrono::milliseconds kSceneSliceDuration{20};

std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

} // namespace

PluginMeasure::PluginMeasure(Plugin::PluginContext* context) : PluginBase(context, "measure")
{
    const auto active = [this] { return activeWorkspace(); };
    const auto tellUser = [this](const std::wstring& text) { tell(text); };
    const auto showMessage = [this](const std::wstring& title, const std::wstring& text) {
        if (this->context) {
            this->context->showMessage(title, text);
        }
    };
    const auto status = [this](const std::wstring& text) {
        if (this->context) {
            this->context->showStatusMessage(text);
        }
    };
    files = std::make_unique<Measure::FileCommands>(
        context, Measure::FileCommands::Hooks{active, tellUser, showMessage, status});
    microscopeDock = std::make_unique<Measure::MicroscopeDock>(
        context, calibration,
        Measure::MicroscopeDock::Hooks{active, tellUser, [this] { loadSettingsDialog(); },
                                       [this] { saveSettingsDialog(); },
                                       [this] { selectToolType(Measure::SelectType); }});
    ribbon = std::make_unique<Measure::ToolRibbon>(
        context, Measure::ToolRibbon::Hooks{[this] { createSettingsDialog(); }, [this] { createAppearanceDialog(); },
                                            [this] { saveObjectsDialog(); }, [this] { loadObjectsDialog(); },
                                            [this] { exportCsvDialog(); },
                                            [this](IViewBase* sender) {
                                                std::lock_guard lock(stateLock);
                                                selectTool(ribbon->toolOfButton(sender));
                                            },
                                            [this](std::shared_ptr<Measure::Tool> tool) {
                                                std::lock_guard lock(stateLock);
                                                selectTool(tool);
                                            }});
    pointer = std::make_unique<Measure::PointerInput>(
        ribbon->currentTool(), calibration,
        Measure::PointerInput::Hooks{active,
                                     [this](const std::shared_ptr<Measure::Workspace>& workspace,
                                            const std::shared_ptr<Measure::IMeasureObject>& object,
                                            bool add) { selectObject(workspace, object, add); },
                                     [this] { selectToolType(Measure::SelectType); }, &PluginMeasure::repaint});
    appearanceDock = std::make_unique<Measure::AppearanceDock>(
        context, Measure::AppearanceDock::Hooks{active, [this] { return allWorkspaces(); }});
    selectionHandlerId = Measure::Workspace::addSelectionHandler(
        [this](IViewBase*, std::shared_ptr<Measure::IMeasureObject>) { updateSelectedObjectUI(); });
}

PluginMeasure::~PluginMeasure()
{
    // The handler list outlives every plug-in; a handler left behind would call a destroyed plug-in.
    Measure::Workspace::removeSelectionHandler(selectionHandlerId);
    calibration.cancel();
    // A load's news go to this plug-in's queue, and a workspace's access calls it: none may outlive it, whoever
    // holds the workspace (the unload has let go of the plug-in's own).
    for (const auto& bound : boundWorkspaces) {
        if (const auto workspace = bound.lock()) {
            workspace->stopLoad();
            workspace->access = {};
            workspace->objectAdopted = nullptr;
        }
    }
    std::lock_guard lock(workspaceMutex);
    // A layer's news go to this plug-in's queue too: no layer may outlive it, whoever holds its workspace.
    for (auto& [key, workspace] : workspaces) {
        if (auto* measure = dynamic_cast<Measure::Workspace*>(workspace.get())) {
            measure->layer.reset();
        }
    }
    workspaces.clear();
}

helper::ParameterContainer& PluginMeasure::lastDirectorySettings()
{
    return Measure::PluginSettings::instance();
}

// ---------------------------------------------------------------------------------------------------------------
// Workspaces.

Measure::Point PluginMeasure::videoFormatSize(const vyn::DeviceInfo& device)
{
    const auto open = context ? context->openController(device) : nullptr;
    if (!open) {
        return {0, 0};
    }
    const VideoFormat format = open->videoformat();
    return {static_cast<float>(format.width), static_cast<float>(format.height)};
}

std::shared_ptr<Measure::Workspace> PluginMeasure::workspaceFor(const vyn::DeviceInfo& device)
{
    auto workspace = getWorkspace<Measure::Workspace>(device);
    if (workspace && !workspace->objectAdopted) {
        workspace->access.liveViewController = [this](const vyn::DeviceInfo& d) {
            return context ? context->viewMapping(d) : nullptr;
        };
        workspace->access.videoFormatSize = [this](const vyn::DeviceInfo& d) { return videoFormatSize(d); };
        workspace->access.onGuiThread = [this](std::function<void()> work) { beginInvoke(std::move(work)); };
        workspace->objectAdopted = [this](const std::shared_ptr<Measure::IMeasureObject>& object) {
            adoptObject(object);
        };
        std::erase_if(boundWorkspaces, [](const auto& bound) { return bound.expired(); });
        boundWorkspaces.push_back(workspace);
    }
    return workspace;
}

std::shared_ptr<Measure::Workspace> PluginMeasure::findWorkspace(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(workspaceMutex);
    const auto it = workspaces.find(Plugin::deviceKey(device));
    return it == workspaces.end() ? nullptr : std::dynamic_pointer_cast<Measure::Workspace>(it->second);
}

std::shared_ptr<Measure::Workspace> PluginMeasure::activeWorkspace()
{
    const auto device = context ? context->selectedDevice() : nullptr;
    if (!device) {
        return nullptr;
    }
    return workspaceFor(device->deviceInfo());
}

std::vector<std::shared_ptr<Measure::Workspace>> PluginMeasure::allWorkspaces()
{
    std::vector<std::shared_ptr<Measure::Workspace>> result;
    std::lock_guard lock(workspaceMutex);
    for (const auto& [key, workspace] : workspaces) {
        if (auto measure = std::dynamic_pointer_cast<Measure::Workspace>(workspace)) {
            result.push_back(std::move(measure));
        }
    }
    return result;
}

void PluginMeasure::adoptObject(const std::shared_ptr<Measure::IMeasureObject>& object)
{
    auto* measure = dynamic_cast<Measure::MeasureObject*>(object.get());
    if (!measure) {
        return;
    }
    const int id = object->id();
    measure->labelEventHandlers.push_back([this, id](IViewBase*, Measure::IMeasureObject* clicked) {
        if (!clicked) {
            return;
        }
        beginInvoke([this, id] {
            if (!ribbon->currentTool() || ribbon->currentTool()->kind() != Measure::EraserType) {
                return;
            }
            if (auto workspace = activeWorkspace()) {
                for (const auto& candidate : workspace->objectList()) {
                    if (candidate->id() == id) {
                        workspace->removeObject(candidate);
                        break;
                    }
                }
            }
        });
    });
    std::weak_ptr<Measure::IMeasureObject> weak = object;
    measure->labelMouseHandlers.push_back([this, weak](IViewBase*, Measure::IMeasureObject*) {
        beginInvoke([this, weak] {
            const auto target = weak.lock();
            if (!target || !ribbon->currentTool() || ribbon->currentTool()->kind() != Measure::SelectType) {
                return;
            }
            for (const auto& workspace : allWorkspaces()) {
                for (const auto& candidate : workspace->objectList()) {
                    if (candidate == target) {
                        selectObject(workspace, candidate, false);
                    }
                }
            }
        });
    });
    if (object->type() == Measure::AnnotationType) {
        measure->editHandlers.push_back([this, weak](IViewBase*, Measure::IMeasureObject*) {
            beginInvoke([this, weak] {
                if (const auto target = weak.lock()) {
                    editAnnotationText(target.get());
                }
            });
        });
    }
}

void PluginMeasure::selectObject(const std::shared_ptr<Measure::Workspace>& workspace,
                                 const std::shared_ptr<Measure::IMeasureObject>& object, bool add)
{
    if (workspace) {
        workspace->selectObject(object, add);
    }
}

void PluginMeasure::editAnnotationText(Measure::IMeasureObject* object)
{
    auto* annotation = dynamic_cast<Measure::AnnotationObject*>(object);
    if (!annotation) {
        return;
    }
    std::wstring text = annotation->getUserText();
    if (!context || !context->askText(L"Annotation Text", L"Enter the Annotation text:", text)) {
        return;
    }
    // The limit the objects file holds texts to: a longer one could be saved but never loaded again.
    if (helper::toUtf8(text).size() > Measure::maxAnnotationTextBytes) {
        context->showMessage(L"Annotation Text",
                             L"The annotation text was not changed: " + helper::toWide(Measure::annotationTextTooLong()) +
                                 L".");
        return;
    }
    annotation->setUserText(text);
    if (auto workspace = activeWorkspace()) {
        workspace->pushHistory();
    }
}

void PluginMeasure::repaint(const std::shared_ptr<Measure::Workspace>& workspace)
{
    if (const auto controller = workspace ? workspace->liveViewController() : nullptr) {
        controller->requestRepaint();
    }
}

void PluginMeasure::requestUpdate(Plugin::IWorkspace* workspace)
{
    updateUI();
    if (auto* measure = dynamic_cast<Measure::Workspace*>(workspace)) {
        if (const auto controller = measure->liveViewController()) {
            controller->requestRepaint();
        }
    }
}

void PluginMeasure::tell(const std::wstring& text)
{
    // Plug-ins have no message box of their own; the live view's toast reaches the user where they look.
    const auto device = context ? context->selectedDevice() : nullptr;
    if (const auto controller = device ? context->viewMapping(device->deviceInfo()) : nullptr) {
        controller->addToastMessage(text);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Load, unload and state.

std::wstring PluginMeasure::userDataFile(const wchar_t* name) const
{
    return (std::filesystem::path(context->userDataFolder()) / name).wstring();
}

void PluginMeasure::onLoad()
{
    auto& settings = lastDirectorySettings();
    try {
        helper::loadParametersFile(settings, userDataFile(L"measure-settings.json"));
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::onLoad failed: {}", e.what());
    }
    loadAppearance(Measure::Settings::instance());
    if (settings.getString(L"lastDirectory").empty()) {
        settings.setString(L"lastDirectory", helper::knownFolderPath(helper::FolderDocuments));
    }
    initializeUI();
}

void PluginMeasure::onUnload()
{
    try {
        helper::saveParametersFile(lastDirectorySettings(), userDataFile(L"measure-settings.json"));
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::onUnload failed: {}", e.what());
    }
    saveAppearance(Measure::Settings::instance());
    calibration.cancel();
    std::map<std::string, std::shared_ptr<Plugin::IWorkspace>> dropped;
    {
        std::lock_guard lock(workspaceMutex);
        dropped.swap(workspaces);
    }
    dropped.clear(); // outside the lock: each workspace writes its file as it goes
    keptWorkspace.reset();
}

void PluginMeasure::loadAppearance(helper::ParameterContainer& store)
{
    try {
        helper::loadParametersFile(store, userDataFile(L"measure-appearance.json"));
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::loadAppearance failed: {}", e.what());
    }
}

void PluginMeasure::saveAppearance(helper::ParameterContainer& store)
{
    try {
        helper::writeDocumentFile(userDataFile(L"measure-appearance.json"), store.toJson());
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-appearance. what(): {}", e.what());
    }
}

std::string PluginMeasure::serialize_global()
{
    json state = json::object();
    state["settings"] = json::parse(lastDirectorySettings().toJson());
    state["appearance"] = json::parse(Measure::Settings::instance().toJson());
    return state.dump();
}

void PluginMeasure::deserialize_global(std::string text)
{
    try {
        const json state = json::parse(text);
        if (!state.is_object()) {
            return;
        }
        if (state.contains("settings")) {
            lastDirectorySettings().fromJson(state["settings"].dump());
        }
        if (state.contains("appearance")) {
            Measure::Settings::instance().fromJson(state["appearance"].dump());
        }
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::deserialize_global failed: {0}", e.what());
    }
}

std::string PluginMeasure::serialize(const vyn::DeviceInfo& device)
{
    return workspaceFor(device)->writeMicroscopes();
}

void PluginMeasure::deserialize(const vyn::DeviceInfo& device, std::string text)
{
    try {
        removeWorkspace(device);
        workspaceFor(device)->readMicroscopes(text);
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::deserialize failed: {0}", e.what());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Ribbon.

void PluginMeasure::initializeUI()
{
    ribbon->build();

    auto titleButton = [&](const char* text, const wchar_t* icon, const char* tooltip,
                           void (Measure::Workspace::*step)()) {
        IMenuButton* b = context ? context->addTitleBarButton(tr(text), icon) : nullptr;
        if (b) {
            b->setToolTip(tr(tooltip));
            b->onClicked.push_back([this, step](IViewBase*) {
                if (auto workspace = activeWorkspace()) {
                    ((*workspace).*step)();
                }
            });
        }
        return b;
    };
    redoButton = titleButton("Measure/Redo", L"redo.png", "Tooltip/MeasureRedo", &Measure::Workspace::redo);
    undoButton = titleButton("Measure/Undo", L"undo.png", "Tooltip/MeasureUndo", &Measure::Workspace::undo);
}

void PluginMeasure::updateUI()
{
    const bool device = context && context->selectedDevice();
    const auto workspace = device ? activeWorkspace() : nullptr;
    const bool canUndo = workspace && workspace->canUndo();
    const bool canRedo = workspace && workspace->canRedo();
    const bool hasObjects = workspace && workspace->objectCount() > 0;
    ribbon->update(device, hasObjects);
    if (undoButton) {
        undoButton->setEnabled(device && canUndo);
    }
    if (redoButton) {
        redoButton->setEnabled(device && canRedo);
    }
}

void PluginMeasure::selectTool(std::shared_ptr<Measure::Tool> tool)
{
    ribbon->check(tool);
    if (tool && tool->kind() != Measure::SelectType) {
        stopCalibration();
    }
    pointer->dropPoints();
}

void PluginMeasure::selectToolType(int type)
{
    ribbon->selectType(type);
}

void PluginMeasure::cancelDrawing()
{
    pointer->cancelDrawing();
}

// ---------------------------------------------------------------------------------------------------------------
// Pointer and keys.

void PluginMeasure::mouseEnter(ILiveView* view, orvix::MouseState)
{
    if (view) {
        workspaceFor(view->deviceInfo)->pointerInside = true;
    }
}

void PluginMeasure::mouseLeave(ILiveView* view, orvix::MouseState)
{
    if (view) {
        workspaceFor(view->deviceInfo)->pointerInside = false;
    }
}

void PluginMeasure::mouseDown(ILiveView* view, orvix::MouseState state)
{
    pointer->mouseDown(view, state);
}

void PluginMeasure::mouseMove(ILiveView* view, orvix::MouseState state)
{
    pointer->mouseMove(view, state);
}

void PluginMeasure::mouseUp(ILiveView* view, orvix::MouseState state)
{
    pointer->mouseUp(view, state);
}

void PluginMeasure::mouseClick(ILiveView* view, orvix::MouseState state)
{
    pointer->mouseClick(view, state);
}

void PluginMeasure::mouseDoubleClick(ILiveView* view, orvix::MouseState state)
{
    pointer->mouseDoubleClick(view, state);
}

void PluginMeasure::keyHit(ILiveView* view)
{
    if (!view || (context && !context->isLiveViewFocused())) {
        return;
    }
    std::shared_ptr<orvix::input_manager> input;
    try {
        input = view->inputManager();
    } catch (const std::exception&) {
        return;
    }
    if (!input || (input->key_hits(kBackspace) == 0 && input->key_hits(kDelete) == 0) || !activeWorkspace()) {
        return;
    }
    beginInvoke([this] {
        if (auto workspace = activeWorkspace()) {
            workspace->removeSelected();
            selectObject(workspace, nullptr, false);
        }
    });
}

void PluginMeasure::keyDown(ILiveView* view)
{
    pointer->keyDown(view);
}

void PluginMeasure::keyUp(ILiveView* view)
{
    pointer->keyUp(view);
}

// ---------------------------------------------------------------------------------------------------------------
// Devices and views.

void PluginMeasure::deviceOpened(const vyn::DeviceInfo& device)
{
    // The camera's microscopes are read while it opens, not at its first frame or view change: whatever is
    // kept of a damaged file is then told with the rest of the start.
    std::lock_guard lock(stateLock);
    try {
        workspaceFor(device);
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::deviceOpened failed: {}", e.what());
    }
}

void PluginMeasure::deviceClosed(const vyn::DeviceInfo& device)
{
    std::shared_ptr<Plugin::IWorkspace> dropped;
    {
        std::lock_guard lock(stateLock);
        if (calibration.workspace &&
            Plugin::deviceKey(calibration.workspace->getDevice()) == Plugin::deviceKey(device)) {
            calibration.cancel();
        }
        if (keepWorkspaceFlag) {
            keptWorkspace = findWorkspace(device);
            if (keptWorkspace) {
                keptWorkspace->storeRelativePoints(keptWorkspace->displayedSize(), false);
            }
        }
        dropped = findWorkspace(device);
        removeWorkspace(device);
    }
    dropped.reset(); // writes the device's microscope file, outside the lock
}

void PluginMeasure::rebindWorkspace(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(stateLock);
    if (keptWorkspace) {
        setWorkspace(device, keptWorkspace);
    }
    if (keepWorkspaceFlag) {
        keepWorkspaceFlag = false;
        if (keptWorkspace) {
            keptWorkspace->setImageSize(videoFormatSize(device));
        }
        keptWorkspace.reset();
    }
    cancelDrawing();
}

void PluginMeasure::deviceSelected(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(stateLock);
    selectedDevice = device;
    cancelDrawing();
    updateSettingsDialog();
}

void PluginMeasure::videoFormatChanged(const vyn::DeviceInfo& device)
{
    // The device controller's notification thread: the objects are the GUI thread's.
    beginInvoke([this, device] {
        if (auto workspace = findWorkspace(device)) {
            workspace->setImageSize(videoFormatSize(device));
        }
    });
}

void PluginMeasure::viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float,
                                         float rotation)
{
    workspaceFor(device)->applyViewTransform(horizontalFlip, verticalFlip, rotation);
}

// ---------------------------------------------------------------------------------------------------------------
// Rendering.

void PluginMeasure::render(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics)
{
    if (!view) {
        renderIntoFrame(device, graphics);
        return;
    }
    std::lock_guard lock(stateLock);
    const auto workspace = workspaceFor(device);
    if (!workspace->liveViewController()) {
        return;
    }
    workspace->setPixelRatio(view->pixelRatio());
    const bool calibrating = calibration.active && calibration.workspace == workspace;
    Measure::OverlayRenderer::Target target;
    target.map = [mapping = workspace->liveViewController()](Measure::Point p) {
        return mapping ? mapping->imageToView(p) : Measure::Point{0, 0};
    };
    target.size = view->size();
    target.zoom = workspace->imageToView({1, 0}).x - workspace->imageToView({0, 0}).x;
    target.pixelRatio = view->pixelRatio();
    if (!workspace->layerState) {
        workspace->layerState = std::make_unique<Measure::LayerState>();
    }
    Measure::LayerState& state = *workspace->layerState;
    const std::size_t count = workspace->objectCount();
    // Many objects, or a few that take more than a frame may draw (polygons of many points), go through the layer.
    const bool layered = !calibrating && (count > kDirectMostObjects || (state.layered && count == state.countWhenDirect));
    if (layered) {
        renderLayered(*view, workspace, graphics, target);
    } else {
        const int fontPixels = static_cast<int>(Measure::Settings::instance().getInt(L"FontSize") * view->pixelRatio());
        workspace->layoutLabels(
            [&](const std::wstring& text) { return Measure::OverlayRenderer::labelSize(graphics, text, fontPixels); },
            fontPixels);
        const Measure::Scene& scene = workspace->buildScene(calibrating);
        const std::size_t leftOut = renderer.draw(graphics, scene, target);
        workspace->publishScene();
        // This frame drew every object itself, the dropped ones too.
        workspace->pictureShown(scene.serial);
        state = Measure::LayerState{};
        if (leftOut > 0 && !calibrating) {
            // This frame lacks objects that show: from the next one on, the layer draws them all.
            state.layered = true;
            state.countWhenDirect = count;
            repaint(workspace);
        }
    }

    if (Plugin::deviceKey(device) != Plugin::deviceKey(selectedDevice) || calibrating) {
        return;
    }
    pointer->drawAids(graphics, *workspace, target.zoom);
}

void PluginMeasure::renderLayered(ILiveView& view, const std::shared_ptr<Measure::Workspace>& workspace,
                                  orvix::Graphics& graphics, const Measure::OverlayRenderer::Target& target)
{
    Measure::LayerState& state = *workspace->layerState;
    state.layered = true;
    // The view's map as a zoom and a shift, from two points.
    Measure::LayerView now;
    {
        constexpr float k = 1024.0f;
        const Measure::Point o = target.map({0, 0}), far = target.map({k, k});
        now = {o.x, o.y, (double(far.x) - o.x) / k, (double(far.y) - o.y) / k, target.size, target.pixelRatio};
    }
    const std::int64_t nowMs = TimeoutController::nowMs();
    const bool viewChanged = !state.builtView || !(*state.builtView == now);
    struct KeepView {
        Measure::LayerState& state;
        const Measure::LayerView& now;
        ~KeepView() { state.lastView = now; }
    } keepView{state, now};
    const int fontPixels = static_cast<int>(Measure::Settings::instance().getInt(L"FontSize") * view.pixelRatio());
    const auto measureLabel = [&](const std::wstring& text) {
        return Measure::OverlayRenderer::labelSize(graphics, text, fontPixels);
    };
    if (!workspace->layerSceneUnderWay()) {
        const bool outdated = workspace->sceneOutdated(kSweepPerFrame);
        if (viewChanged || outdated) {
            const bool still = state.lastView && *state.lastView == now;
            const bool rebuild = !state.builtView || (still && nowMs - state.builtMs >= kRebuildIntervalMs) ||
                                 nowMs - state.builtMs >= kMovingViewRebuildMs;
            // The picture under way is for a view that is gone, or of objects that changed: the layer lets go of
            // its scene, which the next scene may then move the labels of, and the view waits for the next one.
            if (workspace->layer && (viewChanged || rebuild)) {
                workspace->layer->cancel();
            }
            if (rebuild) {
                // The same objects in another view of the same pixel ratio: only their labels move.
                const bool labelsMayMove =
                    !outdated && state.builtView && state.builtView->pixelRatio == now.pixelRatio;
                workspace->beginLayerScene(labelsMayMove);
                state.buildingView = now;
                state.builtMs = nowMs;
            } else {
                // Back soon, to build it for what the view shows then.
                repaint(workspace);
            }
        }
    }
    if (workspace->layerSceneUnderWay()) {
        // A part of the scene a frame: the window answers between them, the last picture shown meanwhile.
        if (workspace->continueLayerScene(measureLabel, fontPixels,
                                          std::chrono::steady_clock::now() + kSceneSliceDuration)) {
            state.builtView = state.buildingView;
        } else {
            repaint(workspace);
        }
    }
    const auto scene = workspace->sharedScene();
    if (!workspace->layer) {
        workspace->layer = std::make_unique<Measure::ObjectLayer>([this, weak = std::weak_ptr(workspace)] {
            beginInvoke([weak] {
                if (const auto w = weak.lock()) {
                    repaint(w);
                }
            });
        });
    }
    const bool building = workspace->layerSceneUnderWay();
    if (scene && !building && state.builtView) {
        workspace->layer->request(scene, scene->serial, *state.builtView);
    }

    // The last complete picture, moved and scaled from the view it was drawn for to this one.
    const auto picture = workspace->layer->latest();
    if (picture && (picture != state.shown || state.textureGraphics != graphics.serial())) {
        const QImage& pixels = picture->pixels;
        if (!state.texture || state.textureGraphics != graphics.serial() ||
            state.texture->size() != orvix::Vec2<int>{pixels.width(), pixels.height()}) {
            state.texture = graphics.createImage(pixels.width(), pixels.height(), orvix::RGB32, orvix::TX_TEXTURE);
        }
        state.texture->upload(pixels.constBits(), pixels.width(), pixels.height(),
                              static_cast<int>(pixels.bytesPerLine()), orvix::RGB32, 0);
        state.texture->setOffset(0, 0);
        state.shown = picture;
        state.textureGraphics = graphics.serial();
    }
    if (state.shown) {
        workspace->pictureShown(state.shown->scene);
    }
    if (state.shown && state.texture && scene && scene->settings.showOverlay) {
        const Measure::LayerView& was = state.shown->view;
        const double scaleX = now.sx / was.sx, scaleY = now.sy / was.sy;
        if (std::isfinite(scaleX) && std::isfinite(scaleY) && scaleX > 0 && scaleY > 0) {
            graphics.setBlendMode(orvix::BLEND_ALPHA);
            graphics.setColorARGB(0xFFFFFFFF);
            graphics.setAlpha(1.0f);
            graphics.setFilterMode(scaleX == 1 && scaleY == 1 ? orvix::FILTER_NEAREST : orvix::FILTER_LINEAR);
            graphics.drawImageRotated(state.texture.get(), static_cast<float>(now.ox - was.ox * scaleX),
                                      static_cast<float>(now.oy - was.oy * scaleY), static_cast<float>(scaleX),
                                      static_cast<float>(scaleY), 0.0f);
        }
    }
    // The objects being dragged, and the one under the pointer, over the picture as they stand: neither a drag nor
    // the pointer's moves change a picture of the layer.
    if (scene && scene->settings.showOverlay) {
        Measure::Scene& over = state.hoverScene;
        workspace->frameDrawings(over.objects, measureLabel, fontPixels);
        if (!over.objects.empty()) {
            over.settings = scene->settings;
            Measure::OverlayRenderer::drawObjects(graphics, over, target);
        }
    }
    if (scene || building) {
        // Hidden objects (the overlay or the objects switched off) have nothing to wait for.
        const bool shows = building
                               ? workspace->objectCount() > 0 && Measure::Settings::instance().getBool(L"ShowOverlay")
                               : !scene->objects.empty() && scene->settings.showOverlay;
        const bool complete = !shows || (!building && workspace->layer->complete() && state.shown &&
                                         state.shown->scene == scene->serial && state.shown->view == now);
        if (shows && complete && state.told != state.shown) {
            // Once for each picture that is the view's when it comes: one that the view left on its way is not.
            state.told = state.shown;
            const auto& c = state.shown->counts;
            spdlog::info("Drew {} measure objects for the view at {:.1f}% in {:.0f} ms: {} of them in the view, {} "
                         "showing, {} left out",
                         c.objects, now.sx * 100, state.shown->drawMs, c.inView, c.drawn, c.leftOut);
        }
        if (!complete) {
            // As long as the picture is not the view's, the view says so.
            Measure::OverlayRenderer::drawLabel(
                graphics,
                fmt::format(L"Drawing the {} measure objects for this view{}",
                            building ? workspace->objectCount() : scene->objects.size(),
                            state.shown ? L"; until then the last drawing is shown." : L"..."),
                {8, 8}, static_cast<int>(14 * target.pixelRatio), 0xFFFFFFFF, 0xFF2D2D30, 0xFF007ACC);
        }
        Measure::OverlayRenderer::drawDecorations(graphics, scene ? *scene : workspace->sceneWithoutObjects(), target);
    }
}

void PluginMeasure::renderIntoFrame(const vyn::DeviceInfo& device, orvix::Graphics& graphics)
{
    // A saved or recorded frame, on the thread that makes it: only the scene the GUI thread published. The thread
    // never holds the workspace itself: were it the last to, the workspace (its layer's thread, its microscope file,
    // its objects) would end on the frame thread.
    std::shared_ptr<const Measure::Scene> scene;
    std::shared_ptr<Measure::FramePictures> pictures;
    {
        std::lock_guard lock(workspaceMutex);
        const auto it = workspaces.find(Plugin::deviceKey(device));
        if (auto* workspace = it == workspaces.end() ? nullptr : dynamic_cast<Measure::Workspace*>(it->second.get())) {
            scene = workspace->sharedScene();
            pictures = workspace->framePictures;
        }
    }
    if (!scene) {
        return;
    }
    Measure::OverlayRenderer::Target target;
    target.map = [](Measure::Point p) { return p; };
    target.size = {static_cast<float>(graphics.width()), static_cast<float>(graphics.height())};
    target.mostCost = Measure::OverlayRenderer::noBound;
    if (scene->objects.size() <= kDirectMostObjects) {
        renderer.draw(graphics, *scene, target);
        return;
    }
    if (scene->calibrationOnly || scene->settings.showOverlay) {
        const auto picture = pictures->of(scene, graphics.width(), graphics.height());
        if (const auto image = pictures->imageOf(picture, graphics)) {
            graphics.setBlendMode(orvix::BLEND_ALPHA);
            graphics.setColorARGB(0xFFFFFFFF);
            graphics.setAlpha(1.0f);
            graphics.drawImage(image.get(), 0, 0);
        }
    }
    Measure::OverlayRenderer::drawDecorations(graphics, *scene, target);
}

// ---------------------------------------------------------------------------------------------------------------
// Calibration, file commands and docks: the types that hold them.

bool PluginMeasure::containsCalibrationObject(std::vector<std::shared_ptr<Measure::IMeasureObject>> objects)
{
    return Measure::Calibration::containsCalibrationObject(objects);
}

void PluginMeasure::stopCalibration()
{
    microscopeDock->stopCalibration();
}

void PluginMeasure::saveObjectsDialog()
{
    files->saveObjects();
}

void PluginMeasure::loadObjectsDialog()
{
    files->loadObjects();
}

void PluginMeasure::exportCsvDialog()
{
    files->exportCsv();
}

void PluginMeasure::loadSettingsDialog()
{
    if (files->loadSettings()) {
        updateSettingsDialog();
    }
}

void PluginMeasure::saveSettingsDialog()
{
    if (files->saveSettings()) {
        updateSettingsDialog();
    }
}

void PluginMeasure::createSettingsDialog()
{
    microscopeDock->show();
}

void PluginMeasure::updateSettingsDialog()
{
    microscopeDock->update();
}

void PluginMeasure::createAppearanceDialog()
{
    appearanceDock->show();
}

void PluginMeasure::updateSelectedObjectUI()
{
    appearanceDock->updateSelectedObject();
}

} // namespace app
