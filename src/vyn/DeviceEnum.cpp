/*
 * Lists devices and interfaces through a library enumerator and forwards its list-changed events
 * to C++ handlers. A handler lives in a heap copy that serves as callback context and as token;
 * the library returns it through the release callback, which deletes it. Listings and creation
 * report through err.
 */
#include "vyn/DeviceEnum.h"

#include "vyn/CallbackGuard.h"
#include "vyn/ThreadHandOff.h"
#include "vyn/detail/Listing.h"
#include "vyn/detail/Result.h"

namespace vyn {

DeviceEnum::DeviceEnum(Error& err)
{
    c_interface::VYN_DEVICE_ENUM* handle = nullptr;
    // The created handle already carries a reference, so it is adopted without adding one. After a
    // failure handle_ stays empty.
    if (detail::checkResult(err, vyn_devenum_create(&handle)))
        handle_ = decltype(handle_)(handle, false);
}

DeviceEnum::DeviceEnum(c_interface::VYN_DEVICE_ENUM* handle, bool addRef) : handle_(handle, addRef) {}

std::vector<DeviceInfo> DeviceEnum::enumDevices(Error& err)
{
    return detail::listOf<DeviceInfo>(err, handle(), vyn_devenum_update_device_list, vyn_devenum_get_device_count,
                                      vyn_devenum_get_devinfo);
}

std::vector<DeviceInterface> DeviceEnum::enumInterfaces(Error& err)
{
    return detail::listOf<DeviceInterface>(err, handle(), vyn_devenum_update_interface_list,
                                           vyn_devenum_get_interface_count, vyn_devenum_get_devitf);
}

namespace {

using ListChangedHandler = std::function<void(DeviceEnum&)>;

// Runs on the library's device watcher thread; takes the handler over from the registration.
void deviceListChanged(c_interface::VYN_DEVICE_ENUM* enumerator, void* context)
{
    takeOver(context);
    guardCallback("DeviceEnum::deviceListChanged", [&] {
        // The library keeps its own reference to enumerator; this wrapper adds one because its
        // destruction drops one. Built inside the guard so that nothing thrown here or in the
        // handler reaches the library.
        DeviceEnum temporary(enumerator, true);
        (*static_cast<ListChangedHandler*>(context))(temporary);
    });
}

void releaseListChanged(void* context)
{
    takeOver(context);
    delete static_cast<ListChangedHandler*>(context);
}

} // namespace

DeviceListChangedToken DeviceEnum::eventAddDeviceListChanged(std::function<void(DeviceEnum&)> handler, Error& err)
{
    auto* copy = new ListChangedHandler(std::move(handler));
    // Must come before the registration, since the watcher thread may run the callback before that
    // call returns.
    handOver(copy);
    if (vyn_devenum_event_add_device_list_changed(handle_, &deviceListChanged, copy, &releaseListChanged))
        return detail::succeedWith<DeviceListChangedToken>(err, copy);
    // A refused registration leaves the copy owned here.
    delete copy;
    return detail::failWith<DeviceListChangedToken>(err, nullptr);
}

std::vector<DeviceInfo> DeviceEnum::enumerateDevices(Error& err)
{
    // The check below reads err, and an object in Ignore mode would otherwise still show the code
    // of an older failure.
    err.clear();
    DeviceEnum enumerator(err);
    if (err.isError())
        return {};
    return enumerator.enumDevices(err);
}

} // namespace vyn
