#include "app/PluginCatalog.h"

#include "app/PluginHost.h"
#include "application/ApplicationInfo.h"
#include "plugins/avi/PluginAvi.h"
#include "plugins/histogram/PluginHistogram.h"
#include "plugins/measure/PluginMeasure.h"
#include "plugins/overlay/PluginOverlay.h"
#include "plugins/roiformat/PluginRoiFormat.h"
#include "plugins/sequence/PluginSequence.h"

#include <spdlog/spdlog.h>

namespace app {

void PluginCatalog::createPlugins(Plugin::PluginContext* context, const application::application_info& info)
{
    using Factory = std::shared_ptr<Plugin::PluginBase> (*)(Plugin::PluginContext*);
    const std::pair<bool, Factory> table[] = {
        {true,
         [](Plugin::PluginContext* c) -> std::shared_ptr<Plugin::PluginBase> {
             return std::make_shared<PluginRoiFormat>(c);
         }},
        {info.overlay_plugin_enabled,
         [](Plugin::PluginContext* c) -> std::shared_ptr<Plugin::PluginBase> {
             return std::make_shared<PluginOverlay>(c);
         }},
        {info.measure_plugin_enabled,
         [](Plugin::PluginContext* c) -> std::shared_ptr<Plugin::PluginBase> {
             return std::make_shared<PluginMeasure>(c);
         }},
        {info.video_recording_plugin_enabled,
         [](Plugin::PluginContext* c) -> std::shared_ptr<Plugin::PluginBase> {
             return std::make_shared<PluginAvi>(c);
         }},
        {true,
         [](Plugin::PluginContext* c) -> std::shared_ptr<Plugin::PluginBase> {
             return std::make_shared<PluginSequence>(c);
         }},
        {true,
         [](Plugin::PluginContext* c) -> std::shared_ptr<Plugin::PluginBase> {
             return std::make_shared<PluginHistogram>(c);
         }},
    };
    std::vector<std::shared_ptr<Plugin::PluginBase>> created;
    for (const auto& [enabled, make] : table) {
        if (!enabled) {
            continue;
        }
        try {
            created.push_back(make(context));
            PluginHost::registerPlugin(created.back());
        } catch (const std::exception& e) {
            spdlog::error("MainModel::createPlugins() failed: {}", e.what());
        }
    }
    // Only the plug-ins made here load: one registered before was loaded when it was made, with a context that
    // may be gone now (a main controller made after another one).
    for (const auto& plugin : created) {
        try {
            plugin->onLoad();
        } catch (const std::exception& e) {
            spdlog::error("MainModel::dispatchOnLoad() failed in plugin '{}': {}", plugin->identifier(), e.what());
        }
    }
}

} // namespace app
