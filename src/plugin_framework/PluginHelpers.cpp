/*
 * Loads and saves the plug-ins' settings as JSON text, asks the user for a text, and works out
 * which file belongs to a device. A per-device path is the user data folder, the device's base
 * name and a suffix, in that order. DeviceSettingsFile builds that path, sends reads through
 * loadDeviceSettings to loadParametersFile, and writes the container's text itself. A container
 * that rejects a text is put back from a snapshot taken just before.
 */
#include "plugin_framework/PluginHelpers.h"

#include "application/ApplicationInfo.h"
#include "application/IApplicationContext.h"
#include "helper/FileUtil.h"
#include "helper/ParameterContainer.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginBase.h"
#include "vyn/DeviceInfo.h"

#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace helper {

bool loadParametersFile(ParameterContainer& container, const std::wstring& path)
{
    return loadStoredFile(std::filesystem::path(path), "settings", maxSettingsFileBytes,
                          [&container](const std::string& text) {
                              // A text read in part would leave a mix of stored and default values.
                              const std::string before = container.toJson();
                              if (container.fromJson(text)) {
                                  return true;
                              }
                              // An empty snapshot means the container could not give its values as
                              // text, so there is nothing to restore from.
                              if (!before.empty()) {
                                  container.fromJson(before);
                              }
                              return false;
                          });
}

void saveParametersFile(ParameterContainer& container, std::wstring path)
{
    try {
        // An empty text (the container has logged why) would lose the settings stored before.
        writeDocumentFile(path, container.toJson());
    } catch (const std::exception&) {
        spdlog::error("Failed to save ParameterContainer to file: {0}", toUtf8(path));
    }
}

bool askQuestion(const std::wstring& title, const std::wstring& label, std::wstring& value)
{
    std::shared_ptr<application::IApplicationContext> context;
    try {
        context = application::get_application_context();
    } catch (const std::exception&) {
        return false; // no context in this process (a tool or a test): nobody to ask
    }
    if (!context) {
        return false;
    }
    // The dialog works on a copy, so value stays untouched when the user cancels or confirms an
    // empty text.
    std::wstring answer = value;
    if (!context->show_input_dialog(title, label, answer) || answer.empty()) {
        return false;
    }
    value = answer;
    return true;
}

} // namespace helper

namespace app {

std::wstring deviceFileName(const vyn::DeviceInfo& device)
{
    return helper::deviceFileBaseName(device.uniqueName(vyn::Error::ignoreError()));
}

std::wstring legacyDeviceFileName(const vyn::DeviceInfo& device)
{
    std::wstring name = helper::toWide(Plugin::deviceKey(device));
    // Replaced one for one, so the length stays the same: a key "A:1/B" becomes "A_1_B".
    for (wchar_t& c : name) {
        if (std::wstring_view(L"<>:\"/\\?*").find(c) != std::wstring_view::npos) {
            c = L'_';
        }
    }
    return name;
}

std::filesystem::path deviceFileToRead(const vyn::DeviceInfo& device,
                                       const std::function<std::filesystem::path(const std::wstring& base)>& pathFor)
{
    const std::filesystem::path current = pathFor(deviceFileName(device));
    std::error_code error;
    // The overload with an error code does not throw; a lookup that fails counts as no file, and
    // the search goes on with the legacy name.
    if (std::filesystem::exists(current, error)) {
        return current;
    }
    const std::filesystem::path legacy = pathFor(legacyDeviceFileName(device));
    // For equal paths the second lookup is skipped. When neither file exists the current path is
    // returned, so the result may name a file that is not there yet.
    return legacy != current && std::filesystem::exists(legacy, error) ? legacy : current;
}

std::wstring deviceSettingsPath(const vyn::DeviceInfo& device, const std::wstring& suffix)
{
    // The suffix is joined to the base as text before the folder is put in front, so it has to
    // bring its own dot: "cam" and ".json" give "cam.json".
    return (std::filesystem::path(application::get_user_data_directory()) /
            std::filesystem::path(deviceFileName(device) + suffix))
        .wstring();
}

bool loadDeviceSettings(helper::ParameterContainer& container, const std::wstring& path)
{
    return helper::loadParametersFile(container, path);
}

std::wstring DeviceSettingsFile::path(const vyn::DeviceInfo& device) const
{
    return deviceSettingsPath(device, suffix_);
}

bool DeviceSettingsFile::load(helper::ParameterContainer& container, const vyn::DeviceInfo& device) const
{
    // Without a device there is no file to name; that counts as success, and the container keeps
    // its values.
    if (device.isEmpty()) {
        return true;
    }
    // Building the path is inside the try as well, since it runs before the load helper can catch
    // anything.
    try {
        return loadDeviceSettings(container, path(device));
    } catch (const std::exception& e) {
        spdlog::error("Failed to load settings for device '{}': {}", device.uniqueName(vyn::Error::ignoreError()),
                      e.what());
        return false;
    }
}

bool DeviceSettingsFile::save(const helper::ParameterContainer& container, const vyn::DeviceInfo& device) const
{
    // Skipping the write is no failure, so a caller that reports false to the user stays quiet
    // here.
    if (device.isEmpty() || retired_) {
        return true;
    }
    try {
        // Written directly and not through saveParametersFile, which catches the failure itself
        // and returns nothing, so that false could not be reported.
        helper::writeDocumentFile(path(device), container.toJson());
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Failed to save settings for device '{}': {}", device.uniqueName(vyn::Error::ignoreError()),
                      e.what());
        return false;
    }
}

} // namespace app
