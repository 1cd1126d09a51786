#pragma once

#include "vyn/DeviceInfo.h"
#include "vyn/DeviceInterface.h"
#include "vyn/Error.h"
#include "vyn/detail/CInterface.h"
#include "vyn/detail/RefHandle.h"

#include <functional>
#include <vector>

namespace vyn {

// Names one device-list-changed registration.
using DeviceListChangedToken = void*;

// Lists the reachable interfaces and devices and reports changes of the device list.
class DeviceEnum {
public:
    explicit DeviceEnum(Error& err = Error::followLibraryBehavior());
    DeviceEnum(c_interface::VYN_DEVICE_ENUM* handle, bool addRef);

    c_interface::VYN_DEVICE_ENUM* handle() const { return handle_.get(); }

    std::vector<DeviceInfo> enumDevices(Error& err = Error::followLibraryBehavior());
    std::vector<DeviceInterface> enumInterfaces(Error& err = Error::followLibraryBehavior());

    // The handler runs on a library thread and must not touch user-interface objects; an exception leaving it is
    // logged and dropped.
    DeviceListChangedToken eventAddDeviceListChanged(std::function<void(DeviceEnum&)> handler,
                                                     Error& err = Error::followLibraryBehavior());

    // Creates an enumerator with err (cleared first) and lists its devices; empty when creation failed.
    static std::vector<DeviceInfo> enumerateDevices(Error& err);

private:
    detail::RefHandle<c_interface::VYN_DEVICE_ENUM, vyn_devenum_ref, vyn_devenum_unref> handle_;
};

} // namespace vyn
