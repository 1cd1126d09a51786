// The interface of the library's virtual cameras.
#pragma once

#include "Device.h"

namespace vyncore {

class VirtualInterface : public Interface {
public:
    VirtualInterface();
    std::vector<std::shared_ptr<DeviceDescriptor>> enumerate() override;
};

} // namespace vyncore
