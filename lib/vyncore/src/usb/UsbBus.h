// The few libusb calls that finding USB3 Vision cameras needs, behind an interface: the library runs them on the
// real bus, a test on a bus of its own making.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {

struct UsbInterfaceClass {
    uint8_t interfaceClass = 0, subClass = 0;
};

class UsbBus {
public:
    // One device of the list: a libusb_device* on the real bus. Valid until the bus object is destroyed.
    using Device = const void*;

    virtual ~UsbBus() = default;
    // libusb_get_device_list: the devices attached now; a negative libusb error code when the bus cannot be read.
    virtual int deviceList(std::vector<Device>& out) = 0;
    // libusb_get_device_descriptor: vendor and product ID and the number of configurations.
    virtual int deviceDescriptor(Device device, uint16_t& vendorId, uint16_t& productId, uint8_t& configurations) = 0;
    // libusb_get_config_descriptor: class and subclass of every alternate setting of every interface.
    virtual int configInterfaces(Device device, uint8_t configIndex, std::vector<UsbInterfaceClass>& out) = 0;
    // libusb_get_bus_number and libusb_get_port_numbers: where the device is plugged in, as "2-1.4".
    virtual std::string location(Device device) = 0;
    // libusb_open, closed again at once: 0 when this process may open the device, else the libusb error code.
    virtual int tryOpen(Device device) = 0;
    // A string descriptor ("manufacturer", "product", "serial") as the system keeps it for every user, without
    // opening the device; empty when unknown.
    virtual std::string deviceText(Device device, const char* which) = 0;
};

// The bus of this computer through libusb; null when libusb cannot start (no USB at all).
std::unique_ptr<UsbBus> openSystemUsbBus();

} // namespace vyncore
