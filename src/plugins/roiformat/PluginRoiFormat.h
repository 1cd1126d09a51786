#pragma once
#include "app/PluginBase.h"

namespace app {

class PluginRoiFormat : public Plugin::PluginBase {
public:
    explicit PluginRoiFormat(Plugin::PluginContext* context);
    ~PluginRoiFormat() override;

    void onLoad() override;
    void onUnload() override;

    // Whether the user is selecting a region on that camera's view; the main controller then hands that view's
    // pointer and paint events to this plug-in alone.
    bool isSelecting(vyn::DeviceInfo device);
};

} // namespace app
