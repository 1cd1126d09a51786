/*
 * Reads a device's identity from the library handle it wraps. The text getters ask the library on
 * each call and keep no copy, passing the result through stringResult, which also reports to err.
 * The full DeviceInterface type is included here because the header merely declares it, and
 * getInterface returns one by value.
 */
#include "vyn/DeviceInfo.h"

#include "vyn/DeviceInterface.h"
#include "vyn/detail/Result.h"

namespace vyn {

DeviceInfo::DeviceInfo(c_interface::VYN_DEVICE_INFO* handle, bool addRef) : handle_(handle, addRef) {}

std::string DeviceInfo::modelName(Error& err) const
{
    return detail::stringResult(err, vyn_devinfo_get_model_name(handle_));
}

std::string DeviceInfo::serial(Error& err) const
{
    return detail::stringResult(err, vyn_devinfo_get_serial(handle_));
}

std::string DeviceInfo::uniqueName(Error& err) const
{
    return detail::stringResult(err, vyn_devinfo_get_unique_name(handle_));
}

std::string DeviceInfo::userID(Error& err) const
{
    return detail::stringResult(err, vyn_devinfo_get_user_id(handle_));
}

std::string DeviceInfo::version(Error& err) const
{
    return detail::stringResult(err, vyn_devinfo_get_version(handle_));
}

DeviceInterface DeviceInfo::getInterface(Error& err) const
{
    c_interface::VYN_DEVICE_INTERFACE* itf = nullptr;
    // The reference returned in itf is adopted, hence false; adding another would leak the
    // interface.
    if (vyn_devinfo_get_devitf(handle_, &itf))
        return detail::succeedWith(err, DeviceInterface(itf, false));
    return detail::failWith(err, DeviceInterface());
}

// Separately obtained handles can stand for one device, so the pointers are not compared.
bool DeviceInfo::operator==(const DeviceInfo& other) const
{
    return vyn_devinfo_equals(handle_, other.handle_);
}

} // namespace vyn
