#pragma once
#include "app/PluginBase.h"

namespace app {

class PluginSequence : public Plugin::PluginBase {
public:
    explicit PluginSequence(Plugin::PluginContext* context);
    ~PluginSequence() override;

    void onLoad() override;
    void onUnload() override;
};

} // namespace app
