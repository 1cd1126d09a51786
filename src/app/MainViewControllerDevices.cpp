// Opening, replacing and closing devices, and the messages about them.
#include "app/MainModel.h"
#include "app/MainViewController.h"

#include "app/PluginBase.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "liveview/LiveViewController.h"
#include "qtview/interfaces/ILiveView.h"
#include "qtview/interfaces/IMainView.h"
#include "vyn/Grabber.h"

#include <spdlog/spdlog.h>

namespace app {
namespace {

// The first "{}" of a translated text replaced by value; a plain replacement, so braces in a translation or a
// device name cannot make formatting throw.
std::wstring fillIn(std::wstring text, const std::wstring& value)
{
    const auto at = text.find(L"{}");
    if (at == std::wstring::npos) {
        return text + L" " + value;
    }
    return text.replace(at, 2, value);
}

} // namespace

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
    if (model_->getDevices().size() < 2) {
        view_->closeGenICamPropertyView();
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
        }
        if (controller) {
            if (auto view = controller->liveView()) {
                view->setDeviceInfo(info);
            }
            controller->clearFrames();
        }
        model_->updateDeviceOrder(view_->openDeviceInfos());
        MainModel::dispatchRebindWorkspace(info);
        fitView();
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::update_device() failed: {}", e.what());
    }
    model_->start();
    deviceStarted(device);
}

void MainViewController::showDeviceLostMessage(const std::wstring& deviceText)
{
    view_->showMessageBox(Localization::getString("Messages/ErrorMessageTitle"),
                          fillIn(Localization::getString("Messages/DeviceLost"), deviceText), nullptr, {});
}

void MainViewController::showNoImagesInLiveModeMessage(const std::wstring& name, std::function<void()> done)
{
    view_->showMessageBox(Localization::getString("Messages/ErrorMessageTitle"),
                          fillIn(Localization::getString("Messages/NoImagesInLiveMode"), name), nullptr,
                          std::move(done));
}

void MainViewController::showFailedToStartLIveMessage(std::shared_ptr<IDeviceController> device,
                                                      std::shared_ptr<IViewBase> liveView)
{
    std::weak_ptr<IDeviceController> weak = device;
    view_->showMessageBox(helper::toWide(device->deviceText()), Localization::getString("Messages/StartLiveFailed"),
                          liveView, [weak] {
                              // The box is modal but ticks go on: the camera may have gone while it was open.
                              if (auto d = weak.lock(); d && d->isValid()) {
                                  d->stop();
                              }
                          });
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
