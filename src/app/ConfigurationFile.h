#pragma once
#include "app/IDeviceController.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app {

class MainModel;
class OpenDevices;

// The configuration file: the working folders and image type, and the open cameras with their view, filters and
// plug-in states. Loads a file (checked whole before anything changes), saves one, keeps a broken default file
// beside itself, and remembers the configured cameras that are not open (not found at the load, or lost since),
// which every save writes back. Opens, starts and closes cameras through the model's public operations and
// reads its list of open cameras.
// GUI thread; holds no lock of its own (a load with progress hands the closes of the open cameras to the model's
// thread of camera work and opens each camera there, or on one of its own, waiting for it).
class ConfigurationFile {
public:
    using DevicePtr = std::shared_ptr<IDeviceController>;
    enum class LoadResult { Ok, Invalid, Failed };

    ConfigurationFile(MainModel& model, const OpenDevices& devices);
    ConfigurationFile(const ConfigurationFile&) = delete;
    ConfigurationFile& operator=(const ConfigurationFile&) = delete;

    // Invalid: the file is not a configuration (nothing was changed); with wholeShape, also one with a "devices"
    // member or element that is not a camera's (the load would skip it and the next save drop it). Failed: a
    // load runs already, or this one was aborted or broke off.
    LoadResult load(const std::wstring& path, bool applyEmbeddedState, const std::function<void()>& progress,
                    bool wholeShape = false);
    // Loads "configuration.json" of the user's data folder; one that is not whole is kept beside itself.
    bool loadDefault(const std::function<void()>& progress = {});
    bool save(const std::wstring& path, bool embedDeviceData);
    // Saves "configuration.json" without device data.
    void saveDefault();
    // Waits for the work given to the model's thread of camera work so far, calling progress until it ended.
    void finishCameraWork(const std::function<void()>& progress);
    const std::string& lastSaveError() const { return lastSaveError_; }
    const std::vector<std::string>& devicesNotFound() const { return devicesNotFound_; }
    bool isLoading() const { return loading_; }
    void abortLoad()
    {
        if (loading_) {
            abortLoad_ = true;
        }
    }

    // Keeps a lost camera's element, so that the saves write it back until the camera is opened again.
    void keepLost(const DevicePtr& device);
    // The camera of that unique name (UTF-8) is open again: its kept element is no longer written.
    void forgetAbsent(const std::string& name);

    std::wstring& imageDirectory();
    std::wstring& configDirectory();
    std::wstring& stateDirectory();
    std::wstring& imageType() { return imageType_; }
    const char* fileName() const { return fileName_; }

private:
    // The model's openDeviceByName and isDeviceAvailable; with progress, the reads of the cameras run off the calling
    // thread while progress is called again and again.
    bool openByName(const std::wstring& name, std::vector<uint8_t> state, const std::function<void()>& progress);
    bool isAvailable(const std::wstring& name, const std::function<void()>& progress);
    // The model's closeAllDevices: with progress, the cameras' part of the closes on the thread of camera work.
    void closeAll(const std::function<void()>& progress);
    // Runs work on the model's thread of camera work, or a thread of its own, calling progress until it ended.
    void offGui(const std::function<void()>& work, const std::function<void()>& progress);
    // The configuration element of an open camera.
    std::string deviceElement(const DevicePtr& device, bool embedDeviceData);

    MainModel& model_;
    const OpenDevices& devices_;
    const char* fileName_ = "configuration.json";
    std::wstring imageDirectory_;
    std::wstring configDirectory_;
    std::wstring stateDirectory_;
    std::wstring imageType_ = L".bmp";
    // name -> the camera's element of the configuration (JSON text) for each configured camera that is not open
    // because it was not found, was lost, or was not reached yet by the load that runs; written back by every save.
    std::vector<std::pair<std::string, std::string>> absentDevices_;
    std::vector<std::string> devicesNotFound_;
    std::string lastSaveError_;
    bool loading_ = false;
    bool abortLoad_ = false;
};

} // namespace app
