#include "app/DeviceDocks.h"

#include "app/DeviceStatusBar.h"
#include "app/MainModel.h"

#include "app/VideoDeviceAdapter.h"
#include "filter/FilterBase.h"
#include "filter/FilterPipeline.h"
#include "view_controllers/DeviceEventsViewController.h"
#include "view_controllers/LutViewController.h"
#include "view_controllers/PropertyViewController.h"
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

DeviceDocks::DeviceDocks(const ControllerWiring& wiring, DeviceStatusBar& status,
                         std::function<void()> startStopChanged)
    : wiring_(wiring), status_(status), startStopChanged_(std::move(startStopChanged))
{
}

void DeviceDocks::onShowGenICamSettings()
{
    try {
        if (auto dock = genICamView_.lock()) {
            dock->raise();
            return;
        }
        auto device = wiring_.model.selectedDevice();
        if (!device || !device->grabber()) {
            return;
        }
        vyn::Grabber* grabber = device->grabber();
        const vyn::PropCategory root = grabber->devicePropertyMap().findCategory("Root");
        auto dock = wiring_.view.showGenICamPropertyView(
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
                    for (const auto& device : wiring_.model.getDevices()) {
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
                        const std::wstring text =
                            L"Failed to restart the stream: " + helper::toWide(own.failureMessage);
                        wiring_.gui.beginInvoke([this, text] {
                            startStopChanged_();
                            wiring_.view.showMessageBox(L"Error", text, {}, {});
                        });
                        return own;
                    }
                    auto info = controller->streamRestartSetup(g);
                    wiring_.gui.beginInvoke([this] { startStopChanged_(); });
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

void DeviceDocks::updateGenICamView()
{
    auto dock = genICamView_.lock();
    if (!dock) {
        return;
    }
    if (auto device = wiring_.model.selectedDevice()) {
        dock->setRecordingActive(device->isRecording());
        dock->setGrabber(device->grabber());
    } else {
        wiring_.view.closeGenICamPropertyView();
        genICamView_.reset();
    }
}

void DeviceDocks::closeGenICamView()
{
    if (!genICamView_.expired()) {
        wiring_.view.closeGenICamPropertyView();
        genICamView_.reset();
    }
}

void DeviceDocks::releaseGenICamView(bool lastDevice)
{
    if (auto dock = genICamView_.lock()) {
        if (lastDevice) {
            wiring_.view.closeGenICamPropertyView();
        } else {
            dock->clearProperties();
        }
    }
}

void DeviceDocks::updateDialogsMenu()
{
    const std::wstring tab = Localization::getString("Menu/Tab/Device");
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        wiring_.view.removeRibbonButton(tab, L"Miscellaneous", L"Dialogs");
        return;
    }
    if (!device->isValid()) {
        return;
    }
    auto* button = wiring_.view.addRibbonListButton(tab, L"Miscellaneous", L"Dialogs");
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
        entry->onToggled.push_back(wiring_.handlers.bind([this, show, close](IViewBase*, bool on) {
            wiring_.gui.beginInvoke([this, on, show, close] {
                (on ? show : close)();
                updateDialogsMenu();
            });
        }));
    };
    addEntry(
        genICamEntry, !genICamView_.expired(), [this] { onShowGenICamSettings(); }, [this] { closeGenICamView(); });
    auto video = videoDeviceOf(device);
    if (video && video->hasLUT()) {
        addEntry(
            lutEntry, !lutView_.expired(), [this] { openLutView(); },
            [this] {
                lutViewController_.reset();
                wiring_.view.closeLutView();
            });
    }
    if (video && video->hasEventSelector()) {
        addEntry(
            deviceEventsEntry, !deviceEventView_.expired(), [this] { openDeviceEventView(); },
            [this] {
                deviceEventsViewController_.reset();
                wiring_.view.closeDeviceEventView();
            });
    }
    status_.updateStatisticsMenu(button);
}

void DeviceDocks::onShowSettings()
{
    if (!wiring_.model.hasDevice()) {
        return;
    }
    auto dock = wiring_.view.showPropertyView();
    if (!dock) {
        return;
    }
    if (settingsView_.expired()) {
        dock->onClosed.push_back(wiring_.handlers.bind([this](IViewBase*) {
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

void DeviceDocks::updatePropertyView()
{
    if (!propertyViewController_) {
        return;
    }
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        propertyViewController_->clear_notifications();
        propertyViewController_.reset();
        wiring_.view.closePropertyView();
        return;
    }
    propertyViewController_->reset(videoDeviceOf(device).get());
}

void DeviceDocks::onResetProperties()
{
    if (wiring_.model.hasDevice()) {
        wiring_.model.resetDevice();
    }
    onUpdateProperties();
}

void DeviceDocks::onUpdateProperties()
{
    if (propertyViewController_) {
        propertyViewController_->refresh_all();
    }
}

void DeviceDocks::processPropertyTasks()
{
    if (auto properties = propertyViewController_) {
        properties->process_pending_tasks();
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
void DeviceDocks::openToolDock(std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                               std::shared_ptr<Dock> (IMainView::*show)())
{
    if (!slot.expired()) {
        return;
    }
    auto dock = (wiring_.view.*show)();
    if (!dock) {
        return;
    }
    dock->onClosed.push_back(wiring_.handlers.bind([this, &controller](IViewBase*) {
        controller.reset();
        // The dock is still closing: the menu shows its new state at the next pass.
        wiring_.gui.beginInvoke([this] { updateDialogsMenu(); });
    }));
    if (!controller) {
        controller = std::make_shared<Controller>(dock.get(), selectedVideoDevice(wiring_.model));
    }
    slot = dock;
}

template <typename Dock, typename Controller>
void DeviceDocks::updateToolDock(const std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                                 void (IMainView::*close)())
{
    if (slot.expired() || !controller) {
        return;
    }
    if (auto device = selectedVideoDevice(wiring_.model)) {
        controller->reset(device);
    } else {
        controller.reset();
        (wiring_.view.*close)();
    }
}

void DeviceDocks::openLutView()
{
    openToolDock(lutView_, lutViewController_, &IMainView::showLutView);
}

void DeviceDocks::updateLutView()
{
    updateToolDock(lutView_, lutViewController_, &IMainView::closeLutView);
}

void DeviceDocks::openDeviceEventView()
{
    openToolDock(deviceEventView_, deviceEventsViewController_, &IMainView::showDeviceEventView);
}

void DeviceDocks::updateDeviceEventsView()
{
    updateToolDock(deviceEventView_, deviceEventsViewController_, &IMainView::closeDeviceEventView);
}

void DeviceDocks::onShowFilterView()
{
    auto dock = wiring_.view.showFilterSettingsView();
    if (!dock) {
        return;
    }
    if (!filterView_.expired()) {
        updateFilterView();
        return;
    }
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        return; // shown empty; a later call with a device wires it
    }
    std::vector<std::wstring> names;
    for (const auto& f : device->filters().filters()) {
        names.push_back(f->name());
    }
    dock->updateItems(names);
    dock->enabledChanged.push_back(wiring_.handlers.bind([this](IViewBase*, bool enabled) {
        auto open = filterView_.lock();
        auto selected = wiring_.model.selectedDevice();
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
    dock->selectionChanged.push_back(wiring_.handlers.bind([this](IViewBase*, std::wstring) { updateFilterView(); }));
    filterView_ = dock;
    updateFilterView();
}

void DeviceDocks::updateFilterView()
{
    auto dock = filterView_.lock();
    if (!dock) {
        return;
    }
    dock->clearParameters();
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        wiring_.view.closeFilterSettingsView();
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
