#pragma once

#include "vyn/Error.h"
#include "vyn/detail/CInterface.h"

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
    DeviceInfo(const DeviceInfo& other);
    DeviceInfo(DeviceInfo&& other) noexcept;
    DeviceInfo& operator=(const DeviceInfo& other);
    DeviceInfo& operator=(DeviceInfo&& other) noexcept;
    ~DeviceInfo();

    c_interface::VYN_DEVICE_INFO* handle() const { return handle_; }
    bool isEmpty() const { return handle_ == nullptr; }

    std::string modelName(Error& err = Error::defaultError()) const;
    std::string serial(Error& err = Error::defaultError()) const;
    std::string uniqueName(Error& err = Error::defaultError()) const;
    std::string userID(Error& err = Error::defaultError()) const;
    std::string version(Error& err = Error::defaultError()) const;
    DeviceInterface getInterface(Error& err = Error::defaultError()) const;

    bool operator==(const DeviceInfo& other) const;

private:
    c_interface::VYN_DEVICE_INFO* handle_ = nullptr;
};

} // namespace vyn
