// vyn_devenum_, vyn_devitf_ and vyn_devinfo_ functions, and the watcher behind device-list-changed.
#include "Api.h"
#include "DeviceHandles.h"
#include "MapHandles.h"
#include "Registration.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

using namespace vyncore;

struct VYN_DEVICE_ENUM : vyncore::RefCounted {
    ~VYN_DEVICE_ENUM() override;
    std::mutex mutex;
    std::vector<std::shared_ptr<Interface>> interfaces;
    std::vector<std::shared_ptr<DeviceDescriptor>> devices;
};

namespace {

std::vector<std::shared_ptr<DeviceDescriptor>> enumerateAll()
{
    std::vector<std::shared_ptr<DeviceDescriptor>> all;
    for (auto& itf : allInterfaces()) {
        auto list = itf->enumerate();
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

// Compares the device list periodically while enumerators are registered, and calls their callbacks on change.
class DeviceWatcher {
public:
    static DeviceWatcher& instance()
    {
        static auto* w = new DeviceWatcher; // never destroyed: its thread may run while the process exits
        return *w;
    }

    void add(VYN_DEVICE_ENUM* e, std::shared_ptr<Registration> r)
    {
        // Changes while nobody listened are not news; the list is taken here, so that a change right after the
        // registration is one (taken later, on the thread, it could already hold that change).
        std::vector<std::string> baseline;
        bool first;
        {
            std::lock_guard lock(mutex_);
            first = entries_.empty();
        }
        if (first)
            baseline = keys();
        std::lock_guard lock(mutex_);
        if (entries_.empty()) {
            last_ = std::move(baseline);
            rebaseline_ = !first; // another registration came and went meanwhile: the list is stale
        }
        entries_.push_back({e, std::move(r)});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        cv_.notify_all();
    }

    // Ends every registration of e; no callback for e runs after this returns (unless called from one).
    void removeAll(VYN_DEVICE_ENUM* e)
    {
        std::vector<std::shared_ptr<Registration>> gone;
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end();)
                if (it->e == e) {
                    gone.push_back(it->reg);
                    it = entries_.erase(it);
                } else
                    ++it;
        }
        for (auto& r : gone)
            r->remove();
    }

private:
    struct Entry {
        VYN_DEVICE_ENUM* e;
        std::shared_ptr<Registration> reg;
    };

    static std::vector<std::string> keys()
    {
        std::vector<std::string> k;
        try {
            for (auto& d : enumerateAll())
                k.push_back(d->itf->displayName + "\n" + d->uniqueName);
        } catch (const std::exception& e) {
            logException("DeviceWatcher::keys()", e);
        }
        std::sort(k.begin(), k.end());
        return k;
    }

    void run()
    {
        std::vector<std::string>& last = last_;
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait_for(lock, std::chrono::milliseconds(500));
            if (entries_.empty())
                continue;
            bool rebaseline = std::exchange(rebaseline_, false);
            lock.unlock();
            std::vector<std::string> now = keys();
            lock.lock();
            if (rebaseline)
                last = now;
            if (now == last)
                continue;
            last = std::move(now);
            auto entries = entries_;
            lock.unlock();
            for (auto& en : entries)
                en.reg->invoke(
                    [&](void* cb, void* ctx) { reinterpret_cast<vyn_device_list_changed_callback>(cb)(en.e, ctx); });
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
    bool rebaseline_ = false;
    std::vector<std::string> last_; // the list last compared; under mutex_ except on the thread's compare
    std::thread thread_;
};

VYN_DEVICE_ENUM* en(VYN_DEVICE_ENUM* e)
{
    return require(e, "device enumerator");
}
VYN_DEVICE_INTERFACE* itf(VYN_DEVICE_INTERFACE* i)
{
    return require(i, "device interface");
}
DeviceDescriptor& info(VYN_DEVICE_INFO* d)
{
    return *require(d, "device info")->desc;
}

template <typename T> const T& at(const std::vector<T>& v, int32_t index)
{
    if (index < 0 || size_t(index) >= v.size())
        fail(VYN_ERROR_INVALID_PARAMETER,
             "Index " + std::to_string(index) + " is beyond the list's " + std::to_string(v.size()) + " entries");
    return v[size_t(index)];
}

} // namespace

VYN_DEVICE_ENUM::~VYN_DEVICE_ENUM()
{
    DeviceWatcher::instance().removeAll(this);
}

extern "C" {

// ---- devenum

VYN_API bool vyn_devenum_create(VYN_DEVICE_ENUM** e)
{
    return guarded(false, [&] {
        requireOut(e);
        *e = new VYN_DEVICE_ENUM;
        return true;
    });
}
VYN_API VYN_DEVICE_ENUM* vyn_devenum_ref(VYN_DEVICE_ENUM* e)
{
    return guardedRef(e);
}
VYN_API void vyn_devenum_unref(VYN_DEVICE_ENUM* e)
{
    guardedUnref(e);
}
VYN_API bool vyn_devenum_update_device_list(VYN_DEVICE_ENUM* e)
{
    return guarded(false, [&] {
        auto list = enumerateAll();
        std::lock_guard lock(en(e)->mutex);
        e->devices = std::move(list);
        return true;
    });
}
VYN_API int32_t vyn_devenum_get_device_count(VYN_DEVICE_ENUM* e)
{
    return guarded<int32_t>(-1, [&] {
        std::lock_guard lock(en(e)->mutex);
        return int32_t(e->devices.size());
    });
}
VYN_API bool vyn_devenum_get_devinfo(VYN_DEVICE_ENUM* e, int32_t index, VYN_DEVICE_INFO** out)
{
    return guarded(false, [&] {
        requireOut(out);
        std::lock_guard lock(en(e)->mutex);
        *out = new VYN_DEVICE_INFO(at(e->devices, index));
        return true;
    });
}
VYN_API bool vyn_devenum_update_interface_list(VYN_DEVICE_ENUM* e)
{
    return guarded(false, [&] {
        auto list = allInterfaces();
        std::lock_guard lock(en(e)->mutex);
        e->interfaces = std::move(list);
        return true;
    });
}
VYN_API int32_t vyn_devenum_get_interface_count(VYN_DEVICE_ENUM* e)
{
    return guarded<int32_t>(-1, [&] {
        std::lock_guard lock(en(e)->mutex);
        return int32_t(e->interfaces.size());
    });
}
VYN_API bool vyn_devenum_get_devitf(VYN_DEVICE_ENUM* e, int32_t index, VYN_DEVICE_INTERFACE** out)
{
    return guarded(false, [&] {
        requireOut(out);
        std::lock_guard lock(en(e)->mutex);
        *out = new VYN_DEVICE_INTERFACE(at(e->interfaces, index));
        return true;
    });
}
VYN_API bool vyn_devenum_event_add_device_list_changed(VYN_DEVICE_ENUM* e, vyn_device_list_changed_callback cb,
                                                       void* context, vyn_release_callback release)
{
    return guarded(false, [&] {
        en(e);
        if (!cb)
            fail(VYN_ERROR_INVALID_PARAMETER, "Callback is NULL");
        DeviceWatcher::instance().add(e, std::make_shared<Registration>(reinterpret_cast<void*>(cb), context, release));
        return true;
    });
}

// ---- devitf

VYN_API VYN_DEVICE_INTERFACE* vyn_devitf_ref(VYN_DEVICE_INTERFACE* i)
{
    return guardedRef(i);
}
VYN_API void vyn_devitf_unref(VYN_DEVICE_INTERFACE* i)
{
    guardedUnref(i);
}
VYN_API bool vyn_devitf_equals(VYN_DEVICE_INTERFACE* a, VYN_DEVICE_INTERFACE* b)
{
    return guarded(false, [&] { return a && b && a->itf == b->itf; });
}
VYN_API const char* vyn_devitf_get_display_name(VYN_DEVICE_INTERFACE* i)
{
    return guarded<const char*>(nullptr, [&] { return itf(i)->itf->displayName.c_str(); });
}
VYN_API const char* vyn_devitf_get_tl_name(VYN_DEVICE_INTERFACE* i)
{
    return guarded<const char*>(nullptr, [&] { return itf(i)->itf->tlName.c_str(); });
}
VYN_API const char* vyn_devitf_get_tl_version(VYN_DEVICE_INTERFACE* i)
{
    return guarded<const char*>(nullptr, [&] { return itf(i)->itf->tlVersion.c_str(); });
}
VYN_API int32_t vyn_devitf_get_tl_type(VYN_DEVICE_INTERFACE* i)
{
    return guarded<int32_t>(0, [&] { return itf(i)->itf->tlType; });
}
VYN_API bool vyn_devitf_get_property_map(VYN_DEVICE_INTERFACE* i, VYN_PROPERTY_MAP** map)
{
    return guarded(false, [&] {
        requireOut(map);
        std::vector<std::shared_ptr<DeviceDescriptor>> devices;
        {
            std::lock_guard lock(itf(i)->mutex);
            devices = i->devices;
        }
        *map = newMapHandle(i->itf->propertyMap(devices));
        return true;
    });
}
VYN_API bool vyn_devitf_update_device_list(VYN_DEVICE_INTERFACE* i)
{
    return guarded(false, [&] {
        auto list = itf(i)->itf->enumerate();
        std::lock_guard lock(i->mutex);
        i->devices = std::move(list);
        return true;
    });
}
VYN_API int32_t vyn_devitf_get_device_count(VYN_DEVICE_INTERFACE* i)
{
    return guarded<int32_t>(-1, [&] {
        std::lock_guard lock(itf(i)->mutex);
        return int32_t(i->devices.size());
    });
}
VYN_API bool vyn_devitf_get_devinfo(VYN_DEVICE_INTERFACE* i, int32_t index, VYN_DEVICE_INFO** out)
{
    return guarded(false, [&] {
        requireOut(out);
        std::lock_guard lock(itf(i)->mutex);
        *out = new VYN_DEVICE_INFO(at(i->devices, index));
        return true;
    });
}

// ---- devinfo

VYN_API VYN_DEVICE_INFO* vyn_devinfo_ref(VYN_DEVICE_INFO* d)
{
    return guardedRef(d);
}
VYN_API void vyn_devinfo_unref(VYN_DEVICE_INFO* d)
{
    guardedUnref(d);
}
VYN_API bool vyn_devinfo_equals(VYN_DEVICE_INFO* a, VYN_DEVICE_INFO* b)
{
    return guarded(
        false, [&] { return a && b && a->desc->itf == b->desc->itf && a->desc->uniqueName == b->desc->uniqueName; });
}
VYN_API const char* vyn_devinfo_get_model_name(VYN_DEVICE_INFO* d)
{
    return guarded<const char*>(nullptr, [&] { return info(d).model.c_str(); });
}
VYN_API const char* vyn_devinfo_get_serial(VYN_DEVICE_INFO* d)
{
    return guarded<const char*>(nullptr, [&] { return info(d).serial.c_str(); });
}
VYN_API const char* vyn_devinfo_get_unique_name(VYN_DEVICE_INFO* d)
{
    return guarded<const char*>(nullptr, [&] { return info(d).uniqueName.c_str(); });
}
VYN_API const char* vyn_devinfo_get_user_id(VYN_DEVICE_INFO* d)
{
    return guarded<const char*>(nullptr, [&] { return info(d).userId.c_str(); });
}
VYN_API const char* vyn_devinfo_get_version(VYN_DEVICE_INFO* d)
{
    return guarded<const char*>(nullptr, [&] { return info(d).version.c_str(); });
}
VYN_API bool vyn_devinfo_get_devitf(VYN_DEVICE_INFO* d, VYN_DEVICE_INTERFACE** out)
{
    return guarded(false, [&] {
        requireOut(out);
        *out = new VYN_DEVICE_INTERFACE(info(d).itf);
        return true;
    });
}

} // extern "C"
