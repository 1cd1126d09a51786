// The selected device's stream counters: the status bar item with its breakdown, and the statistics page of the
// Dialogs menu.
#include "app/MainModel.h"
#include "app/MainViewController.h"

#include "helper/TextUtil.h"
#include "liveview/LiveViewController.h"
#include "view_interfaces/IMainView.h"
#include "view_interfaces/IMenuItem.h"
#include "view_interfaces/IMenuListButton.h"
#include "view_interfaces/IPropertyView.h"
#include "view_interfaces/IPropertyViewInfoParamater.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {
namespace {

const wchar_t* const statisticsItem = L"Frames Delivered/Dropped";
const wchar_t* const statisticsTitle = L"Statistics";
// A plug-in page names its sections by group; the category and the group are one here.
const wchar_t* const statisticsCategory = L"General";

uint64_t droppedFrames(const std::array<uint64_t, vyn::StreamCounterCount>& c)
{
    return vyn::StreamStatistics{c}.dropped();
}

} // namespace

std::string MainViewController::formatStatistics(const std::array<uint64_t, vyn::StreamCounterCount>& c)
{
    return "Frames Delivered: " + std::to_string(c[vyn::SinkDelivered]) +
           "\nFrames Dropped: \n  Device Transmission Error: " + std::to_string(c[vyn::DeviceTransmissionError]) +
           "\n  Driver Transform Underrun: " + std::to_string(c[vyn::TransformUnderrun]) +
           "\n  Driver Underrun: " + std::to_string(c[vyn::DriverUnderrun]);
}

std::vector<std::pair<std::wstring, std::wstring>>
MainViewController::makeStatisticsParameters(const std::array<uint64_t, vyn::StreamCounterCount>& c)
{
    return {{L"Frames Delivered", std::to_wstring(c[vyn::SinkDelivered])},
            {L"Device Transmission Error", std::to_wstring(c[vyn::DeviceTransmissionError])},
            {L"Driver Transform Underrun", std::to_wstring(c[vyn::TransformUnderrun])},
            {L"Driver Underrun", std::to_wstring(c[vyn::DriverUnderrun])}};
}

void MainViewController::showStatistics()
{
    if (!statusParameters_.hasParameter(statisticsItem, helper::STRING)) {
        return;
    }
    statusParameters_.setString(statisticsItem, std::to_wstring(statistics_[vyn::SinkDelivered]) + L"/" +
                                                    std::to_wstring(droppedFrames(statistics_)));
    const bool recording = recordingDropped_ >= 0;
    const std::wstring recorded = recording ? std::to_wstring(recordingDropped_) : std::wstring();
    std::wstring toolTip = helper::toWide(formatStatistics(statistics_));
    if (recording) {
        toolTip += L"\n" + recordingDroppedItem_ + L": " + recorded;
    }
    statusParameters_.setString(recordingDroppedItem_, recorded);
    for (const auto& p : statusParameters_.getParameters()) {
        if (p->getName() == statisticsItem || p->getName() == recordingDroppedItem_) {
            p->setDescription(toolTip);
        }
    }
    updateDeviceInfo();
}

void MainViewController::showSelectedDeviceStatus()
{
    statistics_.fill(0);
    recordingDropped_ = -1;
    pointerPosition_ = {0, 0};
    pointerColor_ = {0, 0, 0, 0};
    auto device = model_->selectedDevice();
    auto view = device ? getLiveViewController(device->deviceInfo()) : nullptr;
    statusParameters_.setString(L"Zoom", L"");
    if (view) {
        setZoomItem(view->zoom());
    }
    try {
        if (device && !device->isDeviceLost()) {
            device->updateStatistics(statistics_);
            recordingDropped_ = device->isRecording() ? device->recordingFramesDropped() : -1;
        }
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::showSelectedDeviceStatus() failed: {}", e.what());
    }
    lastStatisticsUpdateMs_ = nowMs();
    updateStatisticsView();
    if (device) {
        showStatistics(); // and the device's texts
    } else {
        updateDeviceInfo();
    }
}

void MainViewController::updateStatisticsView()
{
    if (!statisticsView_) {
        return;
    }
    for (const auto& [name, value] : makeStatisticsParameters(statistics_)) {
        if (auto row = statisticsRows_.find(name); row != statisticsRows_.end() && row->second) {
            row->second->setText(value);
        }
    }
}

void MainViewController::showStatisticsView()
{
    auto device = model_->selectedDevice();
    if (!device || !device->isValid()) {
        spdlog::info("No selected device.");
        return;
    }
    if (statisticsView_) {
        statisticsView_->raiseView();
        return;
    }
    device->updateStatistics(statistics_);
    lastStatisticsUpdateMs_ = nowMs();
    IPropertyView* page = view_->showGenericPropertyView(statisticsTitle);
    if (!page) {
        return;
    }
    statisticsView_ = page;
    for (const auto& [name, value] : makeStatisticsParameters(statistics_)) {
        statisticsRows_[name] = page->addInfoParameter(statisticsCategory, statisticsCategory, name, value);
    }
    page->expandAll();
    page->onClosed.push_back(handlers_.bind([this, page](IViewBase*) {
        if (statisticsView_ != page) {
            return;
        }
        statisticsView_ = nullptr;
        statisticsRows_.clear();
        // The page is still closing, perhaps from the menu's own entry: the menu follows at the next pass.
        beginInvoke([this] { updateDialogsMenu(); });
    }));
}

void MainViewController::closeStatisticsView()
{
    if (IPropertyView* page = statisticsView_) {
        page->closeView();
        // A page that did not report its closing is forgotten all the same.
        statisticsView_ = nullptr;
        statisticsRows_.clear();
    }
}

void MainViewController::updateStatisticsMenu(IMenuListButton* button)
{
    auto device = model_->selectedDevice();
    if (!device || !device->isValid()) {
        spdlog::info("No selected device.");
        return;
    }
    const auto entries = button->entries();
    if (std::find(entries.begin(), entries.end(), statisticsTitle) != entries.end()) {
        return;
    }
    auto entry = button->addEntry(statisticsTitle);
    if (!entry) {
        return;
    }
    entry->setChecked(statisticsView_ != nullptr);
    entry->onToggled.push_back(handlers_.bind([this](IViewBase*, bool on) {
        // Never from inside the entry's own signal: the rebuild deletes the entry.
        beginInvoke([this, on] {
            if (on) {
                showStatisticsView();
            } else {
                closeStatisticsView();
            }
            updateDialogsMenu();
        });
    }));
}

} // namespace app
