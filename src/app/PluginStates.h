#pragma once
#include "vyn/DeviceInfo.h"

#include <string>

namespace app {

// The plug-ins' state for one camera as a configuration's "plugins" array: each registered plug-in's
// "name", its "state" for that camera and its "global" state. Holds no state; walks a snapshot of the plug-in
// list, so any thread may call it, though the model does on the GUI thread.
class PluginStates {
public:
    // Compact JSON text. A plug-in whose state is not a JSON text (or whose serialize throws) fails the whole
    // save (std::runtime_error), since a state left out would be saved as if the plug-in had none.
    static std::string save(const vyn::DeviceInfo& device);
    // Applies such an array. Text that is not JSON throws the JSON library's error; an element that fails is
    // logged ("Failed to deserialize plugin: {0}") and the next one follows.
    static void load(const vyn::DeviceInfo& device, const std::string& text);
};

} // namespace app
