#include "plugin_framework/IWorkspace.h"

namespace app::Plugin {

IWorkspace::IWorkspace(PluginContext* context, vyn::DeviceInfo device) : device(std::move(device)), context(context) {}

IWorkspace::~IWorkspace() = default;

void IWorkspace::setDevice(const vyn::DeviceInfo& info)
{
    if (&info != &device) {
        device = info;
    }
}

} // namespace app::Plugin
