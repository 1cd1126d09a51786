#pragma once
#include "app/IWorkspace.h"

namespace app {

// One camera's histogram.
class Histogram : public Plugin::IWorkspace {
public:
    Histogram(Plugin::PluginContext* context, vyn::DeviceInfo device);
    ~Histogram() override;

    void refresh() override {}
};

} // namespace app
