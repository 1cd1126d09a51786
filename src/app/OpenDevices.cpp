#include "app/OpenDevices.h"

#include "helper/TextUtil.h"
#include "plugin_framework/PluginBase.h"

#include <algorithm>
#include <utility>

namespace app {
namespace {

std::string serialOf(const vyn::DeviceInfo& info)
{
    vyn::Error err(vyn::ErrorMode::Record);
    return info.isEmpty() ? std::string() : info.serial(err);
}

} // namespace

OpenDevices::OpenDevices(std::shared_ptr<IDeviceFactory> factory) : factory_(std::move(factory)) {}

OpenDevices::DevicePtr OpenDevices::find(const vyn::DeviceInfo& info) const
{
    for (const auto& d : devices_) {
        if (d->deviceInfo() == info) {
            return d;
        }
    }
    return nullptr;
}

bool OpenDevices::contains(const DevicePtr& device) const
{
    return std::find(devices_.begin(), devices_.end(), device) != devices_.end();
}

bool OpenDevices::isOpen(const std::string& name) const
{
    return std::any_of(devices_.begin(), devices_.end(),
                       [&name](const DevicePtr& d) { return d->deviceName() == name; });
}

void OpenDevices::add(DevicePtr device)
{
    devices_.push_back(std::move(device));
}

bool OpenDevices::remove(const DevicePtr& device)
{
    std::erase(devices_, device);
    std::lock_guard lock(selectedMutex_);
    if (selected_ != device) {
        return false;
    }
    selected_ = nullptr;
    return true;
}

std::vector<OpenDevices::DevicePtr> OpenDevices::takeAll()
{
    select(nullptr);
    return std::exchange(devices_, {});
}

std::vector<OpenDevices::DevicePtr> OpenDevices::reorder(const std::vector<vyn::DeviceInfo>& order)
{
    std::vector<DevicePtr> ordered;
    for (const auto& info : order) {
        if (auto d = find(info); d && std::find(ordered.begin(), ordered.end(), d) == ordered.end()) {
            ordered.push_back(d);
        }
    }
    std::vector<DevicePtr> dropped;
    for (const auto& d : devices_) {
        if (std::find(ordered.begin(), ordered.end(), d) == ordered.end()) {
            dropped.push_back(d);
        }
    }
    devices_ = std::move(ordered);
    return dropped;
}

OpenDevices::DevicePtr OpenDevices::selected() const
{
    std::lock_guard lock(selectedMutex_);
    return selected_;
}

void OpenDevices::select(DevicePtr device)
{
    std::lock_guard lock(selectedMutex_);
    selected_ = std::move(device);
}

std::optional<vyn::DeviceInfo> OpenDevices::connected(const std::wstring& name) const
{
    return factory_->findDevice(
        [key = helper::toUtf8(name)](const vyn::DeviceInfo& info) { return Plugin::deviceKey(info) == key; });
}

bool OpenDevices::isAvailable(const std::optional<vyn::DeviceInfo>& found) const
{
    if (!found) {
        return false;
    }
    const std::string serial = serialOf(*found);
    return std::none_of(devices_.begin(), devices_.end(),
                        [&](const DevicePtr& d) { return serialOf(d->deviceInfo()) == serial; });
}

std::vector<std::wstring> OpenDevices::availableNames() const
{
    std::vector<std::string> openSerials;
    for (const auto& d : devices_) {
        openSerials.push_back(serialOf(d->deviceInfo()));
    }
    std::vector<std::wstring> names;
    for (const auto& info : factory_->availableDevices()) {
        if (std::find(openSerials.begin(), openSerials.end(), serialOf(info)) == openSerials.end()) {
            names.push_back(helper::toWide(Plugin::deviceKey(info)));
        }
    }
    return names;
}

} // namespace app
