/*
 * Finds USB3 Vision cameras that are attached but cannot be opened. The scan takes the device
 * list, keeps the devices whose descriptors show a USB3 Vision interface, tries to open each of
 * these and reports those that fail, with texts read without opening them. Every access goes
 * through the UsbBus passed in, so the scan works on a simulated bus too.
 */
#include "usb/Usb3VisionScan.h"

#include <algorithm>

namespace vyncore {

namespace {

constexpr uint8_t kMiscellaneousClass = 0xEF;
constexpr uint8_t kUsb3VisionSubClass = 0x05;
constexpr int kErrorNoDevice = -4; // LIBUSB_ERROR_NO_DEVICE: unplugged since the list was taken

bool hasUsb3VisionInterface(UsbBus& bus, UsbBus::Device device, uint8_t configurations)
{
    std::vector<UsbInterfaceClass> interfaces;
    for (uint8_t c = 0; c < configurations; ++c) {
        interfaces.clear();
        // One unreadable configuration does not rule the device out, since a later one may show
        // the interface.
        if (bus.configInterfaces(device, c, interfaces) != 0)
            continue;
        if (std::any_of(interfaces.begin(), interfaces.end(), [](const UsbInterfaceClass& i) {
                return i.interfaceClass == kMiscellaneousClass && i.subClass == kUsb3VisionSubClass;
            }))
            return true;
    }
    return false;
}

} // namespace

std::vector<UnopenableUsbCamera> unopenableUsb3VisionCameras(UsbBus& bus)
{
    std::vector<UnopenableUsbCamera> out;
    std::vector<UsbBus::Device> devices;
    if (bus.deviceList(devices) < 0)
        return out;
    for (UsbBus::Device device : devices) {
        UnopenableUsbCamera camera;
        uint8_t configurations = 0;
        if (bus.deviceDescriptor(device, camera.vendorId, camera.productId, configurations) != 0 ||
            !hasUsb3VisionInterface(bus, device, configurations))
            continue;
        // Only devices with a USB3 Vision interface get this far, so others on the bus are not
        // opened.
        camera.openError = bus.tryOpen(device);
        if (camera.openError == 0 || camera.openError == kErrorNoDevice)
            continue;
        camera.location = bus.location(device);
        camera.manufacturer = bus.deviceText(device, "manufacturer");
        camera.product = bus.deviceText(device, "product");
        camera.serial = bus.deviceText(device, "serial");
        out.push_back(std::move(camera));
    }
    return out;
}

} // namespace vyncore
