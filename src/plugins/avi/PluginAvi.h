#pragma once
#include "app/PluginBase.h"

namespace app {

class PluginAvi : public Plugin::PluginBase {
public:
    explicit PluginAvi(Plugin::PluginContext* context);
    ~PluginAvi() override;

    void onLoad() override;
    void onUnload() override;
};

} // namespace app
