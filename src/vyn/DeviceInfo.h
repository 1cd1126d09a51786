#pragma once

#include "vyn/Error.h"
#include "vyn/detail/CInterface.h"
#include "vyn/detail/RefHandle.h"

#include <string>

namespace vyn {

class DeviceInterface;

// A device's identity, passed by value. Its unique name is the key of every per-device file, map and workspace;
// two objects name the same device when the library says so (operator==), never by handle identity.
class DeviceInfo {
public:
    using Handle = c_interface::VYN_DEVICE_INFO;

    DeviceInfo() = default;
    DeviceInfo(c_interface::VYN_DEVICE_INFO* handle, bool addRef);

    c_interface::VYN_DEVICE_INFO* handle() const { return handle_.get(); }
    bool isEmpty() const { return handle_.get() == nullptr; }

    std::string modelName(Error& err = Error::followLibraryBehavior()) const;
    std::string serial(Error& err = Error::followLibraryBehavior()) const;
    std::string uniqueName(Error& err = Error::followLibraryBehavior()) const;
    std::string userID(Error& err = Error::followLibraryBehavior()) const;
    std::string version(Error& err = Error::followLibraryBehavior()) const;
    DeviceInterface getInterface(Error& err = Error::followLibraryBehavior()) const;

    bool operator==(const DeviceInfo& other) const;

private:
    detail::RefHandle<c_interface::VYN_DEVICE_INFO, vyn_devinfo_ref, vyn_devinfo_unref> handle_;
};

} // namespace vyn
