#include "app/DeviceCommands.h"

#include "app/DeviceDocks.h"
#include "app/DeviceEventRelay.h"
#include "app/LiveViewTabs.h"
#include "app/MainModel.h"

#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "liveview/LiveViewController.h"
#include "plugin_framework/PluginBase.h"
#include "view_interfaces/IGenICamPropertyView.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMainView.h"
#include "view_interfaces/IVideoformatFramerateDialog.h"
#include "vyn/Grabber.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {
using Localization::fillIn;

DeviceCommands::DeviceCommands(const ControllerWiring& wiring, LiveViewTabs& liveViews, DeviceDocks& docks,
                               DeviceEventRelay& deviceEvents, std::function<void()> refresh)
    : wiring_(wiring), liveViews_(liveViews), docks_(docks), deviceEvents_(deviceEvents), refresh_(std::move(refresh))
{
    cameraLink_ = std::make_shared<CameraLink>();
    cameraLink_->gui = &wiring_.gui;
    wiring_.model.setCameraWork([this](std::function<void()> work) { runOnCameraThread(std::move(work)); });
}

DeviceCommands::~DeviceCommands()
{
    wiring_.model.setCameraWork({});
    {
        std::lock_guard lock(cameraLink_->mutex);
        cameraLink_->gui = nullptr;
    }
    cameraLink_->queued.notify_all();
    if (cameraThread_.joinable()) {
        cameraThread_.join();
    }
}

void DeviceCommands::runOnCameraThread(std::function<void()> work)
{
    {
        std::lock_guard lock(cameraLink_->mutex);
        cameraLink_->work.push_back(std::move(work));
    }
    cameraLink_->queued.notify_one();
    if (cameraThread_.joinable()) {
        return;
    }
    // The camera thread: the work in the order it was queued, and once these commands are gone, what is left of it
    // (the settings files of cameras closed last), then it ends.
    cameraThread_ = std::thread([link = cameraLink_] {
        std::unique_lock lock(link->mutex);
        for (;;) {
            link->queued.wait(lock, [&] { return !link->work.empty() || !link->gui; });
            if (link->work.empty()) {
                return;
            }
            auto next = std::move(link->work.front());
            link->work.pop_front();
            lock.unlock();
            try {
                next();
            } catch (const std::exception& e) {
                spdlog::error("DeviceCommands::runOnCameraThread() failed: {}", e.what());
            } catch (...) {
                spdlog::error("DeviceCommands::runOnCameraThread() failed: {}", "unknown error");
            }
            // What the work held (a closed camera's controller) goes here, off the lock.
            next = nullptr;
            lock.lock();
        }
    });
}

void DeviceCommands::closeDevice(const std::shared_ptr<IDeviceController>& device, bool selectNext, bool notify)
{
    wiring_.model.close_device(device, selectNext, notify, wiring_.model.cameraWork());
}

void DeviceCommands::onOpenDevice(IViewBase* sender)
{
    if (wiring_.model.isLoadingConfiguration() || openInProgress_) {
        return;
    }
    try {
        if (!chooseDevice_) {
            spdlog::warn("MainViewController::onOpenDevice(): no device selection available.");
            wiring_.view.focusWindow();
            return;
        }
        MainModel* model = &wiring_.model;
        auto grabber = chooseDevice_([model](const vyn::DeviceInfo& candidate) {
            for (const auto& d : model->getDevices()) {
                if (d->deviceInfo() == candidate) {
                    return false;
                }
            }
            return true;
        });
        if (grabber && grabber->isDeviceValid()) {
            vyn::Error err(vyn::ErrorMode::Record);
            const vyn::DeviceInfo info = grabber->device(err);
            if (err.isError()) {
                wiring_.showMessage(L"Error", L"Failed to open device.");
            } else {
                openChosen(grabber, info);
                return;
            }
        }
        wiring_.view.focusWindow();
    } catch (const std::exception& e) {
        wiring_.showMessage(L"Error", helper::toWide(e.what()));
    }
}

