// The GenICam dock and the Dialogs menu.
#include "app/MainModel.h"
#include "app/MainViewController.h"

#include "app/DeviceEventsViewController.h"
#include "app/LutViewController.h"
#include "app/PropertyViewController.h"
#include "app/VideoDeviceAdapter.h"
#include "filter/FilterBase.h"
#include "filter/FilterPipeline.h"
#include "view_interfaces/IDeviceEventView.h"
#include "view_interfaces/ILutView.h"
#include "view_interfaces/IParameterView.h"
#include "view_interfaces/IPropertyView.h"

#include "device/VideoDeviceController.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "view_interfaces/IGenICamPropertyView.h"
#include "view_interfaces/IMainView.h"
#include "view_interfaces/IMenuItem.h"
#include "view_interfaces/IMenuListButton.h"
#include "vyn/PropertyMap.h"
#include "vyn_ui_records/StreamRestartInfo.h"

#include <spdlog/spdlog.h>

namespace app {
namespace {

const wchar_t* const genICamEntry = L"GenICam Settings";
const wchar_t* const lutEntry = L"LUT";
const wchar_t* const deviceEventsEntry = L"Device Events";

} // namespace

void MainViewController::onShowGenICamSettings()
{
    try {
        if (auto dock = genICamView_.lock()) {
            dock->raise();
            return;
        }
        auto device = model_->selectedDevice();
        if (!device || !device->grabber()) {
            return;
        }
        vyn::Grabber* grabber = device->grabber();
        const vyn::PropCategory root = grabber->devicePropertyMap().findCategory("Root");
        auto dock = view_->showGenICamPropertyView(
            root, grabber,
            [this, alive = std::weak_ptr<const char>(alive_)](
                vyn::Grabber& g, const vyn::ui::StreamRestartInfo& own) -> vyn::ui::StreamRestartInfo {
                if (alive.expired()) {
                    return own; // the dock outlived the controller
                }
                try {
                    // The camera whose stream the controls stopped, normally the selected one: only its controller
                    // may feed that stream or learn that it stays stopped.
                    std::shared_ptr<VideoDeviceController> controller;
                    for (const auto& device : model_->getDevices()) {
                        if (device && device->grabber() == &g) {
                            controller = videoDeviceOf(device);
                        }
                    }
                    if (!controller) {
                        return own;
                    }
                    if (own.restartFailed) {
                        // The controls could not set the stream up again: it stays stopped. The device must not
                        // believe it streams, and the user must learn why the picture stopped.
                        controller->stop();
                        const std::wstring text = L"Failed to restart the stream: " +
                                                  helper::toWide(own.failureMessage);
                        beginInvoke([this, text] {
                            updateStartStopMenu();
                            view_->showMessageBox(L"Error", text, {}, {});
                        });
                        return own;
                    }
                    auto info = controller->streamRestartSetup(g);
                    beginInvoke([this] { updateStartStopMenu(); });
                    return info;
                } catch (const std::exception& e) {
                    spdlog::error("{}", e.what());
                    return own;
                }
            });
        if (dock) {
            dock->setRecordingActive(device->isRecording());
            genICamView_ = dock;
        }
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
    }
}

void MainViewController::updateGenICamView()
{
    auto dock = genICamView_.lock();
    if (!dock) {
        return;
    }
    if (auto device = model_->selectedDevice()) {
        dock->setRecordingActive(device->isRecording());
        dock->setGrabber(device->grabber());
    } else {
        view_->closeGenICamPropertyView();
        genICamView_.reset();
    }
}

void MainViewController::updateDialogsMenu()
{
    const std::wstring tab = Localization::getString("Menu/Tab/Device");
    auto device = model_->selectedDevice();
    if (!device) {
        view_->removeRibbonButton(tab, L"Miscellaneous", L"Dialogs");
        return;
    }
    if (!device->isValid()) {
        return;
    }
    auto* button = view_->addRibbonListButton(tab, L"Miscellaneous", L"Dialogs");
    if (!button) {
        return;
    }
    button->setIcon(L"dialogs.png");
    button->setToolTip(Localization::getString("Tooltip/Dialogs"));
    button->setMultiSelect(true);
    button->onEntryChosen.clear();
    button->clear();
    // Opening or closing a dock refreshes this menu: never from inside its own entry's handler.
    auto addEntry = [&](const wchar_t* text, bool open, std::function<void()> show, std::function<void()> close) {
        auto entry = button->addEntry(text);
        if (!entry) {
            return;
        }
        entry->setChecked(open);
        entry->onToggled.push_back(handlers_.bind([this, show, close](IViewBase*, bool on) {
            beginInvoke([this, on, show, close] {
                (on ? show : close)();
                updateDialogsMenu();
            });
        }));
    };
    addEntry(genICamEntry, !genICamView_.expired(), [this] { onShowGenICamSettings(); },
             [this] {
                 if (!genICamView_.expired()) {
                     view_->closeGenICamPropertyView();
                     genICamView_.reset();
                 }
             });
    auto video = videoDeviceOf(device);
    if (video && video->hasLUT()) {
        addEntry(lutEntry, !lutView_.expired(), [this] { openLutView(); },
                 [this] {
                     lutViewController_.reset();
                     view_->closeLutView();
                 });
    }
    if (video && video->hasEventSelector()) {
        addEntry(deviceEventsEntry, !deviceEventView_.expired(), [this] { openDeviceEventView(); },
                 [this] {
                     deviceEventsViewController_.reset();
                     view_->closeDeviceEventView();
                 });
    }
    updateStatisticsMenu(button);
}

void MainViewController::onShowSettings()
{
    if (!model_->hasDevice()) {
        return;
    }
    auto dock = view_->showPropertyView();
    if (!dock) {
        return;
    }
    if (settingsView_.expired()) {
        dock->onClosed.push_back(handlers_.bind([this](IViewBase*) {
            if (auto controller = std::move(propertyViewController_)) {
                controller->clear_notifications();
            }
        }));
        settingsView_ = dock;
    }
    if (!propertyViewController_) {
        propertyViewController_ = std::make_shared<PropertyViewController>(dock.get());
        updatePropertyView();
    }
}

void MainViewController::updatePropertyView()
{
    if (!propertyViewController_) {
        return;
    }
    auto device = model_->selectedDevice();
    if (!device) {
        propertyViewController_->clear_notifications();
        propertyViewController_.reset();
        view_->closePropertyView();
        return;
    }
    propertyViewController_->reset(videoDeviceOf(device).get());
}

void MainViewController::onResetProperties()
{
    if (model_->hasDevice()) {
        model_->resetDevice();
    }
    onUpdateProperties();
}

void MainViewController::onUpdateProperties()
{
    if (propertyViewController_) {
        propertyViewController_->refresh_all();
    }
}

namespace {

// The device controller behind the selected device, or null.
std::shared_ptr<VideoDeviceController> selectedVideoDevice(MainModel& model)
{
    auto device = model.selectedDevice();
    return device ? videoDeviceOf(device) : nullptr;
}

} // namespace

template <typename Dock, typename Controller>
void MainViewController::openToolDock(std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                                      std::shared_ptr<Dock> (IMainView::*show)())
{
    if (!slot.expired()) {
        return;
    }
    auto dock = (view_.get()->*show)();
    if (!dock) {
        return;
    }
    dock->onClosed.push_back(handlers_.bind([this, &controller](IViewBase*) {
        controller.reset();
        // The dock is still closing: the menu shows its new state at the next pass.
        beginInvoke([this] { updateDialogsMenu(); });
    }));
    if (!controller) {
        controller = std::make_shared<Controller>(dock.get(), selectedVideoDevice(*model_));
    }
    slot = dock;
}

template <typename Dock, typename Controller>
void MainViewController::updateToolDock(const std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                                        void (IMainView::*close)())
{
    if (slot.expired() || !controller) {
        return;
    }
    if (auto device = selectedVideoDevice(*model_)) {
        controller->reset(device);
    } else {
        controller.reset();
        (view_.get()->*close)();
    }
}

void MainViewController::openLutView()
{
    openToolDock(lutView_, lutViewController_, &IMainView::showLutView);
}

void MainViewController::updateLutView()
{
    updateToolDock(lutView_, lutViewController_, &IMainView::closeLutView);
}

void MainViewController::openDeviceEventView()
{
    openToolDock(deviceEventView_, deviceEventsViewController_, &IMainView::showDeviceEventView);
}

void MainViewController::updateDeviceEventsView()
{
    updateToolDock(deviceEventView_, deviceEventsViewController_, &IMainView::closeDeviceEventView);
}

void MainViewController::onShowFilterView()
{
    auto dock = view_->showFilterSettingsView();
    if (!dock) {
        return;
    }
    if (!filterView_.expired()) {
        updateFilterView();
        return;
    }
    auto device = model_->selectedDevice();
    if (!device) {
        return; // shown empty; a later call with a device wires it
    }
    std::vector<std::wstring> names;
    for (const auto& f : device->filters().filters()) {
        names.push_back(f->name());
    }
    dock->updateItems(names);
    dock->enabledChanged.push_back(handlers_.bind([this](IViewBase*, bool enabled) {
        auto open = filterView_.lock();
        auto selected = model_->selectedDevice();
        if (!open || !selected) {
            return;
        }
        const std::wstring chosen = open->selectedItem();
        for (const auto& f : selected->filters().filters()) {
            if (f->name() == chosen) {
                f->setBool(L"Enabled", enabled);
            }
        }
        updateFilterView();
    }));
    dock->selectionChanged.push_back(handlers_.bind([this](IViewBase*, std::wstring) { updateFilterView(); }));
    filterView_ = dock;
    updateFilterView();
}

void MainViewController::updateFilterView()
{
    auto dock = filterView_.lock();
    if (!dock) {
        return;
    }
    dock->clearParameters();
    auto device = model_->selectedDevice();
    if (!device) {
        view_->closeFilterSettingsView();
        return;
    }
    filter::FilterPipeline& pipeline = device->filters();
    const std::wstring chosen = dock->selectedItem();
    for (const auto& f : pipeline.filters()) {
        if (f->name() == chosen) {
            if (f->isEnabled()) {
                dock->addParameters(f->getParameters());
            }
            dock->setItemEnabled(f->isEnabled());
            break;
        }
    }
    dock->setEnabled(pipeline.isActive());
}

} // namespace app
