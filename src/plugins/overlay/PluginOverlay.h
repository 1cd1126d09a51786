#pragma once
#include "app/PluginBase.h"

namespace app {

class PluginOverlay : public Plugin::PluginBase {
public:
    explicit PluginOverlay(Plugin::PluginContext* context);
    ~PluginOverlay() override;

    void onLoad() override;
    void onUnload() override;
};

} // namespace app
