#pragma once
#include "plugins/measure/Workspace.h"

#include <functional>
#include <memory>
#include <vector>

namespace app {
class IPropertyView;
class IPropertyViewParameter;
namespace Plugin {
class PluginContext;
}
} // namespace app

namespace Measure {

// The "Appearance" dock: the appearance of the selected objects (one page of their parameters) and the
// plug-in's appearance settings (overlay, scale bar, lines, labels, measurands), which reach every workspace's
// objects. GUI thread.
class AppearanceDock {
public:
    // What the dock needs of the plug-in.
    struct Hooks {
        std::function<std::shared_ptr<Workspace>()> activeWorkspace; // empty without a selected device
        std::function<std::vector<std::shared_ptr<Workspace>>()> allWorkspaces;
    };
    AppearanceDock(app::Plugin::PluginContext* context, Hooks hooks);

    // Opens the dock, or raises it when it is open.
    void show();
    // Shows the appearance of the active workspace's first selected object; a change reaches every selected one.
    void updateSelectedObject();

private:
    app::Plugin::PluginContext* context;
    Hooks hooks;
    app::IPropertyView* dock = nullptr;
    // The dock's rows, kept so that their handlers live as long as the dock.
    std::vector<std::shared_ptr<app::IPropertyViewParameter>> rows;
};

} // namespace Measure
