#pragma once

#include "filter/FilterPipeline.h"
#include "vyn/Grabber.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace app {

// What one device keeps between sessions: its filters' settings, one file per filter in the user's data folder
// named after the device, and the device-state blocks and files of the camera library.
//
// Threads: the GUI thread; no lock of its own. Bad files are logged (a damaged filter file kept beside), never
// thrown.
class DeviceState {
public:
    // grabber and uniqueName: the controller's, which a later open replaces.
    DeviceState(const std::shared_ptr<vyn::Grabber>& grabber, const std::string& uniqueName,
                filter::FilterPipeline& filters);
    DeviceState(const DeviceState&) = delete;
    DeviceState& operator=(const DeviceState&) = delete;

    void loadFilterStates();
    void saveFilterStates();
    bool load(const std::vector<uint8_t>& data);
    bool save(std::vector<uint8_t>& data);
    void saveToFile(const std::wstring& fileName);

private:
    std::wstring filterFilePath(const filter::FilterBase& filter) const;
    // filterFilePath, or while that does not exist the file of the filter's earlier name when that does.
    std::wstring filterFileToRead(const filter::FilterBase& filter) const;

    const std::shared_ptr<vyn::Grabber>& grabber;
    const std::string& uniqueName;
    filter::FilterPipeline& filterPipeline;
};

} // namespace app
