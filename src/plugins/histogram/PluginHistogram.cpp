/*
 * Connects the histogram workspaces to a dock, a menu button and a title bar button. Frames enter
 * through frameReceived, which picks the device's workspace under the plug-in mutex, computes
 * outside it and queues a repaint; the canvas then draws the selected device's workspace. Settings
 * travel the other way: a row's handler goes through changeSetting to the active workspace, while
 * updateDialog copies the workspace's values back into the rows with updatingDialog set, so that
 * the two directions do not feed each other. The dock's pointers are filled by buildDialog and
 * dropped by forgetDialog, and are tested before use in between.
 */
#include "plugins/histogram/PluginHistogram.h"

#include "device/IHistogramSource.h"
#include "helper/Localization.h"
#include "orvix/Graphics.h"
#include "orvix/PixelFormat.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IPropertyView.h"

#include <spdlog/spdlog.h>

namespace app {
namespace {

// These texts are both what the list shows and what setChannels receives, and updateDialog selects
// an entry by the workspace's stored text, so they are not translated. Grayscale is also the
// single entry offered for mono layouts.
const std::vector<std::wstring> kColourChannels{L"RGB", L"R", L"G", L"B", L"Grayscale"};

bool isMonoLayout(int type)
{
    return type == orvix::MONO8 || type == orvix::MONO16 || type == orvix::MONO12_PACKED || type == orvix::MONO12P ||
           type == orvix::MONO10P;
}

} // namespace

PluginHistogram::PluginHistogram(Plugin::PluginContext* context) : PluginBase(context, "histogram") {}

PluginHistogram::~PluginHistogram() = default;

void PluginHistogram::onLoad()
{
    histogramButton = context->addMenuButton(Localization::getString("Menu/Tab/View"),
                                             Localization::getString("Menu/Group/ViewDialogs"),
                                             Localization::getString("Menu/Items/Histogram"));
    const std::wstring tip = Localization::getString("Tooltip/ShowHistogram");
    if (histogramButton) {
        histogramButton->setIcon(L"histogram3.png");
        histogramButton->setToolTip(tip);
        histogramButton->onClicked.push_back(scope.bind([this](IViewBase*) { onShowHistogramDialog(); }));
    }
    histogramMenuEntry = context->addTitleBarButton(L"Histogram", L"icon_hist_small.png");
    if (histogramMenuEntry) {
        histogramMenuEntry->setToolTip(tip);
        histogramMenuEntry->onClicked.push_back(scope.bind([this](IViewBase*) { onShowHistogramDialog(); }));
    }
}

// Closes the dock before the workspaces go, so a repaint still queued for the GUI thread finds no
// canvas. Holding the mutex keeps frameReceived from picking a workspace meanwhile.
void PluginHistogram::onUnload()
{
    std::lock_guard lock(mutex);
    closeDialog();
    decltype(workspaces) gone;
    {
        std::lock_guard mapLock(workspaceMutex);
        // Swapping the map out keeps workspaceMutex held only briefly; the workspaces are released
        // after it is unlocked.
        gone.swap(workspaces);
    }
    // The workspaces save their files as they go; the kept one of a closed device already saved its own.
    gone.clear();
    lastClosedWorkspace.reset();
}

// Gives null when there is no context or no selected device, so callers test the result.
std::shared_ptr<Histogram> PluginHistogram::activeWorkspace()
{
    const auto device = context ? context->selectedDevice() : nullptr;
    return device ? getWorkspace<Histogram>(device->deviceInfo()) : nullptr;
}

void PluginHistogram::updateUI()
{
    if (histogramButton)
        histogramButton->setEnabled(context && context->selectedDevice() != nullptr);
    updateDialog();
}

void PluginHistogram::onShowHistogramDialog()
{
    {
        // buildDialog writes shownDevice, which frameReceived reads under this mutex.
        std::lock_guard lock(mutex);
        if (!histogramDialog)
            buildDialog();
    }
    updateDialog();
    // Tested again because buildDialog leaves the pointer null when no dock could be added.
    if (histogramDialog)
        histogramDialog->raiseView();
}

void PluginHistogram::buildDialog()
{
    IPropertyView* dock = context->addDockView(Localization::getString("Histogram/Title"));
    if (!dock)
        return;
    histogramDialog = dock;
    // The handler compares its own dock with the current one, so a late closing report from an
    // earlier dock cannot clear the rows of a newer one.
    dock->onClosed.push_back(scope.bind([this, dock](IViewBase*) {
        if (histogramDialog == dock)
            forgetDialog();
    }));
    const std::wstring cat = L"Cat", settings = L"Settings";
    showZerosRow = dock->addSwitchParameter(cat, settings, Localization::getString("Histogram/ShowZeros"), false);
    if (showZerosRow) {
        showZerosRow->setToolTip(Localization::getString("Tooltip/histogram-showZeros"));
        showZerosRow->onValueChanged.push_back(scope.bind([this](IViewBase*, bool v) { onShowZerosChanged(v); }));
    }
    // The entry texts are passed unchanged to setDisplayMode and matched again by updateDialog,
    // which is why they stay untranslated.
    displayModeList = dock->addListParameter(cat, settings, Localization::getString("Histogram/DisplayMode"),
                                             {L"Linear", L"Logarithmic"}, L"Logarithmic");
    if (displayModeList) {
        displayModeList->setToolTip(Localization::getString("Tooltip/histogram-displayMode"));
        displayModeList->onValueChanged.push_back(
            scope.bind([this](IViewBase*, std::wstring v) { onDisplayModeChanged(v); }));
    }
    channelsList =
        dock->addListParameter(cat, settings, Localization::getString("Histogram/Channels"), kColourChannels, L"RGB");
    if (channelsList) {
        channelsList->setToolTip(Localization::getString("Tooltip/histogram-channels"));
        channelsList->onValueChanged.push_back(
            scope.bind([this](IViewBase*, std::wstring v) { onChannelsChanged(v); }));
    }
    canvas = dock->addCanvasDisplay(L"Display");
    if (canvas) {
        // The handler is stored in the canvas itself; a strong pointer captured here would form a
        // cycle and keep the canvas alive for good.
        std::weak_ptr<ICanvasDisplay> weak = canvas;
        canvas->onPaint.push_back(scope.bind([this, weak](IViewBase*, orvix::Graphics& g) {
            // Clears before looking for a workspace, so without a selected device the canvas shows
            // a plain background.
            g.clear(45, 45, 48);
            if (auto c = weak.lock())
                paintHistogram(g, c->width(), c->height());
        }));
    }
    dock->expandAll();
    // The device may have been selected before the dock existed, so its key is taken here as well
    // as in deviceSelected.
    if (const auto selected = context->selectedDevice())
        shownDevice = Plugin::deviceKey(selected->deviceInfo());
    dialogOpen = true;
}

void PluginHistogram::closeDialog()
{
    // Works on a local copy, as the closing handler may set histogramDialog to null during
    // closeView. forgetDialog may therefore run twice, which does no harm.
    if (IPropertyView* dock = histogramDialog) {
        dock->closeView();
        // A dock that did not report its closing is forgotten all the same.
        forgetDialog();
    }
}

void PluginHistogram::forgetDialog()
{
    dialogOpen = false;
    histogramDialog = nullptr;
    showZerosRow.reset();
    displayModeList.reset();
    channelsList.reset();
    canvas.reset();
}

void PluginHistogram::updateDialog()
{
    if (!histogramDialog)
        return;
    auto workspace = activeWorkspace();
    if (!workspace)
        return;
    // Filling a row can fire its change handler; while this flag is set, changeSetting ignores
    // such calls instead of writing the values back.
    updatingDialog = true;
    if (showZerosRow)
        showZerosRow->setState(workspace->showZeros(), false, false);
    if (displayModeList)
        displayModeList->select(workspace->displayMode());
    if (channelsList)
        channelsList->select(workspace->channels());
    updatingDialog = false;
    if (canvas)
        canvas->update();
}

// Offers the channels that suit the device's pixel layout. A call for a device other than the
// selected one is ignored, as the list belongs to the selected one.
void PluginHistogram::updateChannelList(const vyn::DeviceInfo& device)
{
    if (!histogramDialog || !channelsList)
        return;
    auto workspace = activeWorkspace();
    if (!workspace || Plugin::deviceKey(workspace->getDevice()) != Plugin::deviceKey(device))
        return;
    const auto selected = context->selectedDevice();
    const auto controller = selected ? selected->histogramSource() : nullptr;
    // The device's own histogram source decides the layout when there is one; otherwise the
    // workspace's current format does.
    const int type = controller ? controller->getImageType() : workspace->currentFormat();
    const std::wstring previous = channelsList->value();
    updatingDialog = true;
    if (type >= 1 && type <= 31 && !isMonoLayout(type)) {
        channelsList->setEntries(kColourChannels);
        // Keeps the user's choice across the refill: R stays R, and Grayscale, left over from a
        // mono layout, is among the colour entries too.
        channelsList->select(previous);
    } else {
        // Taken for mono layouts and for values outside 1 to 31. The flag keeps this forced
        // selection from replacing the channels stored in the workspace.
        channelsList->setEntries({L"Grayscale"});
        channelsList->select(L"Grayscale");
    }
    updatingDialog = false;
}

void PluginHistogram::paintHistogram(orvix::Graphics& g, int width, int height)
{
    // The last argument uses integer division: a canvas 300 high passes 300 / 3 - 13 = 87.
    if (auto workspace = activeWorkspace())
        workspace->draw(g, 0, 5, width, height / 3 - 13);
}

void PluginHistogram::changeSetting(const std::function<void(Histogram&)>& change)
{
    if (updatingDialog)
        return;
    if (auto workspace = activeWorkspace()) {
        change(*workspace);
        if (canvas)
            canvas->update();
    }
}

void PluginHistogram::onShowZerosChanged(bool value)
{
    changeSetting([&](Histogram& h) { h.setShowZeros(value); });
}

void PluginHistogram::onDisplayModeChanged(const std::wstring& value)
{
    changeSetting([&](Histogram& h) { h.setDisplayMode(value); });
}

void PluginHistogram::onChannelsChanged(const std::wstring& value)
{
    changeSetting([&](Histogram& h) { h.setChannels(value); });
}

void PluginHistogram::frameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame)
{
    try {
        // The shared pointer keeps the workspace alive through update, even if the device is
        // closed once the lock is released.
        std::shared_ptr<Histogram> workspace;
        bool shown = false;
        {
            std::lock_guard lock(mutex);
            workspace = getWorkspace<Histogram>(device);
            if (!workspace || !workspace->checkInterval())
                return;
            shown = dialogOpen && Plugin::deviceKey(device) == shownDevice;
        }
        // takeRequest is asked only when the dock does not show the device, as the request belongs to the scripts.
        if (!shown && !workspace->takeRequest())
            return;
        // Outside the plug-in's lock: the other cameras' frames need not wait for this computation.
        workspace->update(frame);
        // The exchange lets only the first of several frames queue a repaint: three histograms
        // finished before the GUI thread gets there cause one.
        if (shown && !repaintQueued.exchange(true)) {
            beginInvoke([this] {
                // Cleared before the repaint, so a histogram finished from here on queues another
                // and is not missed.
                repaintQueued = false;
                if (canvas)
                    canvas->update();
            });
        }
    } catch (const std::exception& e) {
        spdlog::error("PluginHistogram::frameReceived failed: {0}", e.what());
    }
}

