#include "app/DeviceStateFiles.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginHelpers.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace app {
namespace {

fs::path userDataFile(const std::wstring& name)
{
    return fs::path(application::get_user_data_directory()) / name;
}

// Why a stored device state cannot be read at all; empty when the device may try it.
std::string deviceStateProblem(const std::string& text)
{
    try {
        (void)nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

std::wstring DeviceStateFiles::fileName(const DevicePtr& device)
{
    // The LUT file's safe name: the name itself when a file may hold it, else a hash of the unique name is added,
    // so that two cameras whose names differ only in such characters keep files of their own.
    return helper::deviceFileBaseName(device->deviceName());
}

std::wstring DeviceStateFiles::fileToRead(const DevicePtr& device)
{
    const fs::path file = userDataFile(fileName(device) + L".json");
    if (fs::exists(file)) {
        return file.wstring();
    }
    // Files written before the hash was added: the name with the characters replaced and nothing added.
    std::wstring name = helper::toWide(device->deviceName());
    for (wchar_t& c : name) {
        if (std::wstring_view(L"<>:\"/\\?*").find(c) != std::wstring_view::npos) {
            c = L'_';
        }
    }
    return userDataFile(name + L".json").wstring();
}

bool DeviceStateFiles::apply(const DevicePtr& device)
{
    const fs::path file = fileToRead(device);
    if (!fs::exists(file)) {
        return false;
    }
    std::string text;
    std::string problem;
    try {
        text = helper::readStoredFile(file, helper::maxDeviceStateFileBytes);
        problem = deviceStateProblem(text);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!problem.empty()) {
        // The close writes the camera's state over it: what the user stored is kept beside.
        spdlog::error("MainModel::open_device: the device state file {} cannot be read: {}", file.string(), problem);
        helper::keepDamagedFile(file, "device settings");
        return false;
    }
    const bool applied = device->loadDeviceState(std::vector<uint8_t>(text.begin(), text.end()));
    if (!applied) {
        // Logged by the device; no state of the device (the wrong shape, a type that is none).
        helper::keepDamagedFile(file, "device settings");
    }
    return applied;
}

void DeviceStateFiles::save(const DevicePtr& device)
{
    try {
        const fs::path file = userDataFile(fileName(device) + L".json");
        std::vector<uint8_t> state;
        if (!device->saveDeviceState(state)) {
            return;
        }
        helper::writeFile(file.wstring(), std::string(state.begin(), state.end()));
    } catch (const std::exception& e) {
        spdlog::error("Exception at VideoDeviceController::save_device_state: {}", e.what());
    }
}

} // namespace app
