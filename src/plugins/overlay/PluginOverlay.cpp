#include "plugins/overlay/PluginOverlay.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "liveview/ILiveViewMapping.h"
#include "orvix/Graphics.h"
#include "orvix_gui/Label.h"
#include "plugin_framework/IHistogramData.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IPropertyView.h"

#include <spdlog/spdlog.h>

namespace app {

PluginOverlay::PluginOverlay(Plugin::PluginContext* context) : PluginBase(context, "overlay")
{
    const std::wstring documents = helper::knownFolderPath(helper::FolderDocuments);
    addString(L"lastDirectory", documents);
}

PluginOverlay::~PluginOverlay() = default;

std::shared_ptr<OverlayWorkspace> PluginOverlay::workspaceOf(const vyn::DeviceInfo& device)
{
    return getWorkspace<OverlayWorkspace>(device);
}

std::shared_ptr<OverlayWorkspace> PluginOverlay::workspaceOf(ILiveView* view)
{
    return view != nullptr ? workspaceOf(view->deviceInfo) : nullptr;
}

ScriptManager* PluginOverlay::deviceScriptManager(const vyn::DeviceInfo& device)
{
    auto workspace = workspaceOf(device);
    return workspace ? workspace->scriptManager.get() : nullptr;
}

ScriptImpl::ScriptAppInterface* PluginOverlay::deviceAppInterface(const vyn::DeviceInfo& device)
{
    auto workspace = workspaceOf(device);
    return workspace ? &workspace->appInterface : nullptr;
}

void PluginOverlay::refreshContext(OverlayWorkspace& workspace, const vyn::DeviceInfo& device)
{
    // Only the source: a channel is read (and so computed) when a script asks for it.
    workspace.appInterface.setContext(context->viewMapping(device), context->openController(device),
                                      context->histogramData(device));
}

void PluginOverlay::updateScriptContext()
{
    try {
        std::lock_guard lock(renderMutex);
        const auto selected = context ? context->selectedDevice() : nullptr;
        if (!selected) {
            return;
        }
        const vyn::DeviceInfo device = selected->deviceInfo();
        if (!context->viewMapping(device)) {
            return;
        }
        refreshContext(*workspaceOf(device), device);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::updateScriptContext() failed. what(): {}", e.what());
    }
}

void PluginOverlay::updateUI()
{
    updateOverlyaView();
    if (menuButton != nullptr) {
        menuButton->setEnabled(context != nullptr && context->selectedDevice() != nullptr);
    }
}

void PluginOverlay::mouseMove(ILiveView* view, orvix::MouseState state)
{
    if (auto workspace = workspaceOf(view)) {
        workspace->appInterface.setMouseState(state);
    }
}

void PluginOverlay::mouseDown(ILiveView* view, orvix::MouseState state)
{
    mouseMove(view, state);
}

void PluginOverlay::mouseUp(ILiveView* view, orvix::MouseState state)
{
    mouseMove(view, state);
}

void PluginOverlay::mouseClick(ILiveView* view, orvix::MouseState state)
{
    mouseMove(view, state);
}

void PluginOverlay::render(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics)
{
    std::shared_ptr<OverlayWorkspace> workspace;
    std::shared_ptr<ILiveViewMapping> liveView;
    {
        std::lock_guard lock(renderMutex);
        liveView = context ? context->viewMapping(device) : nullptr;
        if (!liveView) {
            return;
        }
        workspace = workspaceOf(device);
        refreshContext(*workspace, device);
        if (view != nullptr) {
            // Only here on the GUI thread: a render without a view runs on a saving or recording thread.
            workspace->appInterface.setViewState(ScriptImpl::ScriptAppInterface::viewStateOf(*liveView));
        }
    }
    graphics.setBlendMode(orvix::BLEND_NONE);
    graphics.setColorARGB(0xFFFFFFFF);
    // The scripts run without renderMutex: the manager takes its own lock once per script.
    workspace->scriptManager->onRender(&graphics, view != nullptr);
    if (view != nullptr) {
        showErrors(view, *workspace, graphics);
    }
}

void PluginOverlay::viewTransformChanged(const vyn::DeviceInfo& device, bool, bool, float, float)
{
    std::lock_guard lock(renderMutex);
    if (const auto liveView = context ? context->viewMapping(device) : nullptr) {
        workspaceOf(device)->appInterface.setViewState(ScriptImpl::ScriptAppInterface::viewStateOf(*liveView));
    }
}

void PluginOverlay::showErrors(ILiveView* view, OverlayWorkspace& workspace, orvix::Graphics& graphics)
{
    const std::wstring text = workspace.scriptManager->errorSummary();
    const bool any = !text.empty();
    if (any && (!workspace.errorLabel || workspace.errorLabelView.lock().get() != view) && view->gui() != nullptr) {
        auto label = orvix::create_control<orvix::Label>(view->gui(), 0, 0, 12, 12, std::wstring());
        label->multiline = true;
        label->split_lines = true;
        label->draggable = false;
        label->set_autosize(true);
        label->set_text_alignment(7);
        auto style = label->style()->clone();
        style->padding = {-5, -5, 5, 5};
        style->border = {-1, -1, 1, 1};
        style->margin = {0, 0, 0, 0};
        style->font = graphics.getFont("arial.ttf", 18);
        label->set_style(style);
        workspace.errorLabel = label;
        std::shared_ptr<ILiveView> owner;
        if (auto liveView = context->viewMapping(view->deviceInfo)) {
            owner = liveView->liveView();
        }
        workspace.errorLabelView = owner;
    }
    if (!workspace.errorLabel) {
        return;
    }
    workspace.errorLabel->set_visible(any);
    workspace.errorLabel->set_text(text);
    if (any && workspace.errorLabelView.lock().get() == view) {
        workspace.errorLabel->draw(graphics);
    }
}

void PluginOverlay::deviceOpened(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(renderMutex);
    auto workspace = workspaceOf(device);
    loadOverlayForDevice(workspace->scriptManager.get(), device);
}

void PluginOverlay::deviceClosed(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(renderMutex);
        auto workspace = workspaceOf(device);
        saveOverlay(workspace->scriptManager.get(), device);
        removeWorkspace(device);
    }
    updateOverlyaView();
}