void DeviceCommands::openOffGui(std::shared_ptr<IDeviceController> device, std::function<bool(IDeviceController&)> open,
                                OpenFinished finished)
{
    openInProgress_ = true;
    // The camera thread's: the device is no one else's until its end is handed to the GUI thread.
    runOnCameraThread([this, link = cameraLink_, device, open = std::move(open), finished = std::move(finished)] {
        bool opened = false;
        std::string failure;
        try {
            opened = open(*device);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
        std::lock_guard lock(link->mutex);
        if (link->gui) {
            link->gui->beginInvoke([this, weak = std::weak_ptr<CameraLink>(link), device, opened, failure, finished] {
                // Queued work may outlive these commands by a pass.
                bool live = false;
                if (const auto alive = weak.lock()) {
                    std::lock_guard lock(alive->mutex);
                    live = alive->gui != nullptr;
                }
                if (!live) {
                    return;
                }
                openInProgress_ = false;
                finished(device, opened, failure);
            });
        }
    });
}

void DeviceCommands::openChosen(std::shared_ptr<vyn::Grabber> grabber, const vyn::DeviceInfo& info)
{
    openOffGui(
        wiring_.model.newDevice(), [grabber](IDeviceController& device) { return device.openDevice(grabber); },
        [this, info](const std::shared_ptr<IDeviceController>& device, bool opened, const std::string& failure) {
            openChosenFinished(device, opened, failure, info);
        });
}

void DeviceCommands::openChosenFinished(std::shared_ptr<IDeviceController> device, bool opened,
                                        const std::string& failure, const vyn::DeviceInfo& info)
{
    try {
        if (wiring_.model.addOpenedDevice(device, opened, failure, true)) {
            wiring_.model.start();
        } else {
            wiring_.showMessage(L"Error", L"Failed to open device: " + helper::toWide(Plugin::deviceKey(info)) +
                                              L". Check log file for more details.");
        }
    } catch (const std::exception& e) {
        wiring_.showMessage(L"Error", helper::toWide(e.what()));
    }
    wiring_.view.focusWindow();
}

void DeviceCommands::onCloseDevice(IViewBase*)
{
    auto device = wiring_.model.selectedDevice();
    if (!device || wiring_.model.isLoadingConfiguration()) {
        return;
    }
    const bool last = wiring_.model.getDevices().size() < 2;
    // With another camera left the GenICam dock stays, emptied now: it must not keep the features of a camera
    // that is about to close; the refresh after the close shows the camera then selected.
    docks_.releaseGenICamView(last);
    if (last) {
        wiring_.view.closeDeviceEventView();
    }
    // The close runs a moment later and acts on the camera that was selected now: a second click or a tab
    // switch meanwhile cannot make it close another camera, and a camera already gone is left alone.
    std::weak_ptr<IDeviceController> weak = device;
    wiring_.gui.addTimeout(
        [this, weak] {
            if (auto d = weak.lock()) {
                const auto open = wiring_.model.getDevices();
                if (std::find(open.begin(), open.end(), d) != open.end()) {
                    closeDevice(d, true, true);
                }
            }
            return false;
        },
        32, -1);
}

void DeviceCommands::update_device(const std::wstring& name)
{
    auto previous = wiring_.model.selectedDevice();
    if (!previous || name == helper::toWide(previous->deviceName()) || openInProgress_ ||
        wiring_.model.isLoadingConfiguration()) {
        return;
    }
    // The open waits for the camera's last connection to end (a camera closed a moment ago, silent since, holds it
    // for the transport's retries) and reads the camera: off the GUI thread, the previous camera streaming on.
    std::weak_ptr<IDeviceController> weakPrevious = previous;
    openOffGui(
        wiring_.model.newDevice(), [name](IDeviceController& device) { return device.openDevice(name); },
        [this, weakPrevious, name](const std::shared_ptr<IDeviceController>& device, bool opened,
                                   const std::string& failure) {
            replaceFinished(weakPrevious.lock(), device, opened, failure, name);
        });
}

void DeviceCommands::replaceFinished(std::shared_ptr<IDeviceController> previous,
                                     std::shared_ptr<IDeviceController> device, bool opened, const std::string& failure,
                                     const std::wstring& name)
{
    const auto open = wiring_.model.getDevices();
    if (!previous || std::find(open.begin(), open.end(), previous) == open.end()) {
        // The camera to be replaced was closed or lost meanwhile: the one opened takes a tab of its own.
        if (wiring_.model.addOpenedByName(device, opened, failure, name, {}, true)) {
            wiring_.model.start();
        } else {
            showFailedToOpen(name);
        }
        return;
    }
    const vyn::DeviceInfo previousInfo = previous->deviceInfo();
    MainModel::dispatchInvalidate();
    if (!wiring_.model.replaceDevice(previous, device, opened, failure, name, wiring_.model.cameraWork())) {
        showFailedToOpen(name);
        return;
    }
    deviceEvents_.registerDeviceEvents(*device);
    try {
        const vyn::DeviceInfo info = device->deviceInfo();
        liveViews_.moveLiveView(previousInfo, info);
        wiring_.model.updateDeviceOrder(liveViews_.deviceOrder());
        MainModel::dispatchRebindWorkspace(info);
        liveViews_.fitView(*device);
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::update_device() failed: {}", e.what());
    }
    wiring_.model.start();
    deviceStarted(device);
}

void DeviceCommands::showFailedToOpen(const std::wstring& name)
{
    wiring_.showMessage(Localization::getString("Messages/Error"),
                        Localization::getString("Messages/FailedToOpenDevice") + name + L". " +
                            Localization::getString("Messages/CheckLogFile"));
}

void DeviceCommands::showDeviceLostMessage(const std::wstring& deviceText, const std::vector<std::wstring>& notes)
{
    std::wstring text = fillIn(Localization::getString("Messages/DeviceLost"), deviceText);
    for (const auto& note : notes) {
        text += L"\n\n" + note;
    }
    wiring_.view.showMessageBox(Localization::getString("Messages/ErrorMessageTitle"), text, nullptr, {});
}

void DeviceCommands::tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text)
{
    const std::string key = Plugin::deviceKey(device);
    closeNotes_[key].push_back(text);
    // A lost device's box is asked for right after its plug-ins heard of the close, in the same pass, and takes
    // the notes; a device the user closed has no box, and its notes go to the status bar.
    wiring_.gui.beginInvoke([this, key] {
        const auto it = closeNotes_.find(key);
        if (it == closeNotes_.end()) {
            return;
        }
        std::wstring line;
        for (const auto& note : it->second) {
            line += (line.empty() ? L"" : L" ") + note;
        }
        closeNotes_.erase(it);
        wiring_.view.showStatusMessage(line);
    });
}

