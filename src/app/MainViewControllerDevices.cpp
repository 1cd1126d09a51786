// Opening, replacing and closing devices, and the messages about them.
#include "app/MainModel.h"
#include "app/MainViewController.h"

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

namespace app {
using Localization::fillIn;

void MainViewController::onOpenDevice(IViewBase* sender)
{
    if (model_->isLoadingConfiguration()) {
        return;
    }
    try {
        if (!chooseDevice_) {
            spdlog::warn("MainViewController::onOpenDevice(): no device selection available.");
            view_->focusWindow();
            return;
        }
        auto model = model_;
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
                showMessage(L"Error", L"Failed to open device.");
            } else if (model_->openDeviceController(grabber, true)) {
                model_->start();
            } else {
                showMessage(L"Error", L"Failed to open device: " + helper::toWide(Plugin::deviceKey(info)) +
                                          L". Check log file for more details.");
            }
        }
        view_->focusWindow();
    } catch (const std::exception& e) {
        showMessage(L"Error", helper::toWide(e.what()));
    }
}

void MainViewController::onCloseDevice(IViewBase*)
{
    auto device = model_->selectedDevice();
    if (!device || model_->isLoadingConfiguration()) {
        return;
    }
    const bool last = model_->getDevices().size() < 2;
    if (auto dock = genICamView_.lock()) {
        // With another camera left the dock stays, emptied now: it must not keep the features of a camera that
        // is about to close; the refresh after the close shows the camera then selected.
        if (last) {
            view_->closeGenICamPropertyView();
        } else {
            dock->clearProperties();
        }
    }
    if (last) {
        view_->closeDeviceEventView();
    }
    // The close runs a moment later and acts on the camera that was selected now: a second click or a tab
    // switch meanwhile cannot make it close another camera, and a camera already gone is left alone.
    std::weak_ptr<IDeviceController> weak = device;
    addTimeout(
        [this, weak] {
            if (auto d = weak.lock()) {
                const auto open = model_->getDevices();
                if (std::find(open.begin(), open.end(), d) != open.end()) {
                    model_->close_device(d, true, true);
                }
            }
            return false;
        },
        32, -1);
}

void MainViewController::update_device(const std::wstring& name)
{
    auto previous = model_->selectedDevice();
    if (!previous || name == helper::toWide(previous->deviceName())) {
        return;
    }
    const vyn::DeviceInfo previousInfo = previous->deviceInfo();
    MainModel::dispatchInvalidate();
    if (!model_->update_device(name)) {
        showMessage(Localization::getString("Messages/Error"), Localization::getString("Messages/FailedToOpenDevice") +
                                                                   name + L". " +
                                                                   Localization::getString("Messages/CheckLogFile"));
        return;
    }
    auto device = model_->device();
    registerDeviceEvents(*device);
    try {
        const vyn::DeviceInfo info = device->deviceInfo();
        std::shared_ptr<LiveViewController> controller;
        {
            std::lock_guard lock(liveViewMutex_);
            auto it = liveViewControllers_.find(Plugin::deviceKey(previousInfo));
            if (it != liveViewControllers_.end()) {
                controller = it->second;
                liveViewControllers_.erase(it);
                liveViewControllers_[Plugin::deviceKey(info)] = controller;
            }
            frameTargets_.clear();
        }
        if (controller) {
            if (auto view = controller->liveView()) {
                view->setDeviceInfo(info);
            }
            controller->clearFrames();
        }
        model_->updateDeviceOrder(deviceOrder());
        MainModel::dispatchRebindWorkspace(info);
        fitView(*device);
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::update_device() failed: {}", e.what());
    }
    model_->start();
    deviceStarted(device);
}

void MainViewController::showDeviceLostMessage(const std::wstring& deviceText, const std::vector<std::wstring>& notes)
{
    std::wstring text = fillIn(Localization::getString("Messages/DeviceLost"), deviceText);
    for (const auto& note : notes) {
        text += L"\n\n" + note;
    }
    view_->showMessageBox(Localization::getString("Messages/ErrorMessageTitle"), text, nullptr, {});
}

void MainViewController::tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text)
{
    const std::string key = Plugin::deviceKey(device);
    closeNotes_[key].push_back(text);
    // A lost device's box is asked for right after its plug-ins heard of the close, in the same pass, and takes
    // the notes; a device the user closed has no box, and its notes go to the status bar.
    beginInvoke([this, key] {
        const auto it = closeNotes_.find(key);
        if (it == closeNotes_.end()) {
            return;
        }
        std::wstring line;
        for (const auto& note : it->second) {
            line += (line.empty() ? L"" : L" ") + note;
        }
        closeNotes_.erase(it);
        view_->showStatusMessage(line);
    });
}

std::wstring MainViewController::noImagesText(const std::wstring& name)
{
    return fillIn(Localization::getString("Messages/NoImagesInLiveMode"), name);
}

void MainViewController::showNoImagesInLiveModeMessage(const std::wstring& name, std::function<void()> done)
{
    view_->showMessageBox(Localization::getString("Messages/ErrorMessageTitle"), noImagesText(name), nullptr,
                          std::move(done));
}

void MainViewController::showFailedToStartLIveMessage(std::shared_ptr<IDeviceController> device,
                                                      std::shared_ptr<IViewBase> liveView)
{
    std::weak_ptr<IDeviceController> weak = device;
    view_->showMessageBox(helper::toWide(device->deviceText()), Localization::getString("Messages/StartLiveFailed"),
                          liveView, handlers_.bind([this, weak] { offerVideoFormats(weak); }));
}

void MainViewController::offerVideoFormats(std::weak_ptr<IDeviceController> weak)
{
    // The box is modal but ticks go on: the camera may have gone while it was open.
    auto device = weak.lock();
    if (!device || !device->isValid()) {
        return;
    }
    device->stop();
    auto dialog = view_->showVideoformatFramerateDialog();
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
    dialog->dialogFinished.push_back(handlers_.bind([this, weak, weakDialog](IViewBase*, bool accepted) {
        try {
            auto d = weak.lock();
            auto open = model_->getDevices();
            if (!d || std::find(open.begin(), open.end(), d) == open.end()) {
                return;
            }
            if (!accepted) {
                model_->close_device(d, true, true);
                return;
            }
            auto dlg = weakDialog.lock();
            model_->select_device(d->deviceInfo());
            if (dlg && model_->selectedDevice() == d) {
                model_->set_videoformat(dlg->pixelFormat(), dlg->resolution().x, dlg->resolution().y);
                model_->set_framerate(dlg->frameRate());
                model_->start();
            }
            updateUI();
        } catch (const std::exception& e) {
            spdlog::warn("-> model->device_failed_to_start += (..){{ VideoformatFramerateDialog::onClose }}: {}",
                         e.what());
        }
    }));
    vyn::Error err(vyn::ErrorMode::Record);
    const vyn::DeviceInfo info = device->deviceInfo();
    dialog->setDevice(info.modelName(err), info.serial(err));
}

void MainViewController::deviceStarted(const std::shared_ptr<IDeviceController>& device)
{
    updateUI();
    if (device->isTriggerModeOn()) {
        if (auto controller = getLiveViewController(device->deviceInfo())) {
            controller->showMessage(L"DeviceStartedInTriggerMode",
                                    Localization::getString("Messages/DeviceStartedInTriggerMode"));
        }
    }
}

} // namespace app
