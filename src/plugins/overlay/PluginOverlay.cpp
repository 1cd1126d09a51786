#include "plugins/overlay/PluginOverlay.h"

namespace app {

PluginOverlay::PluginOverlay(Plugin::PluginContext* context) : PluginBase(context, "overlay") {}

PluginOverlay::~PluginOverlay() = default;

void PluginOverlay::onLoad() {}

void PluginOverlay::onUnload() {}

} // namespace app
