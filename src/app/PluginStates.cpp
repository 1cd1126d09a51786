#include "app/PluginStates.h"

#include "app/PluginHost.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <stdexcept>

using nlohmann::json;

namespace app {

std::string PluginStates::save(const vyn::DeviceInfo& device)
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

void PluginStates::load(const vyn::DeviceInfo& device, const std::string& text)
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

} // namespace app
