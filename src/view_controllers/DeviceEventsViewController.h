#pragma once
#include "view_interfaces/IDeviceEventView.h"

#include <memory>

namespace app {

class VideoDeviceController;

// Connects the device events dock with the events of the selected device: lists them with their notification
// switch, selects an event and switches its notification on the device, and shows the texts of received events.
// GUI thread; what the device reports on the library's threads is handed over to it.
class DeviceEventsViewController {
public:
    // Binds to device at once (reset); a null device leaves the dock as it is.
    DeviceEventsViewController(IDeviceEventView* view, std::shared_ptr<VideoDeviceController> device);
    // The bound device's events controller calls the dock no more.
    ~DeviceEventsViewController();
    DeviceEventsViewController(const DeviceEventsViewController&) = delete;
    DeviceEventsViewController& operator=(const DeviceEventsViewController&) = delete;

    // Rebinds to device (null: unbound, the dock unchanged).
    void reset(std::shared_ptr<VideoDeviceController> device);
    bool isBound() const { return !device_.expired(); }

private:
    void unbind();

    // Held weakly: a device closed without a reset (a configuration load closes every device) is never touched.
    std::weak_ptr<VideoDeviceController> device_;
    IDeviceEventView* view_;
    std::shared_ptr<char> alive_ = std::make_shared<char>('\0');
    HandlerScope handlers_;
};

} // namespace app