std::wstring DeviceCommands::noImagesText(const std::wstring& name)
{
    return fillIn(Localization::getString("Messages/NoImagesInLiveMode"), name);
}

void DeviceCommands::showNoImagesInLiveModeMessage(const std::wstring& name, std::function<void()> done)
{
    wiring_.view.showMessageBox(Localization::getString("Messages/ErrorMessageTitle"), noImagesText(name), nullptr,
                                std::move(done));
}

void DeviceCommands::showFailedToStartLIveMessage(std::shared_ptr<IDeviceController> device,
                                                  std::shared_ptr<IViewBase> liveView)
{
    std::weak_ptr<IDeviceController> weak = device;
    wiring_.view.showMessageBox(helper::toWide(device->deviceText()),
                                Localization::getString("Messages/StartLiveFailed"), liveView,
                                wiring_.handlers.bind([this, weak] { offerVideoFormats(weak); }));
}

void DeviceCommands::offerVideoFormats(std::weak_ptr<IDeviceController> weak)
{
    // The box is modal but ticks go on: the camera may have gone while it was open.
    auto device = weak.lock();
    if (!device || !device->isValid()) {
        return;
    }
    device->stop();
    auto dialog = wiring_.view.showVideoformatFramerateDialog();
    if (!dialog) {
        return;
    }
    // Every step acts on the camera that failed, and on nothing once it is gone: the dialog is not modal, so the
    // selection may have moved on or the camera may have been closed meanwhile.
    dialog->pixelFormatsProvider = [weak] {
        auto d = weak.lock();
        return d ? d->pixelFormatNames() : std::vector<std::string>{};
    };
    dialog->resolutionsProvider = [weak](std::string) {
        std::vector<orvix::Vec2<int>> sizes;
        if (auto d = weak.lock()) {
            for (uint64_t s : d->resolutions()) {
                sizes.push_back({static_cast<int32_t>(s & 0xffffffffu), static_cast<int32_t>(s >> 32)});
            }
        }
        return sizes;
    };
    dialog->frameRatesProvider = [weak] {
        auto d = weak.lock();
        return d ? d->framerates() : std::vector<double>{};
    };
    auto guarded = [weak](const char* what, auto apply) {
        return [weak, what, apply](IViewBase*, auto value) {
            try {
                if (auto d = weak.lock()) {
                    apply(*d, value);
                }
            } catch (const std::exception& e) {
                spdlog::error("QtVideoformatFramerateDialog::{} - {}", what, e.what());
            }
        };
    };
    dialog->pixelformatChanged.push_back(
        guarded("pixelformatChanged", [](IDeviceController& d, std::string name) { d.setPixelformat(name); }));
    dialog->resolutionChanged.push_back(guarded(
        "resolutionChanged", [](IDeviceController& d, orvix::Vec2<int> size) { d.setResolution(size.x, size.y); }));
    dialog->framerateChanged.push_back(
        guarded("framerateChanged", [](IDeviceController& d, float rate) { d.setFramerate(rate); }));
    std::weak_ptr<IVideoformatFramerateDialog> weakDialog = dialog;
    dialog->dialogFinished.push_back(wiring_.handlers.bind([this, weak, weakDialog](IViewBase*, bool accepted) {
        try {
            auto d = weak.lock();
            auto open = wiring_.model.getDevices();
            if (!d || std::find(open.begin(), open.end(), d) == open.end()) {
                return;
            }
            if (!accepted) {
                closeDevice(d, true, true);
                return;
            }
            auto dlg = weakDialog.lock();
            wiring_.model.select_device(d->deviceInfo());
            if (dlg && wiring_.model.selectedDevice() == d) {
                wiring_.model.set_videoformat(dlg->pixelFormat(), dlg->resolution().x, dlg->resolution().y);
                wiring_.model.set_framerate(dlg->frameRate());
                wiring_.model.start();
            }
            refresh_();
        } catch (const std::exception& e) {
            spdlog::warn("-> model->device_failed_to_start += (..){{ VideoformatFramerateDialog::onClose }}: {}",
                         e.what());
        }
    }));
    vyn::Error err(vyn::ErrorMode::Record);
    const vyn::DeviceInfo info = device->deviceInfo();
    dialog->setDevice(info.modelName(err), info.serial(err));
}

