// The main controller's handlers of the main window's and the model's events, the tick and the refresh.
#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "plugin_framework/PluginBase.h"
#include "view_controllers/PropertyViewController.h"

#include "application/IApplicationContext.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "liveview/LiveViewController.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMainView.h"

#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <thread>

namespace app {
namespace {

// A configuration load's progress step: the window's events, for a while.
void processEventsAWhile()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace

void MainViewController::register_main_view_events()
{
    auto& v = *view_;
    auto on = [this](auto& list, auto handler) { list.push_back(handlers_.bind(std::move(handler))); };
    on(v.onLoad, [](IViewBase*) { std::printf("mainview_on_load\n"); });
    on(v.onClose, [this](IViewBase*) { onMainViewClose(); });
    on(v.onResize, [this](IViewBase*, orvix::Vec2<int> s) { windowSize_ = s; });
    on(v.onMove, [this](IViewBase*, orvix::Vec2<int> p) { windowPosition_ = p; });
    // A broken language file is logged by the loader and keeps the previous language.
    on(v.onLanguageChanged, [this](IViewBase*, std::wstring code) {
        if (!code.empty()) {
            language_ = code;
        }
        Localization::loadLanguage(code);
    });
    on(v.onHelp, [this](IViewBase*) { onShowHelp(); });
    on(v.onOpenDevice, [this](IViewBase* sender, const std::wstring&) { onOpenDevice(sender); });
    on(v.onSaveConfig, [this](IViewBase*) { onSaveConfig(); });
    on(v.onLoadConfig, [this](IViewBase*) { onLoadConfig(); });
    on(v.onCloseDevice, [this](IViewBase* sender) { onCloseDevice(sender); });
    on(v.onContextMenu, [this](IViewBase*, int x, int y) { onShowContextMenu(x, y); });
    on(v.onContextMenuAction, [this](IViewBase*, std::string text, bool checked) { onContextMenu(text, checked); });
    on(v.onShowSettings, [this](IViewBase*, const std::wstring&) { onShowSettings(); });
    on(v.onResetProperties, [this](IViewBase*) { onResetProperties(); });
    on(v.onUpdateProperties, [this](IViewBase*) { onUpdateProperties(); });
    on(v.onSnap, [this](IViewBase*) { snap(); });
    on(v.onZoomFit, [this](IViewBase*) { onZoomFit(); });
    on(v.onZoomFill, [this](IViewBase*) { onZoomFill(); });
    on(v.onZoomFactor, [this](IViewBase*, float factor) { onZoomRatio(factor); });
    on(v.onZoomIn, [this](IViewBase*) { onZoomIn(); });
    on(v.onZoomOut, [this](IViewBase*) { onZoomOut(); });
    on(v.onRotateLeft, [this](IViewBase*) { onRotateLeft(); });
    on(v.onRotateRight, [this](IViewBase*) { onRotateRight(); });
    on(v.onFlipHorizontal, [this](IViewBase*) { onFlipHorizontal(); });
    on(v.onFlipVertical, [this](IViewBase*) { onFlipVertical(); });
    on(v.onLiveViewActivated, [this](IViewBase* sender) { liveViews_->onLiveViewActivated(sender); });
    on(v.onShowFilterView, [this](IViewBase*) { onShowFilterView(); });
    on(v.onTick, [this](IViewBase*) { updateStatusBar(); });
    on(v.onKeyDown, [this](IViewBase*, orvix::Keys key) { onKeyDown(key); });
    on(v.onKeyUp, [this](IViewBase*, orvix::Keys key) { onKeyUp(key); });
    on(v.onLiveViewsChanged, [this](IViewBase*) { model_->updateDeviceOrder(liveViews_->deviceOrder()); });
    on(v.onFullScreenChanged, [this](IViewBase*, bool entered) { onToggleFullscreen(entered); });
    // The full-screen window is still changing its layout when the keys arrive: fit at the next pass.
    on(v.onZoomFitAll, [this](IViewBase*) { liveViews_->fitAll(true, false); });
    on(v.onZoomFillAll, [this](IViewBase*) { liveViews_->fitAll(false, true); });
}

void MainViewController::register_model_events()
{
    auto& m = *model_;
    auto on = [this](auto& list, auto handler) { list.push_back(handlers_.bind(std::move(handler))); };
    // Worker thread: only the message box, on the GUI thread.
    on(m.saveFailedEvents, [this](IViewBase*, std::wstring& reason) { showFailedToSaveImageMessage(reason); });
    on(m.deviceLostEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) { devices_->deviceLost(d); });
    on(m.deviceSelectedEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) {
        // At once: a box about the camera that was left (its loss) may hold up the ticks for long.
        const auto selected = model_->selectedDevice();
        const auto view = selected ? liveViews_->getLiveViewController(selected->deviceInfo()) : nullptr;
        status_->showSelectedDeviceStatus(view.get());
        if (!d) {
            return;
        }
        const vyn::DeviceInfo info = d->deviceInfo();
        beginInvoke([this, info] {
            updateUI();
            // The selection may have moved on meanwhile; the plug-ins hear of the camera that is selected now.
            if (auto selected = model_->selectedDevice(); selected && selected->deviceInfo() == info) {
                MainModel::dispatchDeviceSelected(info);
            }
        });
    });
    on(m.openFailedEvents, [this](IViewBase*, std::string message) {
        showMessage(L"Error", L"Failed to open device " + helper::toWide(message));
    });
    on(m.deviceClosedEvents, [this](IViewBase*, const vyn::DeviceInfo& info) {
        removeLiveView(info);
        updateUI();
        model_->updateDeviceOrder(liveViews_->deviceOrder());
    });
    on(m.noImagesEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) {
        showNoImagesInLiveModeMessage(helper::toWide(d->deviceName()), {});
    });
    // Library thread. A camera that sends frames is there: ribbon controls it could not give while it opened
    // (not valid yet, a read answered late) are built at the next pass, whichever pass that is.
    on(m.frameReceivedEvents, [this](IViewBase*, IDeviceController* d, kelpix::image_descriptor frame) {
        updateLiveView(*d, frame);
        if (menus_->takeUnbuilt()) {
            beginInvoke([this] {
                menus_->updateAll();
                updateDialogsMenu();
            });
        }
    });
    on(m.deviceOpenedEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) { devices_->deviceOpened(d); });
    // The filter dock shows the parameters of the format now streamed; reported on a library thread, it waits
    // for the GUI thread.
    on(m.videoFormatChangedEvents, [this](IViewBase*, IDeviceController&) {
        if (std::this_thread::get_id() == guiThread_) {
            updateFilterView();
        } else {
            beginInvoke([this] { updateFilterView(); });
        }
    });
    on(m.startFailedEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) { devices_->startFailed(d); });
    on(m.pixelValueEvents,
       [this](IViewBase*, orvix::Vec2<int> position, orvix::Color& color) { status_->setPointer(position, color); });
}

