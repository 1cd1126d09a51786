#include "plugins/histogram/PluginHistogram.h"

namespace app {

PluginHistogram::PluginHistogram(Plugin::PluginContext* context) : PluginBase(context, "histogram") {}

PluginHistogram::~PluginHistogram() = default;

void PluginHistogram::onLoad() {}

void PluginHistogram::onUnload() {}

} // namespace app
