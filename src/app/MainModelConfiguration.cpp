// The configuration file, the working folders and the per-device settings files of the application model.
#include "app/MainModel.h"
#include "view_controllers/LutViewController.h"

#include "app/DeviceStateFiles.h"

namespace app {

bool MainModel::load_configuration(std::wstring path, bool applyEmbeddedState, std::function<void()> progress)
{
    return configuration_.load(path, applyEmbeddedState, progress) == ConfigurationFile::LoadResult::Ok;
}

bool MainModel::save_configuration(std::wstring path, bool embedDeviceData)
{
    return configuration_.save(path, embedDeviceData);
}

bool MainModel::loadDefaultConfiguration(std::function<void()> progress)
{
    return configuration_.loadDefault(progress);
}

void MainModel::saveDefaultConfiguration(std::function<void()> progress)
{
    configuration_.saveDefault();
    if (!progress || !cameraWork_) {
        closeAllDevices();
        return;
    }
    closeAllDevices(cameraWork_);
    configuration_.finishCameraWork(progress);
}

std::wstring& MainModel::imageDirectory()
{
    return configuration_.imageDirectory();
}

std::wstring& MainModel::configDirectory()
{
    return configuration_.configDirectory();
}

std::wstring& MainModel::stateDirectory()
{
    return configuration_.stateDirectory();
}

std::wstring MainModel::deviceStateFileName(const DevicePtr& device)
{
    return DeviceStateFiles::fileName(device);
}

std::wstring MainModel::deviceStateFileToRead(const DevicePtr& device)
{
    return DeviceStateFiles::fileToRead(device);
}

std::wstring MainModel::currentDeviceStateFileName() const
{
    const auto d = selectedDevice();
    return d ? deviceStateFileName(d) : std::wstring();
}

void MainModel::saveDeviceSettings(DevicePtr device)
{
    DeviceStateFiles::save(device);
}

} // namespace app
