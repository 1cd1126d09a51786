#include "plugins/measure/PluginMeasure.h"

#include "plugins/measure/Settings.h"
#include "plugins/measure/Units.h"

#include "application/ApplicationInfo.h"
#include "application/IApplicationContext.h"
#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/NumberUtil.h"
#include "helper/TextUtil.h"
#include "liveview/ILiveViewMapping.h"
#include "orvix/Graphics.h"
#include "orvix_gui/input_manager.h"
#include "plugin_framework/IDeviceController.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuItem.h"
#include "view_interfaces/IMenuListButton.h"
#include "view_interfaces/IPropertyView.h"
#include "view_interfaces/IPropertyViewAbsParameter.h"
#include "view_interfaces/IPropertyViewColorParameter.h"
#include "view_interfaces/IPropertyViewDynListParameter.h"
#include "view_interfaces/IPropertyViewListParameter.h"
#include "view_interfaces/IPropertyViewPushParamater.h"
#include "view_interfaces/IPropertyViewRangeParameter.h"
#include "view_interfaces/IPropertyViewStringParameter.h"
#include "view_interfaces/IPropertyViewSwitchParamater.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

using nlohmann::json;

namespace app {
namespace {

constexpr int kBackspace = 14;
constexpr int kDelete = 111;

std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

std::wstring userDataFile(const wchar_t* name)
{
    return (std::filesystem::path(application::get_user_data_directory()) / name).wstring();
}

std::shared_ptr<application::IApplicationContext> applicationContext()
{
    try {
        return application::get_application_context();
    } catch (const std::exception&) {
        return nullptr; // a process without the Qt context: nobody to ask
    }
}

// A text the user typed as a number: the first comma may be a decimal comma. Only finite numbers count.
bool readNumber(std::wstring text, float& value)
{
    std::string utf8 = helper::toUtf8(text);
    if (const auto comma = utf8.find(','); comma != std::string::npos) {
        utf8[comma] = '.';
    }
    if (!helper::isFloat(utf8)) {
        return false;
    }
    try {
        std::size_t used = 0;
        const float parsed = std::stof(utf8, &used);
        if (!std::isfinite(parsed) || used != utf8.size()) {
            return false;
        }
        value = parsed;
        return true;
    } catch (const std::exception&) {
        return false; // outside the float range
    }
}

std::wstring dotsText(float dots)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(dots));
    return helper::toWide(text);
}

// Pointer and key handling changes what the view shows on most paths out: it asks for a paint on every one.
struct RepaintOnReturn {
    std::shared_ptr<Measure::Workspace> workspace;
    ~RepaintOnReturn() { PluginMeasure::repaint(workspace); }
};

} // namespace

PluginMeasure::PluginMeasure(Plugin::PluginContext* context) : PluginBase(context, "measure")
{
    selectionHandlerId = Measure::Workspace::addSelectionHandler(
        [this](IViewBase*, std::shared_ptr<Measure::IMeasureObject>) { updateSelectedObjectUI(); });
}

