#include "dialogs/InterfaceMap.h"

#include <algorithm>

namespace dialogs {

vyn::PropertyMap interfaceMapFor(const vyn::DeviceInfo& device, vyn::DeviceInterface* itfOut)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::DeviceInterface itf = device.getInterface(err);
    if (itfOut)
        *itfOut = itf;
    if (err.isError() || itf.isEmpty())
        return {};
    const std::vector<vyn::DeviceInfo> all = itf.enumDevices(err);
    vyn::PropertyMap map = itf.propertyMap(err);
    if (err.isError())
        return {};
    const auto it = std::find(all.begin(), all.end(), device);
    if (it != all.end())
        map.setValue("DeviceSelector", int64_t(it - all.begin()), vyn::Error::ignoreError());
    return map;
}

} // namespace dialogs
