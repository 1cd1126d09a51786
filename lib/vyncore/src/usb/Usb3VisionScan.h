// USB3 Vision cameras on the bus that this process may not open. Aravis lists only the cameras it can open; a
// camera whose device file the user may not open (no udev rule) would otherwise be invisible.
#pragma once

#include "usb/UsbBus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vyncore {

struct UnopenableUsbCamera {
    uint16_t vendorId = 0, productId = 0;
    std::string location; // bus and ports, "2-1.4"
    std::string manufacturer, product, serial;
    int openError = 0; // the libusb error code of the refused open
};

// Devices with an interface of class 0xEF (miscellaneous), subclass 0x05 (USB3 Vision) in any configuration,
// whose open fails for another reason than their being gone. A device whose descriptors cannot be read is
// skipped; a bus that cannot be read gives an empty list.
std::vector<UnopenableUsbCamera> unopenableUsb3VisionCameras(UsbBus& bus);

} // namespace vyncore
