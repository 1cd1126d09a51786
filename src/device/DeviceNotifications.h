#pragma once

#include "vyn/Grabber.h"
#include "vyn/Property.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vyn {
class CallGate;
} // namespace vyn

namespace app {

// The camera library's notifications of one open device: the handlers registered on its features, at most one
// per feature name, each let in through the controller's call gate, and whether the device was lost.
//
// Threads: registrations on the GUI thread (or in a handler); handlers and the loss run on the library's
// notification thread. Locks: tokenMutex alone, never held while the library is called.
class DeviceNotifications {
public:
    // grabber: the controller's, which a later open replaces; gate: closed by the controller on its way out.
    DeviceNotifications(const std::shared_ptr<vyn::Grabber>& grabber, std::shared_ptr<vyn::CallGate> gate);
    DeviceNotifications(const DeviceNotifications&) = delete;
    DeviceNotifications& operator=(const DeviceNotifications&) = delete;

    // Registers handler on the open device's feature and keeps the token under the name; a registration held
    // under that name before is removed first. Empty when the device lacks the feature; throws the binding's
    // exception when the library refuses.
    vyn::NotificationToken add(const std::string& name, std::function<void(vyn::Property&)> handler);
    void remove(const std::string& name);
    // Removes every registration and empties the table; a refused removal is logged and the others go on (the
    // first failure is rethrown at the end).
    void removeAll();
    // Watches the open device for its loss, with a new flag: an earlier loss does not mark the new device.
    void watchDeviceLost();
    bool isDeviceLost() const { return deviceLost->load(); }

private:
    // The open device's feature map; none without a device or when the library refuses it.
    std::optional<vyn::PropertyMap> propertyMap() const;

    const std::shared_ptr<vyn::Grabber>& deviceGrabber;
    const std::shared_ptr<vyn::CallGate> gate;
    std::mutex tokenMutex;
    std::map<std::string, vyn::NotificationToken> notificationTokens;
    // Shared with the device-lost handler of the open device, which may outlive the controller in the grabber.
    std::shared_ptr<std::atomic<bool>> deviceLost;
};

} // namespace app
