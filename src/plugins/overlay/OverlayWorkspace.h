#pragma once
#include "plugins/overlay/ScriptAppInterface.h"

#include "plugin_framework/IWorkspace.h"
#include "script/ScriptManager.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvix {
class Label;
}

namespace app {

class ILiveView;

// One device's overlays: its script manager and the application side its scripts read, and the label that
// shows the scripts' errors on this device's own live view.
class OverlayWorkspace : public Plugin::IWorkspace {
public:
    OverlayWorkspace(Plugin::PluginContext* context, vyn::DeviceInfo device);
    ~OverlayWorkspace() override;


    ScriptImpl::ScriptAppInterface appInterface;
    std::unique_ptr<ScriptManager> scriptManager;
    // Script states of a loaded configuration (name, state) that arrive before the device's scripts are started:
    // the opening of the device applies them over the per-device files. Guarded by the plug-in's render mutex.
    std::vector<std::pair<std::string, std::string>> pendingStates;

    // GUI thread only (renders with a view). The label is drawn by the render itself, on the view it was made
    // for; a render on another view of the device makes a new one there.
    std::shared_ptr<orvix::Label> errorLabel;
    std::weak_ptr<ILiveView> errorLabelView;
};

} // namespace app
