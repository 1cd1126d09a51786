#include "plugins/histogram/Histogram.h"

namespace app {

Histogram::Histogram(Plugin::PluginContext* context, vyn::DeviceInfo device) : IWorkspace(context, std::move(device)) {}

Histogram::~Histogram() = default;

} // namespace app
