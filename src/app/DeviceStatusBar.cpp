#include "app/DeviceStatusBar.h"

#include "app/MainModel.h"
#include "helper/Localization.h"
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

DeviceStatusBar::DeviceStatusBar(const ControllerWiring& wiring, std::function<void()> dialogsChanged)
    : wiring_(wiring), dialogsChanged_(std::move(dialogsChanged))
{
    statusParameters_.addString(L"Frames Delivered/Dropped", L"");
    statusParameters_.addString(L"Zoom", L"");
    // Empty, and so not shown, while the selected device does not record.
    recordingDroppedItem_ = Localization::getString("AviCapture/FramesDropped", false);
    endedItemText_ = Localization::getString("AviCapture/FramesDroppedAtEnd", false);
    statusParameters_.addString(recordingDroppedItem_, L"");
}

std::string DeviceStatusBar::formatStatistics(const std::array<uint64_t, vyn::StreamCounterCount>& c)
{
    return "Frames Delivered: " + std::to_string(c[vyn::SinkDelivered]) +
           "\nFrames Dropped: \n  Device Transmission Error: " + std::to_string(c[vyn::DeviceTransmissionError]) +
           "\n  Driver Transform Underrun: " + std::to_string(c[vyn::TransformUnderrun]) +
           "\n  Driver Underrun: " + std::to_string(c[vyn::DriverUnderrun]);
}

std::vector<std::pair<std::wstring, std::wstring>>
DeviceStatusBar::makeStatisticsParameters(const std::array<uint64_t, vyn::StreamCounterCount>& c)
{
    return {{L"Frames Delivered", std::to_wstring(c[vyn::SinkDelivered])},
            {L"Device Transmission Error", std::to_wstring(c[vyn::DeviceTransmissionError])},
            {L"Driver Transform Underrun", std::to_wstring(c[vyn::TransformUnderrun])},
            {L"Driver Underrun", std::to_wstring(c[vyn::DriverUnderrun])}};
}

void DeviceStatusBar::showStatistics()
{
    if (!statusParameters_.hasParameter(statisticsItem, helper::STRING)) {
        return;
    }
    statusParameters_.setString(statisticsItem, std::to_wstring(statistics_[vyn::SinkDelivered]) + L"/" +
                                                    std::to_wstring(droppedFrames(statistics_)));
    const bool recording = recordingDropped_ >= 0;
    std::wstring recorded = recording ? std::to_wstring(recordingDropped_) : std::wstring();
    if (recording && recordingKept_ >= 0) {
        recorded =
            Localization::fillIn(Localization::fillIn(endedItemText_, recorded), std::to_wstring(recordingKept_));
    }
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

void DeviceStatusBar::showSelectedDeviceStatus(const LiveViewController* view)
{
    statistics_.fill(0);
    recordingDropped_ = -1;
    recordingKept_ = -1;
    pointerPosition_ = {0, 0};
    pointerColor_ = {0, 0, 0, 0};
    auto device = wiring_.model.selectedDevice();
    statusParameters_.setString(L"Zoom", L"");
    if (view) {
        setZoomItem(view->zoom());
    }
    try {
        if (device && !device->isDeviceLost()) {
            device->updateStatistics(statistics_);
            readRecording(*device);
        }
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::showSelectedDeviceStatus() failed: {}", e.what());
    }
    lastStatisticsUpdateMs_ = TimeoutController::nowMs();
    updateStatisticsView();
    if (device) {
        showStatistics(); // and the device's texts
    } else {
        updateDeviceInfo();
    }
}

void DeviceStatusBar::updateStatisticsView()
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

void DeviceStatusBar::showStatisticsView()
{
    auto device = wiring_.model.selectedDevice();
    if (!device || !device->isValid()) {
        spdlog::info("No selected device.");
        return;
    }
    if (statisticsView_) {
        statisticsView_->raiseView();
        return;
    }
    device->updateStatistics(statistics_);
    lastStatisticsUpdateMs_ = TimeoutController::nowMs();
    IPropertyView* page = wiring_.view.showGenericPropertyView(statisticsTitle);
    if (!page) {
        return;
    }
    statisticsView_ = page;
    for (const auto& [name, value] : makeStatisticsParameters(statistics_)) {
        statisticsRows_[name] = page->addInfoParameter(statisticsCategory, statisticsCategory, name, value);
    }
    page->expandAll();
    page->onClosed.push_back(wiring_.handlers.bind([this, page](IViewBase*) {
        if (statisticsView_ != page) {
            return;
        }
        statisticsView_ = nullptr;
        statisticsRows_.clear();
        // The page is still closing, perhaps from the menu's own entry: the menu follows at the next pass.
        wiring_.gui.beginInvoke([this] { dialogsChanged_(); });
    }));
}

void DeviceStatusBar::closeStatisticsView()
{
    if (IPropertyView* page = statisticsView_) {
        page->closeView();
        // A page that did not report its closing is forgotten all the same.
        statisticsView_ = nullptr;
        statisticsRows_.clear();
    }
}

void DeviceStatusBar::updateStatisticsMenu(IMenuListButton* button)
{
    auto device = wiring_.model.selectedDevice();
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
    entry->onToggled.push_back(wiring_.handlers.bind([this](IViewBase*, bool on) {
        // Never from inside the entry's own signal: the rebuild deletes the entry.
        wiring_.gui.beginInvoke([this, on] {
            if (on) {
                showStatisticsView();
            } else {
                closeStatisticsView();
            }
            dialogsChanged_();
        });
    }));
}

void DeviceStatusBar::readRecording(IDeviceController& device)
{
    recordingKept_ = -1;
    // A stopped recording whose file is still being finished tells no counts of its end before they are final.
    if (device.isRecordingOpen() || device.isRecording()) {
        recordingDropped_ = device.recordingFramesDropped();
        return;
    }
    // A recording that dropped frames is told so until the next one starts, with the count its stop told.
    const int64_t dropped = device.recordingFramesDropped();
    recordingDropped_ = dropped > 0 ? dropped : -1;
    if (dropped > 0) {
        recordingKept_ = device.recordingFramesKept();
    }
}

void DeviceStatusBar::refreshCounters()
{
    if (auto device = wiring_.model.selectedDevice()) {
        const int64_t now = TimeoutController::nowMs();
        if (now - lastStatisticsUpdateMs_ > 100) {
            device->updateStatistics(statistics_);
            readRecording(*device);
            lastStatisticsUpdateMs_ = now;
            updateStatisticsView();
            showStatistics();
        }
    }
}

void DeviceStatusBar::setZoomItem(float zoom)
{
    statusParameters_.setString(L"Zoom", std::to_wstring(static_cast<int>(zoom * 100.0f)) + L"%");
}

void DeviceStatusBar::setPointer(orvix::Vec2<int> position, orvix::Color color)
{
    pointerPosition_ = position;
    pointerColor_ = color;
    updateDeviceInfo();
}

void DeviceStatusBar::updateDeviceInfo()
{
    StatusInfo info;
    info.value0 = info.value1 = info.value2 = 255;
    try {
        if (auto d = wiring_.model.selectedDevice(); d && !d->isDeviceLost()) {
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
    wiring_.view.setStatusInfo(info);
    wiring_.view.setStatusItems(statusParameters_);
}

} // namespace app