PluginMeasure::~PluginMeasure()
{
    // The handler list outlives every plug-in; a handler left behind would call a destroyed plug-in.
    Measure::Workspace::removeSelectionHandler(selectionHandlerId);
    calibration.cancel();
    std::lock_guard lock(workspaceMutex);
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
        workspace->objectAdopted = [this](const std::shared_ptr<Measure::IMeasureObject>& object) {
            adoptObject(object);
        };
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
            if (!activeTool || activeTool->kind() != Measure::EraserType) {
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
            if (!target || !activeTool || activeTool->kind() != Measure::SelectType) {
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
    if (helper::askQuestion(L"Annotation Text", L"Enter the Annotation text:", text)) {
        annotation->setUserText(text);
        if (auto workspace = activeWorkspace()) {
            workspace->pushHistory();
        }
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

template <typename T> IMenuButton* PluginMeasure::CreateToolButton(const std::wstring& text, const std::wstring& icon)
{
    IMenuButton* button = context ? context->addMenuButton(tr("Measure/Measure"), L"Tools", text) : nullptr;
    auto tool = std::make_shared<T>();
    tools.push_back(tool);
    toolButtons.push_back({button, nullptr, tool});
    if (button) {
        button->setIcon(icon);
        button->setCheckable(true);
        button->onClicked.push_back([this](IViewBase* sender) {
            std::lock_guard lock(stateLock);
            auto chosen = activeTool;
            for (const auto& entry : toolButtons) {
                if (entry.button && static_cast<IViewBase*>(entry.button) == sender) {
                    chosen = entry.tool;
                    break;
                }
            }
            selectTool(chosen);
        });
    }
    return button;
}

template <typename T> void PluginMeasure::addToolToCategory(IMenuListButton* list, const std::wstring& text)
{
    auto tool = std::make_shared<T>();
    tools.push_back(tool);
    toolButtons.push_back({nullptr, list, tool});
    if (!list) {
        return;
    }
    if (auto entry = list->addEntry(text)) {
        entry->onToggled.push_back([this, tool](IViewBase*, bool) {
            std::lock_guard lock(stateLock);
            selectTool(tool);
        });
    }
}

void PluginMeasure::initializeUI()
{
    const std::wstring tab = tr("Measure/Measure");
    auto button = [&](const wchar_t* group, const char* text, const wchar_t* icon, const char* tooltip,
                      std::function<void()> command) -> IMenuButton* {
        IMenuButton* b = context ? context->addMenuButton(tab, group, tr(text)) : nullptr;
        if (b) {
            b->setIcon(icon);
            b->setToolTip(tr(tooltip));
            b->onClicked.push_back([command](IViewBase*) { command(); });
        }
        return b;
    };
    microscopeButton = button(L"dialogs", "Measure/Microscope", L"microscope.png", "Tooltip/MeasureSettings",
                              [this] { createSettingsDialog(); });
    appearanceButton = button(L"dialogs", "Measure/Appearance", L"appearance.png", "Tooltip/MeasureMicroscope",
                              [this] { createAppearanceDialog(); });
    saveButton = button(L"test", "Measure/Save", L"save.png", "Tooltip/MeasureSave", [this] { saveObjectsDialog(); });
    loadButton = button(L"test", "Measure/Load", L"load.png", "Tooltip/MeasureLoad", [this] { loadObjectsDialog(); });
    exportCsvButton =
        button(L"test", "Measure/ExportCSV", L"csv.png", "Tooltip/MeasureExport", [this] { exportCsvDialog(); });

    auto tip = [](IMenuButton* b, const char* key) {
        if (b) {
            b->setToolTip(tr(key));
        }
    };
    tip(CreateToolButton<Measure::SelectTool>(tr("Measure/Select"), L"select.png"), "Tooltip/MeasureToolSelect");
    tip(CreateToolButton<Measure::LineTool>(tr("Measure/Line"), L"ruler1.png"), "Tooltip/MeasureToolLine");
    tip(CreateToolButton<Measure::MultilineTool>(tr("Measure/Multiline"), L"kruler.png"),
        "Tooltip/MeasureToolMultiline");
    tip(CreateToolButton<Measure::PolygonTool>(tr("Measure/Polygon"), L"polygon.png"), "Tooltip/MeasureToolPolygon");
    tip(CreateToolButton<Measure::RectangleTool>(tr("Measure/Rectangle"), L"rectangle.png"),
        "Tooltip/MeasureToolRectangle");
    circleList = context ? context->addMenuListButton(tab, L"Tools", tr("Measure/Circle")) : nullptr;
    if (circleList) {
        circleList->setIcon(L"circle.png");
        circleList->setMultiSelect(false);
    }
    addToolToCategory<Measure::CircleTool>(circleList, tr("Measure/Circle"));
    addToolToCategory<Measure::Circle2PointTool>(circleList, tr("Measure/Circle-2-Point"));
    addToolToCategory<Measure::Circle3PointTool>(circleList, tr("Measure/Circle-3-Point"));
    tip(CreateToolButton<Measure::AngleTool>(tr("Measure/Angle"), L"angle.png"), "Tooltip/MeasureToolAngle");
    tip(CreateToolButton<Measure::AnnotationTool>(L"Annotation", L"annotation.png"), "Tooltip/MeasureToolAnnotation");
    tip(CreateToolButton<Measure::EraserTool>(tr("Measure/Eraser"), L"eraser.png"), "Tooltip/MeasureToolEraser");
    selectToolType(Measure::SelectType);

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
    const bool hasObjects = workspace && !workspace->objectList().empty();
    for (IMenuButton* b : {microscopeButton, appearanceButton, loadButton}) {
        if (b) {
            b->setEnabled(device);
        }
    }
    for (const auto& entry : toolButtons) {
        if (entry.button) {
            entry.button->setEnabled(device);
        }
    }
    if (circleList) {
        circleList->setEnabled(device);
    }
    if (undoButton) {
        undoButton->setEnabled(device && canUndo);
    }
    if (redoButton) {
        redoButton->setEnabled(device && canRedo);
    }
    for (IMenuButton* b : {saveButton, exportCsvButton}) {
        if (b) {
            b->setEnabled(hasObjects);
        }
    }
}

void PluginMeasure::selectTool(std::shared_ptr<Measure::Tool> tool)
{
    activeTool = tool;
    std::vector<IMenuButtonBase*> checked;
    for (const auto& entry : toolButtons) {
        IMenuButtonBase* b = entry.button ? static_cast<IMenuButtonBase*>(entry.button) : entry.list;
        if (!b) {
            continue;
        }
        if (entry.tool == tool) {
            b->setChecked(true);
            checked.push_back(b);
        } else if (std::find(checked.begin(), checked.end(), b) == checked.end()) {
            b->setChecked(false);
        }
    }
    if (tool && tool->kind() != Measure::SelectType) {
        stopCalibration();
    }
    if (!points.empty()) {
        points.clear();
        hoveredObject.reset();
    }
}

void PluginMeasure::selectToolType(int type)
{
    for (const auto& entry : toolButtons) {
        IMenuButtonBase* b = entry.button ? static_cast<IMenuButtonBase*>(entry.button) : entry.list;
        const bool match = entry.tool->kind() == type;
        if (match) {
            activeTool = entry.tool;
        }
        if (b) {
            b->setChecked(match);
        }
    }
}

void PluginMeasure::cancelDrawing()
{
    if (points.empty()) {
        return;
    }
    points.clear();
    drawingView = nullptr;
    selectToolType(Measure::SelectType);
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
    const auto workspace = activeWorkspace();
    const RepaintOnReturn repaintOnReturn{workspace};
    if (!activeTool || !workspace || pressActive) {
        return;
    }
    pressActive = state.left == 0;
    pointerPosition = pressPosition = {static_cast<float>(state.x), static_cast<float>(state.y)};
    objectMoved = false;
    if (state.left == 0 && activeTool->kind() == Measure::SelectType) {
        drawingView = view;
        const auto vertex = workspace->hitTest(pressPosition, 0);
        vertexObject = vertex;
        // A label lies over its object: pressed, it is dragged alone. An annotation's text is the annotation,
        // which its own hit test finds.
        auto labelled = vertex ? nullptr : workspace->labelAt(pressPosition);
        if (labelled && labelled->type() == Measure::AnnotationType) {
            labelled.reset();
        }
        labelDragged = labelled;
        if (const auto* measure = dynamic_cast<Measure::MeasureObject*>(labelled.get())) {
            labelDragStart = measure->labelViewPosition;
        }
        const auto grabbed = labelled ? labelled : workspace->hitTest(pressPosition, 1);
        grabbedObject = labelled ? nullptr : grabbed;
        if (grabbed && !workspace->isSelected(grabbed)) {
            selectObject(workspace, grabbed, false);
        } else if (!grabbed) {
            selectObject(workspace, nullptr, false);
        }
    } else if (activeTool->kind() == Measure::EraserType) {
        if (const auto hit = workspace->hitTest(pointerPosition, 1)) {
            workspace->removeObject(hit);
        }
    }
}

void PluginMeasure::dragSelection(const std::shared_ptr<Measure::Workspace>& workspace)
{
    // While a calibration runs only its line may move, so the measurements stay where they were laid.
    const bool locked = calibration.active && !containsCalibrationObject(workspace->selectedObjects());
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
    const Measure::Point delta = workspace->viewToImage(pointerPosition) - workspace->viewToImage(pressPosition);
    if (!locked) {
        for (const auto& object : selection) {
            object->move(delta);
        }
    }
    pressPosition = pointerPosition;
    objectMoved = true;
}

void PluginMeasure::mouseMove(ILiveView* view, orvix::MouseState state)
{
    const auto workspace = activeWorkspace();
    const RepaintOnReturn repaintOnReturn{workspace};
    if (!workspace || !view || Plugin::deviceKey(view->deviceInfo) != Plugin::deviceKey(workspace->getDevice())) {
        return;
    }
    pointerPosition = {static_cast<float>(state.x), static_cast<float>(state.y)};
    if (!pressActive || !activeTool || state.left != 0) {
        if (activeTool && activeTool->kind() == Measure::EraserType) {
            workspace->hitTest(pointerPosition, 1);
        }
        return;
    }
    if (activeTool->kind() == Measure::SelectType) {
        if (const auto labelled = labelDragged.lock()) {
            if (auto* measure = dynamic_cast<Measure::MeasureObject*>(labelled.get())) {
                measure->dragLabel(labelDragStart + pointerPosition - pressPosition);
            }
        } else if (grabbedObject.lock() || vertexObject.lock()) {
            dragSelection(workspace);
        } else if (!calibration.active) {
            rubberBand = {static_cast<int>(pressPosition.x), static_cast<int>(pressPosition.y),
                          static_cast<int>(pointerPosition.x), static_cast<int>(pointerPosition.y), true};
        }
    } else if (activeTool->kind() == Measure::EraserType) {
        if (const auto hit = workspace->hitTest(pointerPosition, 1)) {
            workspace->removeObject(hit);
        }
    }
    activeTool->onDrag(state);
}

void PluginMeasure::mouseUp(ILiveView*, orvix::MouseState state)
{
    const auto workspace = activeWorkspace();
    const RepaintOnReturn repaintOnReturn{workspace};
    if (!workspace) {
        return;
    }
    if (activeTool && activeTool->kind() == Measure::SelectType && rubberBand.active) {
        const int x1 = std::min(rubberBand.x1, rubberBand.x2), x2 = std::max(rubberBand.x1, rubberBand.x2);
        const int y1 = std::min(rubberBand.y1, rubberBand.y2), y2 = std::max(rubberBand.y1, rubberBand.y2);
        std::vector<std::shared_ptr<Measure::IMeasureObject>> added;
        for (const auto& object : workspace->objectList()) {
            auto* vertex = dynamic_cast<Measure::VertexObject*>(object.get());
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
    grabbedObject.reset();
    vertexObject.reset();
    labelDragged.reset();
}

void PluginMeasure::mouseClick(ILiveView* view, orvix::MouseState state)
{
    const auto workspace = activeWorkspace();
    const RepaintOnReturn repaintOnReturn{workspace};
    if (!activeTool || !workspace) {
        return;
    }
    const int kind = activeTool->kind();
    if (state.button == 0) {
        if (kind == Measure::SelectType) {
            drawingView = view;
        } else if (kind != Measure::EraserType) {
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
    selectToolType(Measure::SelectType);
    selectObject(workspace, object, false);
}

void PluginMeasure::mouseDoubleClick(ILiveView* view, orvix::MouseState state)
{
    // A double click on an annotation asks for its text; the annotation's edit handlers queue the question.
    const auto workspace = activeWorkspace();
    if (!view || !workspace || state.button != 0 || !activeTool || activeTool->kind() != Measure::SelectType ||
        Plugin::deviceKey(view->deviceInfo) != Plugin::deviceKey(workspace->getDevice())) {
        return;
    }
    const auto hit = workspace->hitTest({static_cast<float>(state.x), static_cast<float>(state.y)}, 1);
    if (auto* annotation = dynamic_cast<Measure::AnnotationObject*>(hit.get())) {
        annotation->requestEdit();
    }
}

void PluginMeasure::keyHit(ILiveView* view)
{
    const auto app = applicationContext();
    if (!view || (app && !app->is_live_view_focused())) {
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
    const auto workspace = activeWorkspace();
    const RepaintOnReturn repaintOnReturn{workspace};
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

void PluginMeasure::keyUp(ILiveView* view)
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

// ---------------------------------------------------------------------------------------------------------------
// Devices and views.

void PluginMeasure::deviceOpened(const vyn::DeviceInfo&)
{
    std::lock_guard lock(stateLock);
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
        // A saved or recorded frame, on the thread that makes it: only the scene the GUI thread published.
        const auto workspace = findWorkspace(device);
        if (!workspace) {
            return;
        }
        Measure::OverlayRenderer::Target target;
        target.map = [](Measure::Point p) { return p; };
        target.size = {static_cast<float>(graphics.width()), static_cast<float>(graphics.height())};
        renderer.draw(graphics, workspace->scene(), target);
        return;
    }
    std::lock_guard lock(stateLock);
    const auto workspace = workspaceFor(device);
    if (!workspace->liveViewController()) {
        return;
    }
    workspace->setPixelRatio(view->pixelRatio());
    const int fontPixels = static_cast<int>(Measure::Settings::instance().getInt(L"FontSize") * view->pixelRatio());
    for (const auto& object : workspace->objectList()) {
        if (auto* measure = dynamic_cast<Measure::MeasureObject*>(object.get())) {
            measure->updateText();
            measure->labelSize = Measure::OverlayRenderer::labelSize(graphics, measure->text(), fontPixels);
            measure->updateLabelPosition();
        }
    }
    const bool calibrating = calibration.active && calibration.workspace == workspace;
    Measure::Scene scene = workspace->buildScene(calibrating);
    Measure::OverlayRenderer::Target target;
    target.map = [workspace](Measure::Point p) { return workspace->imageToView(p); };
    target.size = view->size();
    target.zoom = workspace->imageToView({1, 0}).x - workspace->imageToView({0, 0}).x;
    target.pixelRatio = view->pixelRatio();
    renderer.draw(graphics, scene, target);
    workspace->publishScene(std::move(scene));

    if (Plugin::deviceKey(device) != Plugin::deviceKey(selectedDevice) || calibrating) {
        return;
    }
    if (auto* preview = dynamic_cast<Measure::IRenderable*>(activeTool.get())) {
        auto collected = points;
        collected.push_back(workspace->viewToImage(pointerPosition));
        preview->render(workspace.get(), graphics, collected);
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
    if (activeTool && !rubberBand.active && workspace->pointerInside) {
        drawSnapAid(graphics, target.zoom);
    }
}

void PluginMeasure::drawSnapAid(orvix::Graphics& graphics, float zoom)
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

// ---------------------------------------------------------------------------------------------------------------
// Calibration.

void PluginMeasure::CalibrationState::start(std::shared_ptr<Measure::Workspace> target, int width, int height)
{
    if (active) {
        return;
    }
    if (!target) {
        spdlog::warn("Workspace is nullptr: calibration object not added.");
        return;
    }
    workspace = std::move(target);
    active = true;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    line = std::make_shared<Measure::CalibrationObject>(
        workspace.get(), std::vector<Measure::Point>{{0.1f * w, 0.5f * h}, {0.9f * w, 0.5f * h}});
    workspace->calibrationLine = line;
    workspace->addObject(line);
    workspace->selectObject(line, false);
}

bool PluginMeasure::CalibrationState::save(const std::shared_ptr<Measure::Configuration>& configuration)
{
    if (!active) {
        return false;
    }
    const float pixels = line ? dynamic_cast<Measure::ILengthMeasurand&>(*line).length() : 0.0f;
    if (!(pixels > 0.0f)) {
        return false;
    }
    const float units = length == 0.0f ? 1e-7f : length;
    if (configuration) {
        configuration->setDotsPerUnit(pixels / units);
    } else {
        spdlog::warn("Configuration is nullptr: DPI not saved.");
    }
    cancel();
    return true;
}

void PluginMeasure::CalibrationState::cancel()
{
    if (!active) {
        return;
    }
    if (workspace) {
        workspace->calibrationLine.reset();
        workspace->removeObject(line);
    } else {
        spdlog::warn("Workspace is nullptr: Calibration object not removed.");
    }
    line.reset();
    workspace.reset();
    active = false;
}

bool PluginMeasure::containsCalibrationObject(std::vector<std::shared_ptr<Measure::IMeasureObject>> objects)
{
    for (const auto& object : objects) {
        if (dynamic_cast<Measure::CalibrationObject*>(object.get())) {
            return true;
        }
    }
    return false;
}

void PluginMeasure::stopCalibration()
{
    calibration.cancel();
    if (calibrationButton) {
        calibrationButton->setText(L"Start");
        for (const auto& row : {std::static_pointer_cast<IPropertyViewParameter>(microscopeRow),
                                std::static_pointer_cast<IPropertyViewParameter>(magnificationRow),
                                std::static_pointer_cast<IPropertyViewParameter>(decimalsRow)}) {
            if (row) {
                row->setEnabled(true);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// File commands.

std::shared_ptr<Measure::Workspace> PluginMeasure::askFile(const FileQuestion& question, std::wstring& file)
{
    const auto workspace = activeWorkspace();
    const auto app = applicationContext();
    if (!workspace || !app) {
        return nullptr;
    }
    auto& settings = lastDirectorySettings();
    std::wstring folder = settings.getString(L"lastDirectory");
    if (question.documentsWhenUnset && (folder.empty() || folder == L"/")) {
        folder = helper::knownFolderPath(helper::FolderDocuments);
    }
    const auto& q = question;
    const bool chosen = q.save ? app->show_save_file_dialog(q.title, q.caption, q.filters, file, folder)
                               : app->show_open_file_dialog(q.title, q.caption, q.filters, file, folder);
    if (!chosen) {
        return nullptr;
    }
    if (q.remember) {
        settings.setString(L"lastDirectory", folder);
    }
    return workspace;
}

void PluginMeasure::saveObjectsDialog()
{
    std::wstring file;
    const std::wstring filterName = tr("Measure/TarvikObjectsFiles");
    const auto workspace =
        askFile({true, tr("Measure/SaveObjects") + L"...", filterName, {{filterName, L".tvko"}}, true, true}, file);
    if (!workspace) {
        return;
    }
    try {
        workspace->writeObjectsFile(file);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure objects. what(): {}", e.what());
        tell(L"The measure objects were not saved: " + helper::toWide(e.what()));
    }
}

void PluginMeasure::loadObjectsDialog()
{
    std::wstring file;
    // Loading objects leaves the remembered folder as it was.
    const auto workspace =
        askFile({false, L"Load Objects", L"Tarvik Objects Files ", {{L"Tarvik Objects Files", L".tvko"}}, false}, file);
    if (!workspace) {
        return;
    }
    const std::string error = workspace->readObjectsFile(helper::toUtf8(file));
    if (!error.empty() && context) {
        // A box rather than a toast: the user picked this file just now and must learn why nothing changed.
        context->showMessage(L"Load Objects", L"The measure objects were not loaded: " + helper::toWide(error) +
                                                  L"\nThe objects shown are unchanged.");
    }
}

void PluginMeasure::exportCsvDialog()
{
    std::wstring file;
    const auto workspace =
        askFile({true, tr("Measure/ExportCSV") + L"...", L"CSV Files", {{L"Text CSV", L".csv"}}}, file);
    if (workspace && !workspace->exportCsv(file)) {
        tell(L"The measurements were not exported: " + file);
    }
}

void PluginMeasure::loadSettingsDialog()
{
    std::wstring file;
    const auto workspace =
        askFile({false, L"Load Measure Settings...", L"JSON Files", {{L"JSON Files", L".json"}}}, file);
    if (!workspace) {
        return;
    }
    try {
        // A file that cannot be read whole leaves the microscopes as they are: they are saved over the camera's own
        // file when it closes.
        if (!workspace->readMicroscopes(helper::readStoredFile(file, helper::maxMicroscopeFileBytes), true)) {
            throw std::runtime_error("not a measure settings file");
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure settings from {}: {}", helper::toUtf8(file), e.what());
        tell(L"The measure settings were not loaded: " + file);
    }
    updateSettingsDialog();
}

void PluginMeasure::saveSettingsDialog()
{
    std::wstring file;
    const auto workspace =
        askFile({true, L"Save Measure Settings...", L"JSON Files", {{L"JSON Files", L".json"}}}, file);
    if (!workspace) {
        return;
    }
    try {
        helper::writeDocumentFile(file, workspace->writeMicroscopes());
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-configuration. what(): {}", e.what());
        tell(L"The measure settings were not saved: " + file);
    }
    updateSettingsDialog();
}

// ---------------------------------------------------------------------------------------------------------------
// Dialogs.

void PluginMeasure::createSettingsDialog()
{
    if (settingsDialog) {
        updateSettingsDialog();
        settingsDialog->raiseView();
        return;
    }
    if (!context) {
        return;
    }
    settingsDialog = context->addDockView(tr("Measure/Microscope"));
    if (!settingsDialog) {
        return;
    }
    settingsDialog->onClosed.push_back([this](IViewBase*) {
        calibration.cancel();
        settingsDialog = nullptr;
        microscopeRow.reset();
        magnificationRow.reset();
        calibrationUnitRow.reset();
        unitRow.reset();
        calibrationButton.reset();
        lengthRow.reset();
        dotsRow.reset();
        decimalsRow.reset();
    });
    const std::wstring page = tr("Measure/Configuration");
    const std::wstring scope = tr("Measure/Microscope");
    const std::wstring calib = tr("Measure/Calibration");
    microscopeRow = settingsDialog->addDynListParameter(page, scope, tr("Measure/Microscopes"), {}, L"");
    magnificationRow = settingsDialog->addDynListParameter(page, scope, tr("Measure/Magnification"), {}, L"");
    calibrationUnitRow =
        settingsDialog->addListParameter(page, calib, tr("Measure/Unit"), Measure::unitNames(), L"Pixel");
    calibrationButton = settingsDialog->addPushParameter(page, calib, tr("Measure/Calibration"));
    lengthRow = settingsDialog->addStringParameter(page, calib, tr("Measure/Length"), L"");
    dotsRow = settingsDialog->addStringParameter(page, calib, tr("Measure/DotsPerUnit"), L"");
    unitRow = settingsDialog->addListParameter(page, scope, tr("Measure/Unit"), Measure::unitNames(), L"Pixel");
    decimalsRow = settingsDialog->addRangeParameter(page, scope, tr("Measure/DecimalPlaces"), 2, 0, 6);
    if (!microscopeRow || !magnificationRow || !calibrationUnitRow || !calibrationButton || !lengthRow || !dotsRow ||
        !unitRow || !decimalsRow) {
        spdlog::error("PluginMeasure::createSettingsDialog failed: the dock offers no rows of these kinds");
        return;
    }
    // Text rows come read-only; the dots per unit are the user's to type.
    dotsRow->setReadOnly(false);
    auto loadRow = settingsDialog->addPushParameter(page, scope, L"");
    auto saveRow = settingsDialog->addPushParameter(page, scope, L"");
    dialogRows = {loadRow, saveRow};
    if (calibrationButton) {
        calibrationButton->setText(L"Start");
    }
    if (loadRow) {
        loadRow->setText(L"Load Settings");
        loadRow->onPressed.push_back([this](IViewBase*) { loadSettingsDialog(); });
    }
    if (saveRow) {
        saveRow->setText(L"Save Settings");
        saveRow->onPressed.push_back([this](IViewBase*) { saveSettingsDialog(); });
    }
    auto guarded = [this](auto work) {
        return [this, work](IViewBase*, std::wstring text) {
            if (!updatingDialog && activeWorkspace()) {
                work(activeWorkspace(), text);
            }
        };
    };
    using WS = std::shared_ptr<Measure::Workspace>;
    microscopeRow->onAdded.push_back(guarded([this](WS ws, std::wstring name) {
        ws->addMicroscope(name);
        ws->selectMicroscope(name);
        updateSettingsDialog();
    }));
    microscopeRow->onRemoved.push_back(guarded([this](WS ws, std::wstring name) {
        ws->removeMicroscope(name);
        updateSettingsDialog();
    }));
    microscopeRow->onSelected.push_back(guarded([this](WS ws, std::wstring name) {
        ws->selectMicroscope(name);
        updateSettingsDialog();
    }));
    microscopeRow->onEdited.push_back(guarded([](WS ws, std::wstring name) {
        // The edited entry is the current one, which the list keeps selected.
        const auto names = ws->microscopeNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (ws->microscopes[i] == ws->selectedMicroscope) {
                ws->renameMicroscope(i, name);
            }
        }
    }));
    magnificationRow->onAdded.push_back(guarded([this](WS ws, std::wstring name) {
        if (ws->selectedMicroscope) {
            ws->selectedMicroscope->addConfiguration(name);
            updateSettingsDialog();
        }
    }));
    magnificationRow->onRemoved.push_back(guarded([this](WS ws, std::wstring name) {
        if (ws->selectedMicroscope) {
            ws->selectedMicroscope->removeConfiguration(name);
            updateSettingsDialog();
        }
    }));
    magnificationRow->onSelected.push_back(guarded([this](WS ws, std::wstring name) {
        if (ws->selectedMicroscope) {
            ws->selectedMicroscope->selectConfiguration(name);
            updateSettingsDialog();
        }
    }));
    magnificationRow->onEdited.push_back(guarded([](WS ws, std::wstring name) {
        if (const auto microscope = ws->selectedMicroscope) {
            for (std::size_t i = 0; i < microscope->magnifications.size(); ++i) {
                if (microscope->magnifications[i] == microscope->selected) {
                    microscope->renameConfiguration(i, name);
                }
            }
        }
    }));
    calibrationUnitRow->onValueChanged.push_back(guarded([this](WS, std::wstring name) {
        if (unitRow) {
            unitRow->select(name);
        }
    }));
    unitRow->onValueChanged.push_back(guarded([this](WS ws, std::wstring name) {
        const auto config = ws->selectedConfiguration();
        if (!config) {
            return;
        }
        updatingDialog = true;
        calibrationUnitRow->select(name);
        updatingDialog = false;
        config->changeUnit(name);
        const bool metric = config->unit() != Measure::Pixel;
        decimalsRow->setEnabled(metric);
        dotsRow->setEnabled(metric);
        calibrationButton->setEnabled(metric);
    }));
    decimalsRow->onValueChanged.push_back([this](IViewBase*, std::int64_t value) {
        const auto ws = activeWorkspace();
        if (!updatingDialog && ws && ws->selectedConfiguration()) {
            ws->selectedConfiguration()->setDecimalPlanes(static_cast<int>(value));
        }
    });
    lengthRow->onValueChanged.push_back([this](IViewBase*, std::wstring text) {
        float value = 0;
        const bool valid = readNumber(text, value) && value > 0;
        if (valid) {
            calibration.length = value;
        }
        lengthRow->setValid(valid);
        calibrationButton->setEnabled(valid || !calibration.active);
    });
    dotsRow->onValueChanged.push_back(guarded([this](WS ws, std::wstring text) {
        float value = 0;
        const bool valid = readNumber(text, value);
        if (valid && ws->selectedConfiguration()) {
            ws->selectedConfiguration()->setDotsPerUnit(value);
        }
        dotsRow->setValid(valid);
    }));
    calibrationButton->onPressed.push_back([this](IViewBase*) {
        const auto ws = activeWorkspace();
        if (!ws) {
            return;
        }
        const auto config = ws->selectedConfiguration();
        if (calibration.active) {
            if (!calibration.save(config)) {
                // A line without length would store 0 dots per unit: every measurand would be infinite.
                tell(L"The calibration line has no length: drag its end points apart.");
                return;
            }
            updatingDialog = true;
            dotsRow->setValue(dotsText(config ? config->dotsPerUnit() : 1.0f));
            updatingDialog = false;
            calibrationButton->setText(L"Start");
        } else {
            const Measure::Point size = ws->displayedSize();
            calibration.start(ws, helper::clampToInt(size.x), helper::clampToInt(size.y));
            calibrationButton->setText(L"Save");
            float value = 0;
            calibrationButton->setEnabled(readNumber(lengthRow->value(), value) && value > 0);
        }
        const bool a = calibration.active;
        lengthRow->setEnabled(a);
        lengthRow->setReadOnly(!a);
        microscopeRow->setEnabled(!a);
        magnificationRow->setEnabled(!a);
        decimalsRow->setEnabled(!a);
        selectToolType(Measure::SelectType);
    });
    updateSettingsDialog();
    settingsDialog->raiseView();
}

void PluginMeasure::updateSettingsDialog()
{
    if (!settingsDialog || !microscopeRow) {
        return;
    }
    const auto ws = activeWorkspace();
    const auto microscope = ws ? ws->selectedMicroscope : nullptr;
    std::vector<std::shared_ptr<IPropertyViewParameter>> rows{
        magnificationRow, calibrationUnitRow, calibrationButton, lengthRow, dotsRow, unitRow, decimalsRow};
    if (!microscope) {
        for (const auto& row : rows) {
            row->setEnabled(false);
        }
        return;
    }
    stopCalibration();
    updatingDialog = true;
    microscopeRow->setItems(ws->microscopeNames());
    microscopeRow->select(microscope->name);
    magnificationRow->setItems(microscope->configNames());
    const auto config = microscope->selected;
    if (config) {
        magnificationRow->select(config->name());
    }
    magnificationRow->setEnabled(true);
    calibrationUnitRow->setEnabled(true);
    lengthRow->setEnabled(false);
    if (config) {
        const bool metric = config->unit() != Measure::Pixel;
        dotsRow->setValue(dotsText(config->dotsPerUnit()));
        unitRow->select(Measure::unitName(config->unit()));
        calibrationUnitRow->select(Measure::unitName(config->unit()));
        decimalsRow->setValue(config->decimalPlanes());
        decimalsRow->setEnabled(metric);
        dotsRow->setEnabled(metric);
        calibrationButton->setEnabled(metric);
        unitRow->setEnabled(true);
    }
    updatingDialog = false;
}

void PluginMeasure::createAppearanceDialog()
{
    if (appearanceDialog) {
        appearanceDialog->raiseView();
        return;
    }
    if (!context || !(appearanceDialog = context->addDockView(tr("Measure/Appearance")))) {
        return;
    }
    appearanceDialog->onClosed.push_back([this](IViewBase*) {
        appearanceDialog = nullptr;
        appearanceRows.clear();
    });
    appearanceDialog->addParameters(L"Selected Object", {});
    updateSelectedObjectUI();

    auto& settings = Measure::Settings::instance();
    const std::wstring page = tr("Measure/Configuration");
    const std::wstring misc = tr("Measure/Miscellaneous"), objects = tr("Measure/Objects"),
                       annotation = tr("Measure/Annotation"), measurands = tr("Measure/Measurands");
    auto keep = [this](const std::shared_ptr<IPropertyViewParameter>& row, const char* tooltip) {
        if (row) {
            row->setToolTip(tr(tooltip));
            appearanceRows.push_back(row);
        }
    };
    auto flag = [&](const std::wstring& group, const char* label, const wchar_t* key, const char* tooltip) {
        auto row = appearanceDialog->addSwitchParameter(page, group, tr(label), settings.getBool(key));
        if (row) {
            row->onValueChanged.push_back(
                [key](IViewBase*, bool on) { Measure::Settings::instance().setBool(key, on); });
        }
        keep(row, tooltip);
    };
    // Line width and vertex size reach every object, replacing colours set on single objects.
    auto resetObjects = [this] {
        for (const auto& workspace : allWorkspaces()) {
            for (const auto& object : workspace->objectList()) {
                object->resetAppearance();
            }
        }
    };
    auto restyleLabels = [this] {
        for (const auto& workspace : allWorkspaces()) {
            workspace->labelStyleChanged = true;
        }
    };
    auto number = [&](const std::wstring& group, const char* label, const wchar_t* key, std::int64_t min,
                      std::int64_t max, const char* tooltip, std::function<void()> after) {
        auto row = appearanceDialog->addRangeParameter(page, group, tr(label), settings.getInt(key), min, max);
        if (row) {
            row->onValueChanged.push_back([key, after](IViewBase*, std::int64_t value) {
                Measure::Settings::instance().setInt(key, value);
                after();
            });
        }
        keep(row, tooltip);
    };
    auto color = [&](const char* label, const wchar_t* key, const char* tooltip) {
        auto row =
            appearanceDialog->addColorParameter(page, annotation, tr(label), static_cast<int>(settings.colorOf(key)));
        if (row) {
            row->onColorChanged.push_back([key, restyleLabels](IViewBase*, int value) {
                Measure::Settings::instance().setInt32(key, value);
                restyleLabels();
            });
        }
        keep(row, tooltip);
    };

    flag(misc, "Measure/ShowOverlay", L"ShowOverlay", "Tooltip/measure-ShowOverlay");
    flag(misc, "Measure/ShowScaleBar", L"ShowScaleBar", "Tooltip/measure-ShowScalebar");
    const auto alignment = std::dynamic_pointer_cast<helper::listParameter>([&] {
        for (const auto& p : settings.getParameters()) {
            if (p->getName() == L"ScaleBarAlignment") {
                return p;
            }
        }
        return std::shared_ptr<helper::Parameter>();
    }());
    auto alignRow = appearanceDialog->addListParameter(page, misc, L"Scale Bar Alignment",
                                                       alignment ? alignment->getValues() : std::vector<std::wstring>{},
                                                       settings.getList(L"ScaleBarAlignment"));
    if (alignRow) {
        alignRow->onValueChanged.push_back(
            [](IViewBase*, std::wstring text) { Measure::Settings::instance().setList(L"ScaleBarAlignment", text); });
    }
    keep(alignRow, "Tooltip/measure-ScalebarAlign");
    auto widthRow = appearanceDialog->addAbsParameter(page, misc, tr("Measure/ScalebarWidth"),
                                                      settings.getFloat(L"ScalebarSize"), 0.5, 5.0);
    if (widthRow) {
        widthRow->onValueChanged.push_back(
            [](IViewBase*, double value) { Measure::Settings::instance().setFloat(L"ScalebarSize", value); });
    }
    keep(widthRow, "Tooltip/measure-ScalebarWidth");
    number(objects, "Measure/LineWidth", L"LineWidth", 1, 10, "Tooltip/measure-LineWidth", resetObjects);
    number(objects, "Measure/VertexSize", L"EdgeSize", 5, 10, "Tooltip/measure-EdgeSize", resetObjects);
    color("Measure/TextColor", L"AnnotationTextColor", "Tooltip/measure-TextColor");
    color("Measure/BorderColor", L"AnnotationBorderColor", "Tooltip/measure-BorderColor");
    color("Measure/BackgroundColor", L"AnnotationBackColor", "Tooltip/measure-BackgroundColor");
    number(annotation, "Measure/FontSize", L"FontSize", 12, 30, "Tooltip/measure-fontSize", restyleLabels);
    flag(measurands, "Measure/ShowArea", L"ShowAreaMeasurand", "Tooltip/measure-ShowAreaMeasurand");
    flag(measurands, "Measure/ShowArcAngle", L"ShowArcAngle", "Tooltip/measure-ShowArcAngle");
    flag(measurands, "Measure/ShowRect", L"ShowRectMeasurand", "Tooltip/measure-ShowRectMeasurand");
    flag(measurands, "Measure/ShowPerimeter", L"ShowPerimeterMeasurand", "Tooltip/measure-ShowPerimeterMeasurand");
    flag(measurands, "Measure/ShowDiameter", L"ShowDiameterMeasurand", "Tooltip/measure-ShowDiameterMeasurand");
    flag(measurands, "Measure/ShowRadius", L"ShowRadiusMeasurand", "Tooltip/measure-ShowRadiusMeasurand");
    flag(measurands, "Measure/ShowLength", L"ShowLengthMeasurand", "Tooltip/measure-ShowLengthMeasurand");
    appearanceDialog->expandAll();
    appearanceDialog->raiseView();
}

void PluginMeasure::updateSelectedObjectUI()
{
    if (!appearanceDialog) {
        return;
    }
    appearanceDialog->clearCategory(L"Selected Object");
    const auto ws = activeWorkspace();
    const auto selection = ws ? ws->selectedObjects() : std::vector<std::shared_ptr<Measure::IMeasureObject>>{};
    if (selection.empty()) {
        return;
    }
    appearanceDialog->addParameters(L"Selected Object", selection.front()->appearance.getParameters());
    appearanceDialog->onParameterChanged.clear();
    appearanceDialog->onParameterChanged.push_back([this](IViewBase*, std::wstring) {
        const auto workspace = activeWorkspace();
        const auto objects =
            workspace ? workspace->selectedObjects() : std::vector<std::shared_ptr<Measure::IMeasureObject>>{};
        if (objects.size() < 2) {
            return;
        }
        const std::string text = objects.front()->appearance.toJson();
        for (const auto& object : objects) {
            object->appearance.fromJson(text);
        }
    });
}

} // namespace app
