#pragma once
#include "app/ControllerWiring.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class DeviceDocks;
class DeviceSettingsMenus;
class IDeviceController;
class LiveViewTabs;

// Installs an open device's property, format and recording callbacks. They run on the camera library's threads:
// each queues its menu rebuilds (and the refit of the device's own view) for the GUI thread in one callable, and
// tells the plug-ins on the reporting thread. Every callback does nothing once the handler scope is gone.
// A failure that ends an open recording is told in one box with that recording's stop, which gives the frames
// dropped once their count is final; a failure of a recording that never opened is told at once.
class DeviceEventRelay {
public:
    DeviceEventRelay(const ControllerWiring& wiring, DeviceSettingsMenus& menus, DeviceDocks& docks,
                     LiveViewTabs& liveViews);
    DeviceEventRelay(const DeviceEventRelay&) = delete;
    DeviceEventRelay& operator=(const DeviceEventRelay&) = delete;

    // GUI thread.
    void registerDeviceEvents(IDeviceController& device);

private:
    // Any thread. Keeps a failure of the device's open recording for its stop; false when none is open.
    bool keepForStop(IDeviceController& device, const std::string& message);
    // Any thread, at the recording's stop: the box of the failures kept for it, if any.
    void tellFailuresAtStop(IDeviceController& device);
    void tellFailure(const std::wstring& text);

    ControllerWiring wiring_;
    DeviceSettingsMenus& menus_;
    DeviceDocks& docks_;
    LiveViewTabs& liveViews_;
    std::mutex endingMutex_;
    std::map<IDeviceController*, std::vector<std::string>> endingFailures_; // under endingMutex_
};

} // namespace app
