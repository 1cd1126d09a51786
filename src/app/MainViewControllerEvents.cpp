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
    on(v.onLiveViewActivated, [this](IViewBase* sender) { onLiveViewActivated(sender); });
    on(v.onShowFilterView, [this](IViewBase*) { onShowFilterView(); });
    on(v.onTick, [this](IViewBase*) { updateStatusBar(); });
    on(v.onKeyDown, [this](IViewBase*, orvix::Keys key) { onKeyDown(key); });
    on(v.onKeyUp, [this](IViewBase*, orvix::Keys key) { onKeyUp(key); });
    on(v.onLiveViewsChanged, [this](IViewBase*) { model_->updateDeviceOrder(deviceOrder()); });
    on(v.onFullScreenChanged, [this](IViewBase*, bool entered) { onToggleFullscreen(entered); });
    // The full-screen window is still changing its layout when the keys arrive: fit at the next pass.
    auto fitAll = [this](bool fit) {
        beginInvoke([this, fit] {
            for (const auto& [name, controller] : liveViewSnapshot()) {
                if (auto view = controller->liveView()) {
                    fitZoom(view->deviceInfo, controller, fit, !fit);
                }
            }
        });
    };
    on(v.onZoomFitAll, [fitAll](IViewBase*) { fitAll(true); });
    on(v.onZoomFillAll, [fitAll](IViewBase*) { fitAll(false); });
}

void MainViewController::register_model_events()
{
    auto& m = *model_;
    auto on = [this](auto& list, auto handler) { list.push_back(handlers_.bind(std::move(handler))); };
    // Worker thread: only the message box, on the GUI thread.
    on(m.saveFailedEvents, [this](IViewBase*, std::wstring& reason) { showFailedToSaveImageMessage(reason); });
    on(m.deviceLostEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) {
        // A silent camera is often asked about before its loss is known: one camera, one box.
        view_->closeMessageBoxes(noImagesText(helper::toWide(d->deviceName())));
        std::vector<std::wstring> notes;
        if (const auto it = closeNotes_.find(Plugin::deviceKey(d->deviceInfo())); it != closeNotes_.end()) {
            notes = std::move(it->second);
            closeNotes_.erase(it);
        }
        showDeviceLostMessage(helper::toWide(d->deviceText()), notes);
    });
    on(m.deviceSelectedEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) {
        // At once: a box about the camera that was left (its loss) may hold up the ticks for long.
        showSelectedDeviceStatus();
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
        model_->updateDeviceOrder(deviceOrder());
    });
    on(m.noImagesEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) {
        showNoImagesInLiveModeMessage(helper::toWide(d->deviceName()), {});
    });
    on(m.frameReceivedEvents,
       [this](IViewBase*, IDeviceController* d, kelpix::image_descriptor frame) { updateLiveView(*d, frame); });
    on(m.deviceOpenedEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) {
        registerDeviceEvents(*d);
        // The queued work holds the camera weakly: a camera closed before the tick gets no live view.
        std::weak_ptr<IDeviceController> weak = d;
        beginInvoke([this, weak] {
            if (auto device = weak.lock(); device && model_->isDeviceOpen(device->deviceInfo())) {
                addLiveView(device);
                deviceStarted(device);
            }
        });
    });
    // The filter dock shows the parameters of the format now streamed; reported on a library thread, it waits
    // for the GUI thread.
    on(m.videoFormatChangedEvents, [this](IViewBase*, IDeviceController&) {
        if (std::this_thread::get_id() == guiThread_) {
            updateFilterView();
        } else {
            beginInvoke([this] { updateFilterView(); });
        }
    });
    on(m.startFailedEvents, [this](IViewBase*, std::shared_ptr<IDeviceController> d) {
        // Raised inside the open command, before the queued live view exists: the message waits for the next
        // pass, and only for as long as that camera is still open.
        std::weak_ptr<IDeviceController> weak = d;
        beginInvoke([this, weak] {
            auto device = weak.lock();
            if (!device || !model_->isDeviceOpen(device->deviceInfo())) {
                return;
            }
            auto controller = getLiveViewController(device->deviceInfo());
            showFailedToStartLIveMessage(device, controller ? controller->liveView() : nullptr);
        });
    });
    on(m.pixelValueEvents, [this](IViewBase*, orvix::Vec2<int> position, orvix::Color& color) {
        pointerPosition_ = position;
        pointerColor_ = color;
        updateDeviceInfo();
    });
}

