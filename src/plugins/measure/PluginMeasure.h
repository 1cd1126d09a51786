#pragma once
#include "app/PluginBase.h"
#include "plugins/measure/Tool.h"

#include <memory>

namespace app {

class PluginMeasure : public Plugin::PluginBase {
public:
    explicit PluginMeasure(Plugin::PluginContext* context);
    ~PluginMeasure() override;

    void onLoad() override;
    void onUnload() override;

    // The tool the live view's pointer goes to; empty when none is chosen. GUI thread.
    std::shared_ptr<Measure::Tool> currentTool() const { return currentTool_; }
    void setCurrentTool(std::shared_ptr<Measure::Tool> tool) { currentTool_ = std::move(tool); }

private:
    std::shared_ptr<Measure::Tool> currentTool_;
};

} // namespace app
