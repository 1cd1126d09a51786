#include "device/detail/DeviceChecks.h"

#include <stdexcept>

namespace app::detail {

bool hasFeature(vyn::Grabber& grabber, const std::string& name)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    if (err.isError())
        return false;
    const std::vector<vyn::Property> all = map.all(err);
    if (err.isError())
        return false;
    for (const vyn::Property& property : all)
        if (property.name(err) == name && !err.isError())
            return true;
    return false;
}

void checkGrabber(const std::shared_ptr<vyn::Grabber>& grabber)
{
    if (!grabber)
        throw std::runtime_error("vyn::Grabber is NULL.");
    if (!grabber->isDeviceOpen())
        throw std::runtime_error("no device open.");
    if (!grabber->isDeviceValid())
        throw std::runtime_error("device not valid.");
}

} // namespace app::detail
