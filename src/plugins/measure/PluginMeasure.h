#pragma once
#include "app/PluginBase.h"

namespace app {

class PluginMeasure : public Plugin::PluginBase {
public:
    explicit PluginMeasure(Plugin::PluginContext* context);
    ~PluginMeasure() override;

    void onLoad() override;
    void onUnload() override;
};

} // namespace app