void PluginOverlay::rebindWorkspace(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(renderMutex);
        auto workspace = workspaceOf(device);
        loadOverlayForDevice(workspace->scriptManager.get(), device);
    }
    updateOverlyaView();
}

void PluginOverlay::deviceSelected(const vyn::DeviceInfo& device)
{
    updateOverlyaView();
}

void PluginOverlay::onLoad()
{
    // A host that registers plug-ins anew loads every registered one again: the ribbon item exists already.
    if (loaded_) {
        return;
    }
    loaded_ = true;
    helper::loadParametersFile(*this, settingsPath());
    if (getString(L"lastDirectory").empty()) {
        setString(L"lastDirectory", helper::knownFolderPath(helper::FolderDocuments));
    }
    if (context == nullptr) {
        return;
    }
    menuButton = context->addMenuButton(Localization::getString("Menu/Tab/View"),
                                        Localization::getString("Menu/Group/ViewDialogs"),
                                        Localization::getString("Menu/Items/Overlay"));
    if (menuButton != nullptr) {
        menuButton->setToolTip(Localization::getString("Tooltip/OverlayDialog"));
        menuButton->setIcon(L"overlay.png");
        menuButton->onClicked.push_back([this](IViewBase*) { showPanel(); });
    }
}

void PluginOverlay::onUnload()
{
    helper::saveParametersFile(*this, settingsPath());
    if (panel != nullptr) {
        IPropertyView* closing = panel;
        panel = nullptr;
        closing->closeView();
    }
    std::lock_guard lock(workspaceMutex);
    workspaces.clear();
}

} // namespace app