void MainViewController::tellDevicesNotFound()
{
    const auto& names = model_->devicesNotFound();
    if (names.empty()) {
        return;
    }
    std::wstring list;
    for (const auto& name : names) {
        list += L"\n" + helper::toWide(name);
    }
    showMessage(L"Error", L"These configured cameras were not found; they stay in the configuration:" + list);
}

void MainViewController::onStartup()
{
    // The window stands: it answers while the cameras open (a camera closed a moment ago by another program holds
    // the next open for the transport's retries, a large description is fetched and checked for seconds).
    model_->loadDefaultConfiguration(processEventsAWhile);
    // The work the opening queued (the plug-ins hear of the selected camera and read their files) runs first, so
    // that the one box names every file kept at start.
    processTimeouts();
    MainModel::processPluginTimeouts();
    // Each box and the device selection run the event loop, where the window may close: what follows a close
    // would open a dialog for a program that is ending.
    started_ = true;
    tellKeptFiles();
    if (closed_) {
        return;
    }
    tellDevicesNotFound();
    if (closed_) {
        return;
    }
    if (model_->getDevices().empty()) {
        onOpenDevice(nullptr);
    }
    if (closed_) {
        return;
    }
    view_->focusWindow();
    liveViews_->fitAll(false, false);
}

void MainViewController::onMainViewClose()
{
    if (closed_) {
        // A second close (a signal's) while the first waits for the cameras' settings files.
        return;
    }
    closed_ = true;
    onClose();
    MainModel::dispatchOnUnload();
}

void MainViewController::updateStatusBar()
{
    if (closed_) {
        // The window's close waits for the cameras' closes: nothing is opened, asked or told for a program that ends
        // (an open's end queued for this tick would add a camera after the close).
        return;
    }
    // The frame thread reads this copy instead of asking the window from its own thread.
    liveViews_->setMinimized(view_->isMinimized());
    model_->update();
    status_->refreshCounters();
    // The property panel's row work first: the controller's own work may rely on the rows.
    docks_->processPropertyTasks();
    processTimeouts();
    MainModel::processPluginTimeouts();
}

void MainViewController::updateUI()
{
    const bool hasDevice = model_->hasDevice();
    menus_->updateAll();
    updateDialogsMenu();
    updatePropertyView();
    updateGenICamView();
    updateFilterView();
    updateLutView();
    updateDeviceEventsView();
    if (!hasDevice) {
        closeStatisticsView();
    }
    view_->setCaptureControlsEnabled(hasDevice);
    view_->setViewControlsEnabled(hasDevice);
    view_->setDeviceControlsEnabled(hasDevice);
    if (hasDevice) {
        const FlipState& s = model_->transform();
        view_->setFlipButtonsChecked(s.vertical_flip, s.horizontal_flip);
    }
    updateDeviceInfo();
    MainModel::dispatchUpdateUI();
}

void MainViewController::showMessage(const std::wstring& title, const std::wstring& text)
{
    view_->showMessageBox(title, text, nullptr, {});
}

void MainViewController::onSaveConfig()
{
    spdlog::info("onSaveConfig");
    auto context = application::get_application_context();
    std::wstring path;
    if (!context->show_save_file_dialog(L"Save Configuration...", L"JSON Files", {{L"JSON Files", L".json"}}, path,
                                        model_->configDirectory())) {
        return;
    }
    if (!model_->save_configuration(path, true)) {
        showMessage(L"Error", L"Failed to save the configuration to \"" + path + L"\": " +
                                  helper::toWide(model_->lastSaveError()) + L". The file was not changed.");
    }
}

void MainViewController::onLoadConfig()
{
    spdlog::info("onLoadConfig");
    if (model_->isLoadingConfiguration() || isOpeningDevice()) {
        // A click that reached us through the running load's event processing; or a camera opens, to be added
        // once its open ended, which would land in the middle of the load.
        return;
    }
    auto context = application::get_application_context();
    std::wstring path;
    if (!context->show_open_file_dialog(L"Load Configuration...", L"JSON Files", {{L"JSON Files", L".json"}}, path,
                                        model_->configDirectory())) {
        return;
    }
    view_->showProgressBar();
    // The model checks the whole file before it closes the open cameras, so a broken file changes nothing.
    const bool loaded = model_->load_configuration(path, true, processEventsAWhile);
    view_->hideProgressBar();
    if (!loaded) {
        showMessage(L"Error", L"Failed to load the configuration \"" + path + L"\". Check log file for more details.");
    }
    tellDevicesNotFound();
}

} // namespace app
