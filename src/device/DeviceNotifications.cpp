#include "device/DeviceNotifications.h"

#include "device/detail/Steps.h"
#include "vyn/CallGate.h"

#include <spdlog/spdlog.h>

namespace app {

DeviceNotifications::DeviceNotifications(const std::shared_ptr<vyn::Grabber>& grabber,
                                         std::shared_ptr<vyn::CallGate> gate)
    : deviceGrabber(grabber), gate(std::move(gate)), deviceLost(std::make_shared<std::atomic<bool>>(false))
{
}

void DeviceNotifications::watchDeviceLost()
{
    // A new flag per open: an earlier loss does not mark the new device, and the handler, which the grabber keeps
    // as long as it lives, holds only the flag.
    deviceLost = std::make_shared<std::atomic<bool>>(false);
    deviceGrabber->eventAddDeviceLost([lost = deviceLost](vyn::Grabber&) { lost->store(true); },
                                      vyn::Error::followLibraryBehavior());
}

std::optional<vyn::PropertyMap> DeviceNotifications::propertyMap() const
{
    if (!deviceGrabber)
        return std::nullopt;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return std::nullopt;
    return map;
}

vyn::NotificationToken DeviceNotifications::add(const std::string& name, std::function<void(vyn::Property&)> handler)
{
    const auto map = propertyMap();
    if (!map)
        return nullptr;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Property property = map->find(name, err);
    if (err.isError() || property.isEmpty())
        return nullptr;
    // A second registration under one name would leave the first one unreachable, calling on for ever.
    remove(name);
    auto gated = [g = gate, handler = std::move(handler)](vyn::Property& p) {
        if (vyn::GateEntry entry(*g); entry)
            handler(p);
    };
    vyn::NotificationToken token = property.eventAddNotification(std::move(gated), vyn::Error::followLibraryBehavior());
    std::lock_guard lock(tokenMutex);
    notificationTokens[name] = token;
    return token;
}

void DeviceNotifications::remove(const std::string& name)
{
    const auto map = propertyMap();
    if (!map)
        return;
    vyn::NotificationToken token = nullptr;
    {
        std::lock_guard lock(tokenMutex);
        auto it = notificationTokens.find(name);
        if (it == notificationTokens.end())
            return;
        token = it->second;
        notificationTokens.erase(it);
    }
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Property property = map->find(name, err);
    if (!err.isError() && token)
        property.eventRemoveNotification(token, vyn::Error::followLibraryBehavior());
}

void DeviceNotifications::removeAll()
{
    std::map<std::string, vyn::NotificationToken> tokens;
    {
        std::lock_guard lock(tokenMutex);
        tokens.swap(notificationTokens);
    }
    const auto map = propertyMap();
    if (!map)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    // Every handler points at this controller: one refused removal must not leave the others registered.
    detail::Steps steps;
    for (const auto& [name, token] : tokens) {
        vyn::Property property = map->find(name, err);
        if (err.isError() || !token)
            continue;
        steps.run([&, name = name] {
            try {
                property.eventRemoveNotification(token, vyn::Error::followLibraryBehavior());
            } catch (const std::exception& e) {
                spdlog::error("VideoDeviceController::unregisterPropertyEvents() failed: {} [{}]", e.what(), name);
                throw;
            }
        });
    }
    steps.finish();
}

} // namespace app