void MainViewController::registerDeviceEvents(IDeviceController& device)
{
    // The callables run on library threads: they queue the GUI work, and do nothing once the controller is gone.
    auto queue = [this](std::function<void()> work) {
        return handlers_.bind([this, work](auto&&...) { beginInvoke(work); });
    };
    // A change of the picture's size refits that camera's own view while it is the one the user works in. A camera
    // that reports its size while it opens (its configuration applied) keeps the zoom its view was given, and no
    // other view is touched.
    auto changed = [this](std::function<void()> rebuild, bool formatChanged, bool refit = false) {
        return handlers_.bind([this, rebuild, formatChanged, refit](IDeviceController& device) {
            beginInvoke(rebuild);
            if (refit) {
                beginInvoke([this, info = device.deviceInfo()] {
                    if (auto d = model_->findDevice(info); d && d == activeViewDevice()) {
                        fitView(*d);
                    }
                });
            }
            model_->notifyDevicePropertiesChanged();
            if (formatChanged) {
                model_->notifyVideoFormatChanged();
            }
        });
    };
    auto recordingRebuild = [this] {
        updateGenICamView();
        updateDeviceMenu();
        updatePixelformatMenu();
        updateResolutionMenu();
        updateFramerateMenu();
        updateVideonormMenu();
        updateInputchannelMenu();
        updateBinningSkippingMenu();
    };
    IDeviceController::DeviceEvents events;
    events.pixelformatChanged = changed(
        [this] {
            updatePixelformatMenu();
            updateResolutionMenu();
            updateFramerateMenu();
        },
        false);
    events.polarizationChanged = changed([this] { updatePolarizationMenu(); }, false);
    events.resolutionChanged = changed(
        [this] {
            updateResolutionMenu();
            updateFramerateMenu();
        },
        true, true);
    events.framerateChanged = changed([this] { updateFramerateMenu(); }, false);
    events.binningSkippingChanged = changed(
        [this] {
            updateBinningSkippingMenu();
            updateResolutionMenu();
            updateFramerateMenu();
        },
        false, true);
    events.recordingStarted = queue(recordingRebuild);
    events.recordingStopped = queue(recordingRebuild);
    events.recordingFailed = handlers_.bind([this](IDeviceController&, const std::string& message) {
        const std::wstring text = L"Video Recoding Failed: \n" + helper::toWide(message);
        beginInvoke([this, text] { showMessage(L"Error", text); });
    });
    device.setDeviceEvents(std::move(events));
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
    model_->loadDefaultConfiguration();
    // The work the opening queued (the plug-ins hear of the selected camera and read their files) runs first, so
    // that the one box names every file kept at start.
    processTimeouts();
    MainModel::processPluginTimeouts();
    // Each box and the device selection run the event loop, where the window may close: what follows a close
    // would open a dialog for a program that is ending.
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
    beginInvoke([this] {
        for (const auto& [name, controller] : liveViewSnapshot()) {
            if (auto view = controller->liveView()) {
                fitZoom(view->deviceInfo, controller, false, false);
            }
        }
    });
}

void MainViewController::onMainViewClose()
{
    closed_ = true;
    onClose();
    MainModel::dispatchOnUnload();
}

void MainViewController::onToggleFullscreen(bool entered)
{
    beginInvoke([this, entered] {
        const auto controllers = liveViewSnapshot();
        for (const auto& [name, controller] : controllers) {
            auto view = controller->liveView();
            if (!view) {
                continue;
            }
            fitZoom(view->deviceInfo, controller, true, false);
            view->setSelected(controllers.size() >= 2 || !entered);
        }
    });
}

void MainViewController::onLiveViewActivated(IViewBase* sender)
{
    activeLiveView_ = dynamic_cast<ILiveView*>(sender);
    if (!activeLiveView_) {
        return;
    }
    const vyn::DeviceInfo info = activeLiveView_->deviceInfo;
    activeLiveViewController_ = getLiveViewController(info);
    // While several cameras close (the window closes, a configuration loads) the tab shown next belongs to a
    // camera that has already left the model: there is nothing to select.
    if (model_->isDeviceOpen(info)) {
        model_->select_device(info);
    }
}

std::shared_ptr<IDeviceController> MainViewController::activeViewDevice() const
{
    auto view = activeLiveViewController_ ? activeLiveViewController_->liveView() : nullptr;
    return view ? model_->findDevice(view->deviceInfo) : nullptr;
}

