/*
 * Declares a value type around a reference-counted interface handle, which leads from an interface
 * to its property map and devices. It includes DeviceInfo.h, which in turn forward-declares this
 * class, so the two headers do not include each other in a circle. Results are reported through
 * the Error argument.
 */
#pragma once

#include "vyn/DeviceInfo.h"
#include "vyn/Error.h"
#include "vyn/PropertyMap.h"
#include "vyn/detail/CInterface.h"
#include "vyn/detail/RefHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vyn {

// One transport interface and the devices behind it.
class DeviceInterface {
public:
    using Handle = c_interface::VYN_DEVICE_INTERFACE;

    // Holds no handle, so isEmpty() is true; propertyMap's counterpart DeviceInfo::getInterface
    // returns this after a failure.
    DeviceInterface() = default;
    // With addRef false the object takes over the caller's reference; with true it adds its own.
    DeviceInterface(c_interface::VYN_DEVICE_INTERFACE* handle, bool addRef);

    c_interface::VYN_DEVICE_INTERFACE* handle() const { return handle_.get(); }
    bool isEmpty() const { return handle_.get() == nullptr; }

    std::string displayName(Error& err = Error::followLibraryBehavior()) const;
    std::string transportLayerName(Error& err = Error::followLibraryBehavior()) const;
    std::string transportLayerVersion(Error& err = Error::followLibraryBehavior()) const;
    int32_t transportLayerType(Error& err = Error::followLibraryBehavior()) const;
    PropertyMap propertyMap(Error& err = Error::followLibraryBehavior()) const;
    std::vector<DeviceInfo> enumDevices(Error& err = Error::followLibraryBehavior()) const;

    bool operator==(const DeviceInterface& other) const;

private:
    detail::RefHandle<c_interface::VYN_DEVICE_INTERFACE, vyn_devitf_ref, vyn_devitf_unref> handle_;
};

} // namespace vyn
