#include "plugins/avi/PluginAvi.h"

namespace app {

PluginAvi::PluginAvi(Plugin::PluginContext* context) : PluginBase(context, "avi-capture") {}

PluginAvi::~PluginAvi() = default;

void PluginAvi::onLoad() {}

void PluginAvi::onUnload() {}

} // namespace app
