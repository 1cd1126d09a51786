#include "plugins/measure/PluginMeasure.h"

namespace app {

PluginMeasure::PluginMeasure(Plugin::PluginContext* context) : PluginBase(context, "measure") {}

PluginMeasure::~PluginMeasure() = default;

void PluginMeasure::onLoad() {}

void PluginMeasure::onUnload() {}

} // namespace app
