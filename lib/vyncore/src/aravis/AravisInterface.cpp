// GigE Vision and USB3 Vision interfaces over Aravis's device lists.
#include "Api.h"
#include "aravis/AravisDevice.h"
#include "usb/Usb3VisionScan.h"
#include "virtual/VirtualUsbBus.h"

#include <arv.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace vyncore {

namespace {

// A camera Aravis cannot list: shown, with the status that tells why, and refused when it is to be opened.
std::shared_ptr<DeviceDescriptor> describeUnopenable(const UnopenableUsbCamera& camera)
{
    char ids[10];
    std::snprintf(ids, sizeof ids, "%04x:%04x", camera.vendorId, camera.productId);
    auto d = std::make_shared<DeviceDescriptor>();
    d->vendor = camera.manufacturer;
    d->model = camera.product.empty() ? "USB3 Vision camera " + std::string(ids) : camera.product;
    d->serial = camera.serial;
    d->address = camera.location;
    d->uniqueName = d->model + "-" + (camera.serial.empty() ? "USB " + camera.location : camera.serial);
    d->reachable = false;
    d->open = [location = camera.location, ids = std::string(ids)]() -> std::unique_ptr<Device> {
        fail(VYN_ERROR_DEVICE_ERROR, "This user may not open the USB3 Vision camera " + ids + " on USB " + location +
                                         "; a udev rule has to allow it");
    };
    return d;
}

class AravisInterface : public Interface {
public:
    AravisInterface(ArvInterface* (*instance)(), int32_t type, const char* name) : instance_(instance)
    {
        displayName = name;
        tlName = type == VYN_TLTYPE_GIGEVISION ? "Aravis GigE Vision" : "Aravis USB3 Vision";
        tlVersion = std::to_string(arv_get_major_version()) + "." + std::to_string(arv_get_minor_version()) + "." +
                    std::to_string(arv_get_micro_version());
        tlType = type;
    }

    // Returns the latest list at once; a list older than kMaxAge is refreshed in the background, since GigE
    // discovery waits about a second for answers. Only the very first call waits for a discovery.
    std::vector<std::shared_ptr<DeviceDescriptor>> enumerate() override
    {
        std::unique_lock lock(cacheMutex_);
        bool first = !listed_;
        if (first || std::chrono::steady_clock::now() - updated_ > kMaxAge) {
            if (!refreshing_) {
                refreshing_ = true;
                auto self = std::static_pointer_cast<AravisInterface>(shared_from_this());
                try {
                    std::thread([self] { self->refresh(); }).detach();
                } catch (...) {
                    refreshing_ = false; // or no later call would ever start a discovery
                    throw;
                }
            }
            if (first)
                cacheCv_.wait(lock, [&] { return listed_; });
        }
        // The cached descriptors do not point back at this interface (the two would keep each other alive);
        // callers get copies that do.
        std::vector<std::shared_ptr<DeviceDescriptor>> out;
        out.reserve(cache_.size());
        for (const auto& cached : cache_) {
            auto d = std::make_shared<DeviceDescriptor>(*cached);
            d->itf = shared_from_this();
            out.push_back(std::move(d));
        }
        return out;
    }

private:
    static constexpr std::chrono::milliseconds kMaxAge{1500};

    // Runs on its own detached thread. Whatever happens, the listing ends: waiters in enumerate() wake up and a
    // later call may start another discovery. A failed discovery keeps the previous list (none at first) and
    // leaves it due for a retry.
    void refresh() noexcept
    {
        struct Done {
            AravisInterface* self;
            ~Done()
            {
                std::lock_guard lock(self->cacheMutex_);
                self->listed_ = true;
                self->refreshing_ = false;
                self->cacheCv_.notify_all();
            }
        } done{this};
        callUser("AravisInterface::refresh()", [&] {
            std::vector<std::shared_ptr<DeviceDescriptor>> out;
            {
                std::lock_guard lock(aravisMutex());
                ArvInterface* itf = instance_();
                arv_interface_update_device_list(itf);
                for (unsigned i = 0; i < arv_interface_get_n_devices(itf); ++i)
                    out.push_back(describe(itf, i));
            }
            if (tlType == VYN_TLTYPE_USB3VISION) {
                const VirtualSetup setup = currentVirtualSetup();
                auto bus = setup.usbBusDescribed ? virtualUsbBus(setup.usbBus) : openSystemUsbBus();
                if (bus)
                    for (const UnopenableUsbCamera& camera : unopenableUsb3VisionCameras(*bus))
                        out.push_back(describeUnopenable(camera));
            }
            std::lock_guard lock(cacheMutex_);
            cache_ = std::move(out);
            updated_ = std::chrono::steady_clock::now();
        });
    }

    std::shared_ptr<DeviceDescriptor> describe(ArvInterface* itf, unsigned i)
    {
        auto d = std::make_shared<DeviceDescriptor>();
        auto s = [](const char* t) { return std::string(t ? t : ""); };
        std::string id = s(arv_interface_get_device_id(itf, i));
        d->model = s(arv_interface_get_device_model(itf, i));
        d->serial = s(arv_interface_get_device_serial_nbr(itf, i));
        d->vendor = s(arv_interface_get_device_vendor(itf, i));
        d->address = s(arv_interface_get_device_address(itf, i));
        d->mac = s(arv_interface_get_device_physical_id(itf, i));
        d->uniqueName = id;
        auto instance = instance_;
        std::string address = d->address;
        d->open = [instance, id, address]() -> std::unique_ptr<Device> {
            ArvDevice* dev;
            {
                std::lock_guard l(aravisMutex());
                GError* e = nullptr;
                dev = arv_interface_open_device(instance(), id.c_str(), &e);
                if (!dev) {
                    std::string m = e ? e->message : "unknown error";
                    g_clear_error(&e);
                    fail(VYN_ERROR_DEVICE_ERROR, "Cannot open '" + id + "': " + m);
                }
            }
            try {
                return std::make_unique<AravisDevice>(dev, address);
            } catch (const Error& e) {
                // The box that tells the user has only this text: it names the camera.
                fail(e.code(), "Cannot open '" + id + "': " + e.what());
            }
        };
        return d;
    }

    ArvInterface* (*instance_)();
    std::mutex cacheMutex_;
    std::condition_variable cacheCv_;
    std::vector<std::shared_ptr<DeviceDescriptor>> cache_;
    bool listed_ = false, refreshing_ = false;
    std::chrono::steady_clock::time_point updated_;
};

} // namespace

std::vector<std::shared_ptr<Interface>> aravisInterfaces()
{
    static std::vector<std::shared_ptr<Interface>> list{
        std::make_shared<AravisInterface>(arv_gv_interface_get_instance, VYN_TLTYPE_GIGEVISION, "GigE Vision"),
        std::make_shared<AravisInterface>(arv_uv_interface_get_instance, VYN_TLTYPE_USB3VISION, "USB3 Vision")};
    return list;
}

} // namespace vyncore
