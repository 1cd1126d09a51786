// GigE Vision and USB3 Vision interfaces over Aravis's device lists.
#include "Api.h"
#include "aravis/AravisDevice.h"

#include <arv.h>

#include <chrono>

namespace vyncore {

namespace {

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

    std::vector<std::shared_ptr<DeviceDescriptor>> enumerate() override
    {
        std::lock_guard lock(aravisMutex());
        ArvInterface* itf = instance_();
        // GigE discovery waits about a second for answers: a list younger than that is still current.
        auto now = std::chrono::steady_clock::now();
        if (!fresh_ || now - updated_ > std::chrono::milliseconds(1500)) {
            arv_interface_update_device_list(itf);
            updated_ = std::chrono::steady_clock::now();
            fresh_ = true;
        }
        std::vector<std::shared_ptr<DeviceDescriptor>> out;
        for (unsigned i = 0; i < arv_interface_get_n_devices(itf); ++i) {
            auto d = std::make_shared<DeviceDescriptor>();
            auto s = [](const char* t) { return std::string(t ? t : ""); };
            std::string id = s(arv_interface_get_device_id(itf, i));
            d->model = s(arv_interface_get_device_model(itf, i));
            d->serial = s(arv_interface_get_device_serial_nbr(itf, i));
            d->vendor = s(arv_interface_get_device_vendor(itf, i));
            d->address = s(arv_interface_get_device_address(itf, i));
            d->uniqueName = id;
            d->itf = shared_from_this();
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
                return std::make_unique<AravisDevice>(dev, address);
            };
            out.push_back(std::move(d));
        }
        return out;
    }

private:
    ArvInterface* (*instance_)();
    bool fresh_ = false;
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
