#include "plugins/roiformat/PluginRoiFormat.h"

namespace app {

PluginRoiFormat::PluginRoiFormat(Plugin::PluginContext* context) : PluginBase(context, "roi-format") {}

PluginRoiFormat::~PluginRoiFormat() = default;

void PluginRoiFormat::onLoad() {}

void PluginRoiFormat::onUnload() {}

bool PluginRoiFormat::isSelecting(vyn::DeviceInfo device)
{
    return false;
}

} // namespace app
