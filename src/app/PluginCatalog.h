#pragma once
#include "plugin_framework/PluginBase.h"

#include <memory>
#include <vector>

namespace application {
struct application_info;
}

namespace app {

// The program's plug-ins: which there are, in the order every event reaches them, and which the application
// info switches on. GUI thread.
class PluginCatalog {
public:
    // Makes, registers and loads the enabled plug-ins with that context. A plug-in whose constructor throws is
    // logged and left out, one whose onLoad throws is logged, and the others still load.
    static void createPlugins(Plugin::PluginContext* context, const application::application_info& info);
};

} // namespace app
