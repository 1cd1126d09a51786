#include "plugin_framework/PluginBase.h"

namespace app::Plugin {

std::string deviceKey(const vyn::DeviceInfo& info)
{
    if (info.isEmpty()) {
        return {};
    }
    vyn::Error err(vyn::ErrorMode::Record);
    return info.uniqueName(err);
}

PluginBase::PluginBase(PluginContext* context, const std::string& id) : context(context), id(id) {}

PluginBase::~PluginBase() = default;

void PluginBase::setWorkspace(const vyn::DeviceInfo& device, std::shared_ptr<IWorkspace> workspace)
{
    std::shared_ptr<IWorkspace> replaced;
    std::lock_guard lock(workspaceMutex);
    auto& slot = workspaces[deviceKey(device)];
    replaced = std::move(slot);
    slot = workspace;
    if (slot) {
        slot->setDevice(device);
    }
}

void PluginBase::removeWorkspace(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(workspaceMutex);
    workspaces.erase(deviceKey(device));
}

} // namespace app::Plugin
