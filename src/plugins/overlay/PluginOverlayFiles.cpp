// The overlay files: which scripts a device has switched on, the scripts' parameters per device, and the
// per-device state in the configuration file.
#include "plugins/overlay/PluginOverlay.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "plugin_framework/IDeviceController.h"
#include "plugin_framework/PluginContext.h"
#include "script/LuaScript.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>

using nlohmann::json;
namespace fs = std::filesystem;

namespace app {

std::wstring PluginOverlay::userDataPath(const std::wstring& fileName)
{
    return (fs::path(application::get_user_data_directory()) / fs::path(fileName)).wstring();
}

void PluginOverlay::loadOverlayForDevice(ScriptManager* manager, const vyn::DeviceInfo& device)
{
    if (manager == nullptr) {
        return;
    }
    const std::wstring base = deviceFileName(device);
    std::wstring path;
    try {
        path = userDataPath(base + L"_overlays.json");
        if (!fs::exists(fs::path(path))) {
            return;
        }
        const std::string text = helper::readFile(path);
        if (text.empty()) {
            return;
        }
        json root;
        try {
            root = json::parse(text);
        } catch (const json::exception&) {
            // The next close writes this file anew: keep what could not be read beside it.
            std::error_code ec;
            fs::copy_file(fs::path(path), fs::path(path + L".broken"), fs::copy_options::overwrite_existing, ec);
            throw;
        }
        json overlays = root["overlays"];
        for (const ScriptItem& item : manager->items()) {
            const std::string key = helper::toUtf8(item.name());
            const json value = overlays[key]["enabled"];
            // Only a script switched on starts: one switched off keeps its file and runs nothing.
            if (!value.is_boolean() || !value.get<bool>()) {
                continue;
            }
            try {
                manager->setEnabled(key, true);
                manager->initializeScript(key);
                const std::wstring statePath = userDataPath(base + L"_overlay_" + item.name() + L".json");
                if (fs::exists(fs::path(statePath))) {
                    manager->deserializeScript(key, helper::readFile(statePath));
                }
            } catch (const std::exception& e) {
                spdlog::error("Failed to desialize overlay paramater data:{}::{}. what(): {}", helper::toUtf8(path),
                              key, e.what());
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed PluginOverlay::loadOverlayForDevice. what(): {}", e.what());
    }
}

void PluginOverlay::saveOverlay(ScriptManager* manager, const vyn::DeviceInfo& device)
{
    if (manager == nullptr) {
        return;
    }
    try {
        const std::wstring base = deviceFileName(device);
        json root;
        root["overlays"] = json::object();
        for (const ScriptItem& item : manager->items()) {
            root["overlays"][helper::toUtf8(item.name())] = {{"enabled", item.enabled}};
        }
        helper::writeFile(userDataPath(base + L"_overlays.json"), root.dump(4));
        manager->saveScriptState(application::get_user_data_directory(), helper::toUtf8(base));
    } catch (const std::exception& e) {
        spdlog::error("Failed PluginOverlay::saveOverlay(). what(): {}", e.what());
    }
}

std::string PluginOverlay::serialize(const vyn::DeviceInfo& device)
{
    json result = json::array();
    ScriptManager* manager = deviceScriptManager(device);
    for (const ScriptItem& item : manager->items()) {
        const std::string name = helper::toUtf8(item.name());
        const std::string params = manager->serializeScript(name);
        if (!params.empty()) {
            result.push_back({{"name", name}, {"state", json::parse(params)}});
        }
    }
    return result.dump();
}

void PluginOverlay::deserialize(const vyn::DeviceInfo& device, std::string text)
{
    ScriptManager* manager = deviceScriptManager(device);
    const json parsed = json::parse(text);
    if (!parsed.is_array() && !parsed.is_object()) {
        return;
    }
    for (const json& element : parsed) {
        if (!element.is_object() || !element.contains("name") || !element.contains("state")) {
            continue;
        }
        manager->deserializeScript(element["name"].get<std::string>(), element["state"].dump());
    }
}

void PluginOverlay::deserializeScript(const std::string& name)
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    ScriptManager* manager = selected ? currentScriptManager() : nullptr;
    if (manager == nullptr) {
        return;
    }
    const std::wstring path =
        userDataPath(deviceFileName(selected->deviceInfo()) + L"_overlay_" + helper::toWide(name) + L".json");
    std::error_code ec;
    if (fs::exists(fs::path(path), ec)) {
        manager->deserializeScript(name, helper::readFile(path));
    }
}

void PluginOverlay::serializeScript(const std::string& name)
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    ScriptManager* manager = selected ? currentScriptManager() : nullptr;
    if (manager == nullptr) {
        return;
    }
    const std::string text = manager->serializeScript(name);
    if (text.empty()) {
        return; // a script that did not load has nothing to keep; its earlier values stay in the file
    }
    try {
        helper::writeFile(
            userDataPath(deviceFileName(selected->deviceInfo()) + L"_overlay_" + helper::toWide(name) + L".json"),
            text);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::serializeScript: {}", e.what());
    }
}

} // namespace app
