// The overlay files: which scripts a device has switched on, the scripts' parameters per device, and the
// per-device state in the configuration file.
#include "plugins/overlay/PluginOverlay.h"

#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "script/LuaScript.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <map>

using nlohmann::json;
namespace fs = std::filesystem;

namespace app {

std::wstring PluginOverlay::userDataPath(const std::wstring& fileName) const
{
    return (fs::path(context->userDataFolder()) / fs::path(fileName)).wstring();
}

namespace {

// Which scripts the overlay list switches on; an entry of another shape is left out. Throws on text that is not
// JSON. damaged tells whether anything was left out.
std::map<std::string, bool> readOverlayList(const std::string& text, bool& damaged)
{
    std::map<std::string, bool> enabled;
    if (text.empty()) {
        return enabled;
    }
    const json root = json::parse(text);
    damaged = !root.is_object() || (root.contains("overlays") && !root["overlays"].is_object());
    if (damaged || !root.contains("overlays")) {
        return enabled;
    }
    for (const auto& [name, entry] : root["overlays"].items()) {
        if (entry.is_object() && entry.contains("enabled") && entry["enabled"].is_boolean()) {
            enabled[name] = entry["enabled"].get<bool>();
        } else {
            damaged = true;
        }
    }
    return enabled;
}

} // namespace

void PluginOverlay::loadOverlayForDevice(ScriptManager* manager, const vyn::DeviceInfo& device)
{
    if (manager == nullptr) {
        return;
    }
    // Files an earlier version named otherwise (a name with characters a file name cannot hold) are read until the
    // next save writes the current ones.
    const fs::path path = deviceFileToRead(
        device, [this](const std::wstring& base) { return fs::path(userDataPath(base + L"_overlays.json")); });
    std::map<std::string, bool> enabled;
    // The next close writes this file anew: what cannot be read whole is kept beside it.
    helper::loadStoredFile(path, "overlay settings", helper::maxSettingsFileBytes, [&enabled](const std::string& text) {
        bool damaged = false;
        enabled = readOverlayList(text, damaged);
        return !damaged;
    });
    for (const ScriptItem& item : manager->items()) {
        const std::string key = helper::toUtf8(item.name());
        // Only a script switched on starts: one switched off keeps its file and runs nothing.
        if (const auto found = enabled.find(key); found == enabled.end() || !found->second) {
            continue;
        }
        try {
            manager->setEnabled(key, true);
            manager->initializeScript(key);
            const fs::path statePath = deviceFileToRead(device, [this, &item](const std::wstring& base) {
                return fs::path(userDataPath(ScriptManager::stateFileName(base, item.name())));
            });
            helper::loadStoredFile(
                statePath, "overlay settings", helper::maxSettingsFileBytes,
                [manager, &key](const std::string& text) { return manager->deserializeScript(key, text); });
        } catch (const std::exception& e) {
            spdlog::error("Failed to desialize overlay paramater data:{}::{}. what(): {}", path.string(), key,
                          e.what());
        }
    }
    // A loaded configuration's states come last: they are newer than the per-device files.
    if (auto workspace = workspaceOf(device)) {
        for (const auto& [name, state] : workspace->pendingStates) {
            manager->deserializeScript(name, state);
        }
        workspace->pendingStates.clear();
    }
}

void PluginOverlay::saveOverlay(ScriptManager* manager, const vyn::DeviceInfo& device)
{
    if (manager == nullptr) {
        return;
    }
    try {
        const std::wstring base = app::deviceFileName(device);
        json root;
        root["overlays"] = json::object();
        for (const ScriptItem& item : manager->items()) {
            root["overlays"][helper::toUtf8(item.name())] = {{"enabled", item.enabled}};
        }
        helper::writeFile(userDataPath(base + L"_overlays.json"), root.dump(4));
        manager->saveScriptState(context->userDataFolder(), helper::toUtf8(base));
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
        const std::string name = element["name"].get<std::string>();
        const std::string state = element["state"].dump();
        if (!manager->serializeScript(name).empty()) {
            manager->deserializeScript(name, state);
        } else {
            std::lock_guard lock(renderMutex);
            workspaceOf(device)->pendingStates.emplace_back(name, state);
        }
    }
}

void PluginOverlay::deserializeScript(const std::string& name)
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    ScriptManager* manager = selected ? currentScriptManager() : nullptr;
    if (manager == nullptr) {
        return;
    }
    const fs::path path = deviceFileToRead(selected->deviceInfo(), [this, &name](const std::wstring& base) {
        return fs::path(userDataPath(ScriptManager::stateFileName(base, helper::toWide(name))));
    });
    helper::loadStoredFile(
        path, "overlay settings", helper::maxSettingsFileBytes,
        [manager, &name](const std::string& text) { return manager->deserializeScript(name, text); });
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
        helper::writeFile(userDataPath(ScriptManager::stateFileName(app::deviceFileName(selected->deviceInfo()),
                                                                    helper::toWide(name))),
                          text);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::serializeScript: {}", e.what());
    }
}

} // namespace app
