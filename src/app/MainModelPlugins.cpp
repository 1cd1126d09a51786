// The plug-in host of the application model.
#include "app/MainModel.h"

#include "application/ApplicationInfo.h"
#include "plugins/avi/PluginAvi.h"
#include "plugins/histogram/PluginHistogram.h"
#include "plugins/measure/PluginMeasure.h"
#include "plugins/overlay/PluginOverlay.h"
#include "plugins/roiformat/PluginRoiFormat.h"
#include "plugins/sequence/PluginSequence.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <stdexcept>

using nlohmann::json;

namespace app {

void MainModel::createPlugins(Plugin::PluginContext* context)
{
    createPlugins(context, application::get_application_info());
}

void MainModel::createPlugins(Plugin::PluginContext* context, const application::application_info& info)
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
            registerPlugin(created.back());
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

void MainModel::registerPlugin(std::shared_ptr<Plugin::PluginBase> plugin)
{
    PluginHost::registerPlugin(std::move(plugin));
}

std::vector<std::shared_ptr<Plugin::PluginBase>> MainModel::getPlugins()
{
    return *PluginHost::snapshot();
}

void MainModel::processPluginTimeouts()
{
    for (const auto& plugin : *PluginHost::snapshot()) {
        plugin->processTimeouts();
    }
}

std::string MainModel::savePluginStates(const vyn::DeviceInfo& device)
{
    json states = json::array();
    for (const auto& plugin : *PluginHost::snapshot()) {
        try {
            const std::string state = plugin->serialize(device);
            if (state.empty()) {
                continue;
            }
            json element;
            const std::string global = plugin->serialize_global();
            if (!global.empty()) {
                element["global"] = json::parse(global);
            }
            element["name"] = plugin->identifier();
            element["state"] = json::parse(state);
            states.push_back(std::move(element));
        } catch (const std::exception& e) {
            // A state left out would be saved as if the plug-in had none: the save fails instead.
            spdlog::error("Failed to serialize plugin: {0}: {1}", plugin->identifier(), e.what());
            throw std::runtime_error("the state of the plug-in '" + plugin->identifier() +
                                     "' cannot be saved: " + e.what());
        }
    }
    return states.dump();
}

void MainModel::loadPluginStates(const vyn::DeviceInfo& device, std::string text)
{
    const json states = json::parse(text);
    if (!states.is_array()) {
        return;
    }
    const auto plugins = PluginHost::snapshot();
    for (const json& element : states) {
        if (!element.is_object() || !element.contains("name")) {
            continue;
        }
        const json& name = element["name"];
        if (!name.is_string()) {
            spdlog::error("Failed to deserialize plugin: {0}", name.dump());
            continue;
        }
        try {
            for (const auto& plugin : *plugins) {
                if (plugin->identifier() != name.get_ref<const std::string&>()) {
                    continue;
                }
                if (element.contains("global")) {
                    plugin->deserialize_global(element["global"].dump());
                }
                if (element.contains("state")) {
                    plugin->deserialize(device, element["state"].dump());
                }
                break;
            }
        } catch (const std::exception&) {
            spdlog::error("Failed to deserialize plugin: {0}", name.get_ref<const std::string&>());
        }
    }
}

void MainModel::dispatchUpdateUI()
{
    PluginHost::dispatch("dispatchUpdateUI", [](Plugin::PluginBase& p) { p.updateUI(); });
}

void MainModel::dispatchOnLoad()
{
    PluginHost::dispatch("dispatchOnLoad", [](Plugin::PluginBase& p) { p.onLoad(); });
}

void MainModel::dispatchOnUnload()
{
    PluginHost::dispatch("dispatchOnUnload", [](Plugin::PluginBase& p) { p.onUnload(); });
    PluginHost::clear();
}

void MainModel::dispatchMouseEnter(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseEnter", [&](Plugin::PluginBase& p) { p.mouseEnter(view, state); });
}

void MainModel::dispatchMouseLeave(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseLeave", [&](Plugin::PluginBase& p) { p.mouseLeave(view, state); });
}

void MainModel::dispatchMouseMove(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseMove", [&](Plugin::PluginBase& p) { p.mouseMove(view, state); });
}

void MainModel::dispatchMouseDown(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseDown", [&](Plugin::PluginBase& p) { p.mouseDown(view, state); });
}

void MainModel::dispatchMouseUp(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseUp", [&](Plugin::PluginBase& p) { p.mouseUp(view, state); });
}

void MainModel::dispatchMouseClick(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseClick", [&](Plugin::PluginBase& p) { p.mouseClick(view, state); });
}

void MainModel::dispatchMouseDoubleClick(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseDoubleClick", [&](Plugin::PluginBase& p) { p.mouseDoubleClick(view, state); });
}

void MainModel::dispatchRender(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics)
{
    PluginHost::dispatch("dispatchRender", [&](Plugin::PluginBase& p) { p.render(view, device, graphics); });
}

void MainModel::dispatchViewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip,
                                             float zoom, float rotation)
{
    PluginHost::dispatch("dispatchViewTransformChanged", [&](Plugin::PluginBase& p) {
        p.viewTransformChanged(device, horizontalFlip, verticalFlip, zoom, rotation);
    });
}

void MainModel::dispatchKeyHit(ILiveView* view)
{
    PluginHost::dispatch("dispatchKeyHit", [&](Plugin::PluginBase& p) { p.keyHit(view); });
}

void MainModel::dispatchKeyDown(ILiveView* view)
{
    PluginHost::dispatch("dispatchKeyDown", [&](Plugin::PluginBase& p) { p.keyDown(view); });
}

void MainModel::dispatchKeyUp(ILiveView* view)
{
    PluginHost::dispatch("dispatchKeyUp", [&](Plugin::PluginBase& p) { p.keyUp(view); });
}

void MainModel::dispatchDeviceOpened(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDeviceOpened", [&](Plugin::PluginBase& p) { p.deviceOpened(device); });
}

void MainModel::dispatchDeviceClosed(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDeviceClosed", [&](Plugin::PluginBase& p) { p.deviceClosed(device); });
}

void MainModel::dispatchRebindWorkspace(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchRebindWorkspace", [&](Plugin::PluginBase& p) { p.rebindWorkspace(device); });
}

void MainModel::dispatchFrameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame)
{
    PluginHost::dispatch("dispatchFrameReceived", [&](Plugin::PluginBase& p) { p.frameReceived(device, frame); });
}

void MainModel::dispatchDeviceSelected(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDeviceSelected", [&](Plugin::PluginBase& p) { p.deviceSelected(device); });
}

void MainModel::dispatchVideoFormatChanged(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchVideoFormatChanged", [&](Plugin::PluginBase& p) { p.videoFormatChanged(device); });
}

void MainModel::dispatchDevicePropertiesChanged(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDevicePropertiesChanged",
                         [&](Plugin::PluginBase& p) { p.devicePropertiesChanged(device); });
}

void MainModel::dispatchInvalidate()
{
    PluginHost::dispatch("dispatchInvalidate", [](Plugin::PluginBase& p) { p.invalidate(); });
}

} // namespace app
