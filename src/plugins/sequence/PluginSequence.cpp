#include "plugins/sequence/PluginSequence.h"

namespace app {

PluginSequence::PluginSequence(Plugin::PluginContext* context) : PluginBase(context, "image-sequence") {}

PluginSequence::~PluginSequence() = default;

void PluginSequence::onLoad() {}

void PluginSequence::onUnload() {}

} // namespace app