void DeviceCommands::deviceOpened(const std::shared_ptr<IDeviceController>& d)
{
    deviceEvents_.registerDeviceEvents(*d);
    // The queued work holds the camera weakly: a camera closed before the tick gets no live view.
    std::weak_ptr<IDeviceController> weak = d;
    wiring_.gui.beginInvoke([this, weak] {
        if (auto device = weak.lock(); device && wiring_.model.isDeviceOpen(device->deviceInfo())) {
            liveViews_.addLiveView(device);
            deviceStarted(device);
        }
    });
}

void DeviceCommands::deviceLost(const std::shared_ptr<IDeviceController>& d)
{
    // A silent camera is often asked about before its loss is known: one camera, one box.
    wiring_.view.closeMessageBoxes(noImagesText(helper::toWide(d->deviceName())));
    std::vector<std::wstring> notes;
    if (const auto it = closeNotes_.find(Plugin::deviceKey(d->deviceInfo())); it != closeNotes_.end()) {
        notes = std::move(it->second);
        closeNotes_.erase(it);
    }
    showDeviceLostMessage(helper::toWide(d->deviceText()), notes);
}

void DeviceCommands::startFailed(const std::shared_ptr<IDeviceController>& d)
{
    // Raised inside the open command, before the queued live view exists: the message waits for the next
    // pass, and only for as long as that camera is still open.
    std::weak_ptr<IDeviceController> weak = d;
    wiring_.gui.beginInvoke([this, weak] {
        auto device = weak.lock();
        if (!device || !wiring_.model.isDeviceOpen(device->deviceInfo())) {
            return;
        }
        auto controller = liveViews_.getLiveViewController(device->deviceInfo());
        showFailedToStartLIveMessage(device, controller ? controller->liveView() : nullptr);
    });
}

void DeviceCommands::deviceStarted(const std::shared_ptr<IDeviceController>& device)
{
    refresh_();
    if (device->isTriggerModeOn()) {
        if (auto controller = liveViews_.getLiveViewController(device->deviceInfo())) {
            controller->showMessage(L"DeviceStartedInTriggerMode",
                                    Localization::getString("Messages/DeviceStartedInTriggerMode"));
        }
    }
}

} // namespace app
