#pragma once
#include "app/ControllerWiring.h"

#include <functional>
#include <memory>

namespace app {

class DeviceStatusBar;
class DeviceEventsViewController;
class IDeviceEventView;
class IGenICamPropertyView;
class ILutView;
class IParameterView;
class IPropertyView;
class LutViewController;
class PropertyViewController;

// The docks that follow the selected device (GenICam features, device properties, LUT, device events, filters)
// and the Dialogs menu that opens them. The main window owns each dock; a dock counts as open while its weak
// pointer can be locked, and its controller lives while it is open and a device is selected. GUI thread only,
// except the GenICam dock's stream callback, which queues its GUI work.
class DeviceDocks {
public:
    // startStopChanged rebuilds the start/stop button after the GenICam controls restarted or stopped the stream.
    DeviceDocks(const ControllerWiring& wiring, DeviceStatusBar& status, std::function<void()> startStopChanged);
    DeviceDocks(const DeviceDocks&) = delete;
    DeviceDocks& operator=(const DeviceDocks&) = delete;

    void onShowGenICamSettings();
    void updateGenICamView();
    bool genICamViewOpen() const { return !genICamView_.expired(); }
    void closeGenICamView();
    // The selected camera is about to close: the GenICam dock closes with the last camera, else it is emptied so
    // that it does not keep the features of a camera that goes.
    void releaseGenICamView(bool lastDevice);
    void updateDialogsMenu();

    void onShowSettings();
    bool settingsViewOpen() const { return !settingsView_.expired(); }
    void updatePropertyView();
    void onResetProperties();
    void onUpdateProperties();
    // The tick: the property panel's queued row work.
    void processPropertyTasks();

    void openLutView();
    void updateLutView();
    void openDeviceEventView();
    void updateDeviceEventsView();
    void onShowFilterView();
    void updateFilterView();

private:
    // The LUT and device-events docks: opened once, their controller made on the selected device and dropped
    // when the dock closes; refreshed onto the selected device, or closed when none is left.
    template <typename Dock, typename Controller>
    void openToolDock(std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                      std::shared_ptr<Dock> (IMainView::*show)());
    template <typename Dock, typename Controller>
    void updateToolDock(const std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                        void (IMainView::*close)());

    ControllerWiring wiring_;
    DeviceStatusBar& status_;
    std::function<void()> startStopChanged_;
    std::weak_ptr<IGenICamPropertyView> genICamView_;
    std::weak_ptr<IPropertyView> settingsView_;
    std::weak_ptr<ILutView> lutView_;
    std::weak_ptr<IDeviceEventView> deviceEventView_;
    std::weak_ptr<IParameterView> filterView_;
    std::shared_ptr<PropertyViewController> propertyViewController_;
    std::shared_ptr<LutViewController> lutViewController_;
    std::shared_ptr<DeviceEventsViewController> deviceEventsViewController_;
    // Expires with the docks, for the GenICam dock's callback, which must return a value and so cannot go quiet
    // through the handler scope.
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

} // namespace app
