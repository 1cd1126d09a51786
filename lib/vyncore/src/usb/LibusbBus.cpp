// The USB bus through libusb, with its own context: Aravis keeps one of its own.
#include "usb/UsbBus.h"

#include <libusb.h>

#include <fstream>

namespace vyncore {

namespace {

// Owns the context and the device list taken last. The devices handed out are bare pointers, kept
// alive by the reference that list_ holds on each; deviceList gives up those of the previous list,
// so take new pointers after calling it.
class LibusbBus : public UsbBus {
public:
    explicit LibusbBus(libusb_context* context) : context_(context) {}
    ~LibusbBus() override
    {
        // The 1 also drops the reference held on each device. This has to happen before the
        // context goes.
        if (list_)
            libusb_free_device_list(list_, 1);
        libusb_exit(context_);
    }
    // A copy would free the same list and context a second time.
    LibusbBus(const LibusbBus&) = delete;
    LibusbBus& operator=(const LibusbBus&) = delete;

    int deviceList(std::vector<Device>& out) override
    {
        if (list_) {
            libusb_free_device_list(list_, 1);
            // Cleared at once: if the next call fails without storing a list, the destructor must
            // not free the old one again.
            list_ = nullptr;
        }
        const ssize_t n = libusb_get_device_list(context_, &list_);
        if (n < 0)
            return static_cast<int>(n);
        out.assign(list_, list_ + n);
        return 0;
    }

    int deviceDescriptor(Device device, uint16_t& vendorId, uint16_t& productId, uint8_t& configurations) override
    {
        libusb_device_descriptor d{};
        const int result = libusb_get_device_descriptor(usb(device), &d);
        vendorId = d.idVendor;
        productId = d.idProduct;
        configurations = d.bNumConfigurations;
        return result;
    }

    int configInterfaces(Device device, uint8_t configIndex, std::vector<UsbInterfaceClass>& out) override
    {
        libusb_config_descriptor* config = nullptr;
        const int result = libusb_get_config_descriptor(usb(device), configIndex, &config);
        if (result != 0)
            return result;
        // Appends to out without clearing it; an interface with two alternate settings adds two
        // entries.
        for (uint8_t i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& itf = config->interface[i];
            for (int a = 0; a < itf.num_altsetting; ++a)
                out.push_back({itf.altsetting[a].bInterfaceClass, itf.altsetting[a].bInterfaceSubClass});
        }
        libusb_free_config_descriptor(config);
        return 0;
    }

    std::string location(Device device) override
    {
        std::string text = std::to_string(libusb_get_bus_number(usb(device)));
        uint8_t ports[8];
        const int n = libusb_get_port_numbers(usb(device), ports, sizeof ports);
        // Bus 2 with ports 1 and 4 becomes "2-1.4". A root hub has no ports and a failed call
        // gives a negative n, and both leave the bus number alone.
        for (int i = 0; i < n; ++i) {
            text += i == 0 ? '-' : '.';
            text += std::to_string(ports[i]);
        }
        return text;
    }

    int tryOpen(Device device) override
    {
        libusb_device_handle* handle = nullptr;
        const int result = libusb_open(usb(device), &handle);
        if (result == 0)
            libusb_close(handle);
        return result;
    }

    // Linux keeps the texts of every device readable for every user under /sys/bus/usb/devices/<location>.
    std::string deviceText(Device device, const char* which) override
    {
        // A file that cannot be opened leaves the text empty.
        std::ifstream in("/sys/bus/usb/devices/" + location(device) + "/" + which);
        std::string text;
        std::getline(in, text);
        return text;
    }

private:
    // libusb takes pointers that are not const, while the interface hands devices around as const
    // void*.
    static libusb_device* usb(Device device) { return static_cast<libusb_device*>(const_cast<void*>(device)); }

    libusb_context* context_;
    libusb_device** list_ = nullptr;
};

} // namespace

std::unique_ptr<UsbBus> openSystemUsbBus()
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return nullptr;
    // From here on the bus object owns the context and ends it in its destructor.
    return std::make_unique<LibusbBus>(context);
}

} // namespace vyncore
