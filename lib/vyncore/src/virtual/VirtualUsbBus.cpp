/*
 * Answers the UsbBus queries from a fixed list of described devices instead of real hardware.
 * deviceList hands out pointers to the bus's own entries as handles, and the other methods turn
 * such a handle back into its entry through of.
 */
#include "virtual/VirtualUsbBus.h"

#include <map>

namespace vyncore {

namespace {

class VirtualUsbBus : public UsbBus {
public:
    explicit VirtualUsbBus(std::vector<VirtualUsbDevice> devices) : devices_(std::move(devices)) {}

    // Appends to out without clearing it. The handles stay valid only as long as this bus exists.
    int deviceList(std::vector<Device>& out) override
    {
        for (const auto& d : devices_)
            out.push_back(&d);
        return 0;
    }
    int deviceDescriptor(Device device, uint16_t& vendorId, uint16_t& productId, uint8_t& configurations) override
    {
        vendorId = of(device).vendorId;
        productId = of(device).productId;
        configurations = 1;
        return 0;
    }
    int configInterfaces(Device device, uint8_t, std::vector<UsbInterfaceClass>& out) override
    {
        for (auto [interfaceClass, subClass] : of(device).interfaces)
            out.push_back({interfaceClass, subClass});
        return 0;
    }
    std::string location(Device device) override { return of(device).location; }
    // Opens nothing; it just reports the result configured for the device.
    int tryOpen(Device device) override { return of(device).openError; }
    std::string deviceText(Device device, const char* which) override
    {
        const VirtualUsbDevice& d = of(device);
        const std::map<std::string, const std::string*> texts = {
            {"manufacturer", &d.manufacturer}, {"product", &d.product}, {"serial", &d.serial}};
        const auto it = texts.find(which);
        // An unknown text name gives an empty string, not an error.
        return it == texts.end() ? std::string() : *it->second;
    }

private:
    // The cast is unchecked, so the handle must come from deviceList of a living bus.
    static const VirtualUsbDevice& of(Device device) { return *static_cast<const VirtualUsbDevice*>(device); }
    // Must not grow or shrink after construction, as handles point into it.
    std::vector<VirtualUsbDevice> devices_;
};

} // namespace

std::unique_ptr<UsbBus> virtualUsbBus(std::vector<VirtualUsbDevice> devices)
{
    return std::make_unique<VirtualUsbBus>(std::move(devices));
}

} // namespace vyncore
