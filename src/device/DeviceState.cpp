#include "device/DeviceState.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"

#include <filesystem>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

DeviceState::DeviceState(const std::shared_ptr<vyn::Grabber>& grabber, const std::string& uniqueName,
                         filter::FilterPipeline& filters)
    : grabber(grabber), uniqueName(uniqueName), filterPipeline(filters)
{
}

std::wstring DeviceState::filterFilePath(const filter::FilterBase& filter) const
{
    // The unique name may hold characters a file name cannot (a GigE camera's address, a slash): the pipeline's
    // name is made safe, as the device-state file's is.
    const std::filesystem::path folder(application::get_user_data_directory());
    return (folder / std::filesystem::u8path(filter::FilterPipeline::state_file_name(uniqueName, filter))).wstring();
}

std::wstring DeviceState::filterFileToRead(const filter::FilterBase& filter) const
{
    const std::filesystem::path current(filterFilePath(filter));
    if (std::filesystem::exists(current))
        return current.wstring();
    // A file an earlier version wrote before the name had its hash: read until the close writes the current one,
    // and left as it is.
    const std::filesystem::path legacy =
        current.parent_path() /
        std::filesystem::u8path(filter::FilterPipeline::legacy_state_file_name(uniqueName, filter));
    return legacy != current && std::filesystem::exists(legacy) ? legacy.wstring() : current.wstring();
}

void DeviceState::loadFilterStates()
{
    for (const std::shared_ptr<filter::FilterBase>& f : filterPipeline.filters()) {
        std::wstring path;
        try {
            path = filterFileToRead(*f);
            if (!std::filesystem::exists(std::filesystem::path(path)))
                continue;
            const std::string text = helper::readStoredFile(std::filesystem::path(path), helper::maxFilterFileBytes);
            if (!text.empty() && !f->fromJson(text))
                throw std::runtime_error("the filter's settings were not read whole from " + helper::toUtf8(path));
        } catch (const std::exception& e) {
            spdlog::error("Failed  VideoDeviceController::loadFilters(...). what(): {}", e.what());
            // The close saves the filter's settings over the file: what the user stored is kept beside.
            if (!path.empty())
                helper::keepDamagedFile(std::filesystem::path(path), "filter settings");
        }
    }
}

void DeviceState::saveFilterStates()
{
    for (const std::shared_ptr<filter::FilterBase>& f : filterPipeline.filters()) {
        try {
            helper::writeFile(filterFilePath(*f), f->toJson());
        } catch (const std::exception& e) {
            spdlog::error("Failed  VideoDeviceController::saveFilters(...). what(): {}", e.what());
        }
    }
}

namespace {
// The open device's map, or the failure logged with the operation's name.
bool stateMap(vyn::Grabber* grabber, vyn::PropertyMap& map, vyn::Error& err, const char* operation)
{
    if (grabber)
        map = grabber->devicePropertyMap(err);
    else
        err.set(1, "vyn::Grabber is NULL.");
    if (err.isError())
        spdlog::error("{} failed (failed to get PropertyMap): {}", operation, err.message());
    return !err.isError();
}
} // namespace

bool DeviceState::load(const std::vector<uint8_t>& data)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map;
    if (!stateMap(grabber.get(), map, err, "loadDeviceState"))
        return false;
    if (map.deserializeFromMemory(data, err))
        return true;
    spdlog::error("loadDeviceState failed: {}", err.message());
    return false;
}

bool DeviceState::save(std::vector<uint8_t>& data)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map;
    if (!stateMap(grabber.get(), map, err, "saveDeviceState"))
        return false;
    std::vector<uint8_t> block;
    if (!map.serializeToMemory(block, err)) {
        spdlog::error("saveDeviceState failed: {}", err.message());
        return false;
    }
    data = std::move(block);
    return true;
}

void DeviceState::saveToFile(const std::wstring& fileName)
{
    vyn::Error err(vyn::ErrorMode::Record);
    if (!grabber)
        err.set(1, "vyn::Grabber is NULL.");
    else
        grabber->deviceSaveStateToFile(fileName, err);
    if (err.isError())
        spdlog::error("saveDeviceState failed: {}", err.message());
}

} // namespace app
