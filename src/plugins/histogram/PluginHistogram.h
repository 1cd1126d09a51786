#pragma once
#include "app/PluginBase.h"

namespace app {

class PluginHistogram : public Plugin::PluginBase {
public:
    explicit PluginHistogram(Plugin::PluginContext* context);
    ~PluginHistogram() override;

    void onLoad() override;
    void onUnload() override;
};

} // namespace app
