// A USB bus of the test-only setup's describing, for finding USB3 Vision cameras where there are none.
#pragma once

#include "usb/UsbBus.h"
#include "virtual/VirtualConfig.h"

#include <memory>
#include <vector>

namespace vyncore {

std::unique_ptr<UsbBus> virtualUsbBus(std::vector<VirtualUsbDevice> devices);

} // namespace vyncore