void MainViewController::turnActiveView(const std::function<void(LiveViewController&, FlipState&)>& turn)
{
    if (auto device = activeViewDevice()) {
        turn(*activeLiveViewController_, device->transform());
    }
}

void MainViewController::onRotateLeft()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.rotation = c.rotateLeft(); });
}

void MainViewController::onRotateRight()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.rotation = c.rotateRight(); });
}

void MainViewController::onFlipHorizontal()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.horizontal_flip = c.toggleFlipHorizontal(); });
}

void MainViewController::onFlipVertical()
{
    turnActiveView([](LiveViewController& c, FlipState& s) { s.vertical_flip = c.toggleFlipVertical(); });
}

void MainViewController::onKeyDown(int key)
{
    if (activeLiveView_) {
        activeLiveView_->keyDown(key);
    }
}

void MainViewController::onKeyUp(int key)
{
    if (activeLiveView_) {
        activeLiveView_->keyUp(key);
    }
}

void MainViewController::updateStatusBar()
{
    // The frame thread reads this copy instead of asking the window from its own thread.
    minimized_.store(view_->isMinimized());
    model_->update();
    if (auto device = model_->selectedDevice()) {
        const int64_t now = nowMs();
        if (now - lastStatisticsUpdateMs_ > 100) {
            device->updateStatistics(statistics_);
            recordingDropped_ = device->isRecording() ? device->recordingFramesDropped() : -1;
            lastStatisticsUpdateMs_ = now;
            updateStatisticsView();
            showStatistics();
        }
    }
    // The property panel's row work first: the controller's own work may rely on the rows.
    if (auto properties = propertyViewController_) {
        properties->process_pending_tasks();
    }
    processTimeouts();
    MainModel::processPluginTimeouts();
}

void MainViewController::updateUI()
{
    const bool hasDevice = model_->hasDevice();
    updateDeviceMenu();
    updatePixelformatMenu();
    updateResolutionMenu();
    updateFramerateMenu();
    updateVideonormMenu();
    updateInputchannelMenu();
    updateBinningSkippingMenu();
    updateDialogsMenu();
    updateFocusMenu();
    updatePolarizationMenu();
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

void MainViewController::updateDeviceInfo()
{
    StatusInfo info;
    info.value0 = info.value1 = info.value2 = 255;
    try {
        if (auto d = model_->selectedDevice(); d && !d->isDeviceLost()) {
            info.x = pointerPosition_.x;
            info.y = pointerPosition_.y;
            info.value0 = pointerColor_.r;
            info.value1 = pointerColor_.g;
            info.value2 = pointerColor_.b;
            info.text1 = helper::toWide(d->deviceText());
            info.rate2 = d->measuredFramerate();
            if (d->videoformatsAvailable()) {
                const VideoFormat format = d->videoformat();
                info.text2 = helper::toWide(format.pixelFormatName) + L" (" + std::to_wstring(format.width) + L"x" +
                             std::to_wstring(format.height) + L")";
            }
            // A camera that has not told its rate yet reports -1: shown as 0 like a camera without one.
            if (d->framerateAvailable() && d->framerate() >= 0) {
                info.rate1 = static_cast<float>(d->framerate());
            }
        } else {
            // A closed or lost camera's counts and zoom would otherwise stay beside an empty window.
            statusParameters_.setString(L"Frames Delivered/Dropped", L"");
            statusParameters_.setString(L"Zoom", L"");
            statusParameters_.setString(recordingDroppedItem_, L"");
        }
    } catch (const std::exception&) {
        spdlog::warn("Error in :.updateDevcieInfo():");
    }
    view_->setStatusInfo(info);
    view_->setStatusItems(statusParameters_);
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
    if (model_->isLoadingConfiguration()) {
        return; // a click that reached us through the running load's event processing
    }
    auto context = application::get_application_context();
    std::wstring path;
    if (!context->show_open_file_dialog(L"Load Configuration...", L"JSON Files", {{L"JSON Files", L".json"}}, path,
                                        model_->configDirectory())) {
        return;
    }
    view_->showProgressBar();
    // The model checks the whole file before it closes the open cameras, so a broken file changes nothing.
    const bool loaded = model_->load_configuration(path, true, [] {
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    });
    view_->hideProgressBar();
    if (!loaded) {
        showMessage(L"Error", L"Failed to load the configuration \"" + path + L"\". Check log file for more details.");
    }
    tellDevicesNotFound();
}

} // namespace app
