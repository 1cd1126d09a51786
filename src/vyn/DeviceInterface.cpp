/*
 * Answers questions about one transport interface by passing its handle to the C binding. Nothing
 * is cached, so each getter is a fresh library call whose outcome goes to err. Objects returned
 * through out parameters arrive with a reference that the C++ wrapper adopts, and a failed call
 * yields an empty wrapper unless err throws.
 */
#include "vyn/DeviceInterface.h"

#include "vyn/detail/Listing.h"
#include "vyn/detail/Result.h"

namespace vyn {

DeviceInterface::DeviceInterface(c_interface::VYN_DEVICE_INTERFACE* handle, bool addRef) : handle_(handle, addRef) {}

std::string DeviceInterface::displayName(Error& err) const
{
    return detail::stringResult(err, vyn_devitf_get_display_name(handle_));
}

std::string DeviceInterface::transportLayerName(Error& err) const
{
    return detail::stringResult(err, vyn_devitf_get_tl_name(handle_));
}

std::string DeviceInterface::transportLayerVersion(Error& err) const
{
    return detail::stringResult(err, vyn_devitf_get_tl_version(handle_));
}

int32_t DeviceInterface::transportLayerType(Error& err) const
{
    return detail::failWith(err, vyn_devitf_get_tl_type(handle_));
}

PropertyMap DeviceInterface::propertyMap(Error& err) const
{
    c_interface::VYN_PROPERTY_MAP* map = nullptr;
    // false adopts the reference that came with map; PropertyMap then releases it.
    if (vyn_devitf_get_property_map(handle_, &map))
        return detail::succeedWith(err, PropertyMap(map, false));
    return detail::failWith(err, PropertyMap());
}

// Covers this interface's devices, while DeviceEnum::enumDevices runs the same steps on the
// enumerator.
std::vector<DeviceInfo> DeviceInterface::enumDevices(Error& err) const
{
    return detail::listOf<DeviceInfo>(err, handle(), vyn_devitf_update_device_list, vyn_devitf_get_device_count,
                                      vyn_devitf_get_devinfo);
}

bool DeviceInterface::operator==(const DeviceInterface& other) const
{
    return vyn_devitf_equals(handle_, other.handle_);
}

} // namespace vyn
