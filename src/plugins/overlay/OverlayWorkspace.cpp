#include "plugins/overlay/OverlayWorkspace.h"

#include "orvix_gui/Label.h"

namespace app {

OverlayWorkspace::OverlayWorkspace(Plugin::PluginContext* context, vyn::DeviceInfo device)
    : IWorkspace(context, std::move(device)), scriptManager(std::make_unique<ScriptManager>())
{
    scriptManager->appInterface = &appInterface;
}

OverlayWorkspace::~OverlayWorkspace()
{
    // The manager's scripts read the interface: the manager goes first.
    scriptManager.reset();
}

} // namespace app