void PluginHistogram::deviceOpened(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(mutex);
        // A failure is logged here, so the buttons and the dock are still refreshed below.
        try {
            getWorkspace<Histogram>(device);
        } catch (const std::exception& e) {
            spdlog::error("PluginHistogram::deviceOpened failed: {0}", e.what());
        }
    }
    updateUI();
}

void PluginHistogram::deviceClosed(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(mutex);
    // Takes a shared pointer before removeWorkspace drops the slot, so the settings can be handed
    // to rebindWorkspace. One workspace is kept: closing another device replaces it.
    lastClosedWorkspace = getWorkspace<Histogram>(device);
    if (lastClosedWorkspace) {
        lastClosedWorkspace->saveSettings();
        // Kept for rebinding only: the device's next workspace owns the file from now on.
        lastClosedWorkspace->setSaveOnDestroy(false);
    }
    removeWorkspace(device);
}

void PluginHistogram::rebindWorkspace(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(mutex);
        if (lastClosedWorkspace) {
            // Puts the kept workspace in the device's slot before the channel list is refreshed,
            // since updateChannelList looks the workspace up again. If no device was closed
            // before, only updateUI runs.
            setWorkspace(device, lastClosedWorkspace);
            updateChannelList(device);
        }
    }
    updateUI();
}

