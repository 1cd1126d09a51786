/*
 * Turns each camera of the current virtual setup into a device descriptor whose open function
 * builds the matching VirtualCamera.
 */
#include "virtual/VirtualInterface.h"

#include "virtual/VirtualCamera.h"

namespace vyncore {

VirtualInterface::VirtualInterface()
{
    displayName = "Virtual Cameras";
    tlName = "vyncore Virtual Transport";
    tlVersion = "1.0";
    tlType = VYN_TLTYPE_VIRTUAL;
}

std::vector<std::shared_ptr<DeviceDescriptor>> VirtualInterface::enumerate()
{
    std::vector<std::shared_ptr<DeviceDescriptor>> out;
    for (const VirtualCameraConfig& c : currentVirtualSetup().cameras) {
        auto d = std::make_shared<DeviceDescriptor>();
        d->model = c.model;
        d->serial = c.serial;
        // Without a configured name, model "A" and serial "7" give "A-7"; this name also keys the
        // user id.
        d->uniqueName = c.uniqueName.empty() ? c.model + "-" + c.serial : c.uniqueName;
        d->userId = virtualUserId(d->uniqueName, c.userId);
        d->version = "1.0";
        d->vendor = "Vantrel";
        d->address = "virtual";
        // Needs the interface to be owned by a shared_ptr already.
        d->itf = shared_from_this();
        // Captures copies, so opening does not depend on the setup list; the user id is looked up
        // afresh.
        d->open = [c, name = d->uniqueName] {
            VirtualCameraConfig opened = c;
            opened.uniqueName = name;
            opened.userId = virtualUserId(name, c.userId);
            return std::make_unique<VirtualCamera>(opened);
        };
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace vyncore
