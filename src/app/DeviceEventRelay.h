#pragma once
#include "app/ControllerWiring.h"

namespace app {

class DeviceDocks;
class DeviceSettingsMenus;
class IDeviceController;
class LiveViewTabs;

// Installs an open device's property, format and recording callbacks. They run on the camera library's threads:
// each queues its menu rebuilds (and the refit of the device's own view) for the GUI thread in one callable, and
// tells the plug-ins on the reporting thread. Every callback does nothing once the handler scope is gone.
class DeviceEventRelay {
public:
    DeviceEventRelay(const ControllerWiring& wiring, DeviceSettingsMenus& menus, DeviceDocks& docks,
                     LiveViewTabs& liveViews);
    DeviceEventRelay(const DeviceEventRelay&) = delete;
    DeviceEventRelay& operator=(const DeviceEventRelay&) = delete;

    // GUI thread.
    void registerDeviceEvents(IDeviceController& device);

private:
    ControllerWiring wiring_;
    DeviceSettingsMenus& menus_;
    DeviceDocks& docks_;
    LiveViewTabs& liveViews_;
};

} // namespace app
