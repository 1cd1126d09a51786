#pragma once
#include "app/ControllerWiring.h"

#include "helper/ParameterContainer.h"
#include "orvix/Color.h"
#include "orvix/Vec2.h"
#include "vyn/DeviceInfo.h"
#include "vyn/Grabber.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app {

class IDeviceController;
class IMenuListButton;
class IPropertyView;
class IPropertyViewInfoParamater;
class LiveViewController;

// The selected device's status: the status bar's texts and items (counters, zoom, the recording's dropped frames,
// the pixel under the pointer) and the statistics page of the Dialogs menu. GUI thread only; the counters are read
// from the device at the tick, at most every 100 ms.
class DeviceStatusBar {
public:
    // dialogsChanged rebuilds the Dialogs menu after the statistics page opened or closed.
    DeviceStatusBar(const ControllerWiring& wiring, std::function<void()> dialogsChanged);
    DeviceStatusBar(const DeviceStatusBar&) = delete;
    DeviceStatusBar& operator=(const DeviceStatusBar&) = delete;

    static std::string formatStatistics(const std::array<uint64_t, vyn::StreamCounterCount>& counters);
    static std::vector<std::pair<std::wstring, std::wstring>>
    makeStatisticsParameters(const std::array<uint64_t, vyn::StreamCounterCount>& counters);

    // The status bar's texts of the selected device.
    void updateDeviceInfo();
    // Every status field from the camera selected now, none kept from the one before; cleared without one. The
    // zoom is that of the selected camera's live view, when it has one.
    void showSelectedDeviceStatus(const LiveViewController* selectedView);
    // The tick: the selected device's counters, read again when 100 ms have passed since the last reading.
    void refreshCounters();
    void setZoomItem(float zoom);
    // The pixel under the pointer and its colour.
    void setPointer(orvix::Vec2<int> position, orvix::Color color);

    void showStatisticsView();
    void closeStatisticsView();
    void updateStatisticsMenu(IMenuListButton* button);

    const helper::ParameterContainer& statusItems() const { return statusParameters_; }

private:
    // The status bar item and the statistics page take the counters last read.
    void showStatistics();
    void updateStatisticsView();

    ControllerWiring wiring_;
    std::function<void()> dialogsChanged_;
    helper::ParameterContainer statusParameters_;
    int64_t lastStatisticsUpdateMs_ = 0;
    std::array<uint64_t, vyn::StreamCounterCount> statistics_{};
    // Reads the selected device's recording counts into the two below.
    void readRecording(IDeviceController& device);
    // The selected device's recorded frames dropped so far, or those its last recording dropped when it dropped
    // any; -1 while there is nothing to tell.
    int64_t recordingDropped_ = -1;
    // The frames the last recording's file keeps, once it ended with frames dropped; -1 while it runs or none did.
    int64_t recordingKept_ = -1;
    // The status item that shows them while a recording runs, and after one that dropped frames until the next
    // one starts, named in the user's language.
    std::wstring recordingDroppedItem_;
    // Its text once the recording ended: the frames dropped, then those kept.
    std::wstring endedItemText_;
    // Owned by the main window; forgotten when it reports its closing.
    IPropertyView* statisticsView_ = nullptr;
    std::map<std::wstring, std::shared_ptr<IPropertyViewInfoParamater>> statisticsRows_;
    orvix::Vec2<int> pointerPosition_{0, 0};
    orvix::Color pointerColor_{0, 0, 0, 0};
};

} // namespace app
