#include "plugin_framework/PluginContext.h"

#include "application/ApplicationInfo.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginBase.h"

namespace app::Plugin {

std::shared_ptr<IPluginDevice> PluginContext::openController(const vyn::DeviceInfo& device)
{
    if (device.isEmpty()) {
        return nullptr;
    }
    for (const auto& open : openDevices()) {
        if (open && open->deviceInfo() == device) {
            return open;
        }
    }
    return nullptr;
}

std::wstring PluginContext::userDataFolder() const
{
    return application::get_user_data_directory();
}

} // namespace app::Plugin
