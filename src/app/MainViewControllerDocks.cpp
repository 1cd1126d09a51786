// The GenICam dock and the Dialogs menu.
#include "app/MainModel.h"
#include "app/MainViewController.h"

#include "device/VideoDeviceController.h"
#include "helper/Localization.h"
#include "qtview/interfaces/IGenICamPropertyView.h"
#include "qtview/interfaces/IMainView.h"
#include "qtview/interfaces/IMenuItem.h"
#include "qtview/interfaces/IMenuListButton.h"
#include "vyn/PropertyMap.h"
#include "vyn_ui/StreamRestartInfo.h"

#include <spdlog/spdlog.h>

namespace app {
namespace {

const wchar_t* const genICamEntry = L"GenICam Settings";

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
                    auto selected = model_->selectedDevice();
                    auto controller = selected ? selected->videoDevice() : nullptr;
                    if (!controller) {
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
    // The LUT and device-event entries join when their docks' controllers exist in the program.
    if (auto entry = button->addEntry(genICamEntry)) {
        entry->setChecked(!genICamView_.expired());
        entry->onToggled.push_back(handlers_.bind([this](IViewBase*, bool on) {
            // Opening or closing a dock refreshes this menu: never from inside its own entry's handler.
            beginInvoke([this, on] {
                if (on) {
                    onShowGenICamSettings();
                } else if (!genICamView_.expired()) {
                    view_->closeGenICamPropertyView();
                    genICamView_.reset();
                }
                updateDialogsMenu();
            });
        }));
    }
}

} // namespace app
