#include "device/detail/DeviceChecks.h"

#include <stdexcept>

namespace app::detail {

bool hasFeature(vyn::Grabber& grabber, const std::string& name)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    if (err.isError())
        return false;
    // Looked up by name, not by a walk of the feature list: the open asks for a dozen features, and a walk of a
    // 100 000-feature camera's list takes a tenth of a second on the GUI thread each time.
    const vyn::Property property = map.find(name, err);
    return !err.isError() && !property.isEmpty();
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
