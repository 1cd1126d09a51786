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
        d->uniqueName = c.uniqueName.empty() ? c.model + "-" + c.serial : c.uniqueName;
        d->userId = c.userId;
        d->version = "1.0";
        d->vendor = "Vantrel";
        d->address = "virtual";
        d->itf = shared_from_this();
        d->open = [c] { return std::make_unique<VirtualCamera>(c); };
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace vyncore