void PluginHistogram::deviceSelected(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(mutex);
        // frameReceived compares against this key under the same mutex, so from the next frame on
        // the newly selected device is the one computed for the dock.
        shownDevice = Plugin::deviceKey(device);
        updateChannelList(device);
    }
    updateUI();
}

void PluginHistogram::devicePropertiesChanged(const vyn::DeviceInfo& device)
{
    // The notification thread: the dock is the GUI thread's.
    beginInvoke([this, device] { updateChannelList(device); });
}

std::string PluginHistogram::serialize(const vyn::DeviceInfo& device)
{
    try {
        auto workspace = getWorkspace<Histogram>(device);
        // An empty string stands for no workspace, and also for a failure, which is logged.
        return workspace ? workspace->toJson() : std::string();
    } catch (const std::exception& e) {
        spdlog::error("PluginHistogram::serialize failed: {0}", e.what());
        return {};
    }
}

// A text that makes fromJson throw is logged and does not reach the caller.
void PluginHistogram::deserialize(const vyn::DeviceInfo& device, std::string text)
{
    try {
        if (auto workspace = getWorkspace<Histogram>(device))
            workspace->fromJson(text);
    } catch (const std::exception& e) {
        spdlog::error("PluginHistogram::deserialize failed: {0}", e.what());
    }
}

} // namespace app
