#include "app/ConfigurationFile.h"

#include "app/ConfigurationCheck.h"
#include "app/MainModel.h"
#include "app/OpenDevices.h"
#include "app/PluginStates.h"

#include "application/ApplicationInfo.h"
#include "filter/FilterPipeline.h"
#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using nlohmann::json;
namespace fs = std::filesystem;

namespace app {
namespace {

std::wstring& lazyFolder(std::wstring& member, int knownFolder)
{
    if (member.empty()) {
        member = helper::knownFolderPath(knownFolder);
    }
    return member;
}

fs::path userDataFile(const std::wstring& name)
{
    return fs::path(application::get_user_data_directory()) / name;
}

} // namespace

ConfigurationFile::ConfigurationFile(MainModel& model, const OpenDevices& devices) : model_(model), devices_(devices) {}

std::wstring& ConfigurationFile::imageDirectory()
{
    return lazyFolder(imageDirectory_, helper::FolderPictures);
}

std::wstring& ConfigurationFile::configDirectory()
{
    return lazyFolder(configDirectory_, helper::FolderDocuments);
}

std::wstring& ConfigurationFile::stateDirectory()
{
    return lazyFolder(stateDirectory_, helper::FolderDocuments);
}

ConfigurationFile::LoadResult ConfigurationFile::load(const std::wstring& path, bool applyEmbeddedState,
                                                      const std::function<void()>& progress, bool wholeShape)
{
    if (loading_) {
        spdlog::warn("load_configuration: a configuration is being loaded already.");
        return LoadResult::Failed;
    }
    loading_ = true;
    abortLoad_ = false;
    struct Done {
        bool& flag;
        bool& abort;
        ~Done() { flag = abort = false; }
    } done{loading_, abortLoad_};

    json root;
    try {
        if (!fs::exists(fs::path(path))) {
            closeAll(progress);
            return LoadResult::Ok;
        }
        root = json::parse(helper::readStoredFile(fs::path(path), helper::maxConfigurationFileBytes));
        ConfigurationCheck::check(root, wholeShape);
    } catch (const std::exception& e) {
        spdlog::error("load_configuration error: {}", e.what());
        return LoadResult::Invalid;
    }

    closeAll(progress);
    absentDevices_.clear();
    devicesNotFound_.clear();
    // Every camera of the file counts as absent until the load has opened it: a close inside the load (a box runs
    // the event loop, where a signal or the window's close arrives) saves at once and ends the load, and the
    // cameras it did not reach must stay in the file as they stand.
    for (const json& element : ConfigurationCheck::deviceElements(root)) {
        if (element.is_object() && element.contains("name") && element["name"].is_string() &&
            !devices_.isOpen(element["name"].get<std::string>())) {
            absentDevices_.emplace_back(element["name"].get<std::string>(), element.dump());
        }
    }
    struct Aborted {};
    auto tick = [this, &progress] {
        if (progress) {
            progress();
        }
        if (abortLoad_) {
            throw Aborted{};
        }
    };
    try {
        if (const auto settings = root.find("settings"); settings != root.end()) {
            std::wstring* members[] = {&imageType_, &imageDirectory_, &configDirectory_, &stateDirectory_};
            for (std::size_t i = 0; i < std::size(ConfigurationCheck::settingKeys); ++i) {
                if (settings->contains(ConfigurationCheck::settingKeys[i])) {
                    std::wstring value =
                        helper::toWide((*settings)[ConfigurationCheck::settingKeys[i]].get<std::string>());
                    if (!value.empty()) {
                        *members[i] = std::move(value);
                    }
                }
            }
        }
        for (const json& element : ConfigurationCheck::deviceElements(root)) {
            tick();
            if (!element.is_object() || !element.contains("name")) {
                continue;
            }
            if (!element["name"].is_string()) {
                spdlog::error("load_configuration: device name not valid");
                continue;
            }
            const std::string name = element["name"].get<std::string>();
            const std::wstring wideName = helper::toWide(name);
            if (!isAvailable(wideName, progress)) {
                if (devices_.isOpen(name)) {
                    spdlog::warn("load_configuration: device '{}' is already opened.", name);
                } else {
                    spdlog::warn("load_configuration: device '{}' was not found; it stays in the configuration.", name);
                    devicesNotFound_.push_back(name);
                }
                continue;
            }
            tick();
            std::vector<uint8_t> state;
            if (applyEmbeddedState) {
                if (element.contains("state")) {
                    const std::string text = element["state"].dump();
                    state.assign(text.begin(), text.end());
                } else {
                    spdlog::warn("load_configuration: device state is not embedded.");
                }
            }
            if (!openByName(wideName, std::move(state), progress)) {
                spdlog::warn("load_configuration: failed to open device '{}'.", name);
                // A camera that is there but failed to open leaves the configuration, unless the load was ended
                // meanwhile: then a save has written it already, and the next one keeps what that one wrote.
                if (!abortLoad_) {
                    forgetAbsent(name);
                }
                continue;
            }
            tick();
            const auto device = model_.selectedDevice();
            if (!device) {
                continue;
            }
            spdlog::info("{}", device->deviceText());
            // A failing step leaves this camera with what was applied so far; it is still announced and started,
            // so that it never stays open without a live view, and the next cameras follow.
            try {
                tick();
                if (element.contains("filter")) {
                    device->filters().load_state(element["filter"].dump());
                }
                tick();
                if (element.contains("plugins")) {
                    PluginStates::load(device->deviceInfo(), element["plugins"].dump());
                }
                tick();
                if (element.contains("scrollZoom")) {
                    device->transform().deserialize(element["scrollZoom"].dump());
                }
            } catch (const std::exception& e) {
                spdlog::error("load_configuration error: {}", e.what());
            }
            model_.notifyDeviceOpened(device);
            tick();
            model_.start();
        }
    } catch (const Aborted&) {
        spdlog::warn("load_configuration: aborted.");
        return LoadResult::Failed;
    } catch (const std::exception& e) {
        spdlog::error("load_configuration error: {}", e.what());
        return LoadResult::Failed;
    }
    return LoadResult::Ok;
}

void ConfigurationFile::closeAll(const std::function<void()>& progress)
{
    // With progress the cameras' opens queue behind their closes on the thread of camera work, so that each open
    // finds its camera's connection ended and its settings file written; without it they open on this thread.
    model_.closeAllDevices(progress ? model_.cameraWork() : MainModel::CameraWork{});
}

void ConfigurationFile::finishCameraWork(const std::function<void()>& progress)
{
    if (model_.cameraWork()) {
        offGui([] {}, progress);
    }
}

void ConfigurationFile::offGui(const std::function<void()>& work, const std::function<void()>& progress)
{
    struct Run {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    } run;
    const auto running = [&] {
        try {
            work();
        } catch (const std::exception& e) {
            spdlog::error("load_configuration error: {}", e.what());
        } catch (...) {
            spdlog::error("load_configuration error: {}", "unknown error");
        }
        std::lock_guard lock(run.mutex);
        run.done = true;
        run.ended.notify_all();
    };
    std::thread own;
    if (const auto& cameraWork = model_.cameraWork()) {
        cameraWork(running);
    } else {
        own = std::thread(running);
    }
    const auto ended = [&] {
        std::unique_lock lock(run.mutex);
        run.ended.wait(lock, [&] { return run.done; });
        if (own.joinable()) {
            own.join();
        }
    };
    for (;;) {
        {
            std::unique_lock lock(run.mutex);
            if (run.ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return run.done; })) {
                break;
            }
        }
        try {
            progress();
        } catch (...) {
            ended();
            throw;
        }
    }
    ended();
}

bool ConfigurationFile::isAvailable(const std::wstring& name, const std::function<void()>& progress)
{
    if (!progress) {
        return model_.isDeviceAvailable(name);
    }
    // The first listing of a network's cameras waits for their answers (a second): off the GUI thread, which then
    // compares what it found with the open cameras.
    std::optional<vyn::DeviceInfo> connected;
    offGui([&] { connected = devices_.connected(name); }, progress);
    return devices_.isAvailable(connected);
}

bool ConfigurationFile::openByName(const std::wstring& name, std::vector<uint8_t> state,
                                   const std::function<void()>& progress)
{
    if (!progress) {
        return model_.openDeviceByName(name, std::move(state), false);
    }
    // The cameras of the file were closed a moment ago: each open waits for its camera's last connection to end (a
    // silent camera holds it for the transport's retries), then reads the camera. The load's progress keeps the
    // window answering meanwhile, the open on the thread of camera work (behind a close that still reads a camera's
    // settings for its file) or one of its own: the device is no one else's until added.
    const DevicePtr device = model_.newDevice();
    bool opened = false;
    std::string failure;
    offGui(
        [&] {
            try {
                opened = device->openDevice(name);
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "unknown error";
            }
        },
        progress);
    if (abortLoad_) {
        // Ended meanwhile (the window closed): the camera opened for a load that is over goes with its controller.
        return false;
    }
    return model_.addOpenedByName(device, opened, failure, name, std::move(state), false);
}

bool ConfigurationFile::loadDefault(const std::function<void()>& progress)
{
    const fs::path path = userDataFile(helper::toWide(fileName_));
    if (!fs::exists(path)) {
        return true;
    }
    if (load(path.wstring(), false, progress, true) != LoadResult::Invalid) {
        return true;
    }
    // The save at close would replace the file; the user's devices and folders may still be read from it.
    helper::keepDamagedFile(path, "configuration");
    return false;
}

std::string ConfigurationFile::deviceElement(const DevicePtr& device, bool embedDeviceData)
{
    json element;
    element["name"] = device->deviceName();
    element["scrollZoom"] = json::parse(device->transform().serialize());
    if (embedDeviceData) {
        std::vector<uint8_t> state;
        if (device->saveDeviceState(state)) {
            try {
                element["state"] = json::parse(state.begin(), state.end());
            } catch (const json::exception& e) {
                // Left out like a state that could not be made; the rest of the set-up is still saved.
                spdlog::error("save_configuration: device state of '{}' is not JSON: {}", device->deviceName(),
                              e.what());
            }
        }
        element["filter"] = json::parse(device->filters().save_state());
        element["plugins"] = json::parse(PluginStates::save(device->deviceInfo()));
    }
    return element.dump();
}

bool ConfigurationFile::save(const std::wstring& path, bool embedDeviceData)
{
    try {
        json root;
        root["settings"] = {{"image_type", helper::toUtf8(imageType_)},
                            {"image_directory", helper::toUtf8(imageDirectory_)},
                            {"config_directory", helper::toUtf8(configDirectory_)},
                            {"state_directory", helper::toUtf8(stateDirectory_)}};
        root["devices"] = json::array();
        for (const auto& device : devices_.all()) {
            root["devices"].push_back(json::parse(deviceElement(device, embedDeviceData)));
        }
        for (const auto& [name, element] : absentDevices_) {
            if (!devices_.isOpen(name)) {
                root["devices"].push_back(json::parse(element));
            }
        }
        helper::writeFile(path, root.dump(4));
        lastSaveError_.clear();
        return true;
    } catch (const std::exception& e) {
        spdlog::error("save_configuration: Failed to save file. what(): {}", e.what());
        lastSaveError_ = e.what();
        return false;
    }
}

void ConfigurationFile::saveDefault()
{
    save(userDataFile(helper::toWide(fileName_)).wstring(), false);
}

void ConfigurationFile::keepLost(const DevicePtr& device)
{
    try {
        absentDevices_.emplace_back(device->deviceName(), deviceElement(device, false));
    } catch (const std::exception& e) {
        spdlog::error("MainModel: the lost device '{}' cannot be kept in the configuration: {}", device->deviceName(),
                      e.what());
    }
}

void ConfigurationFile::forgetAbsent(const std::string& name)
{
    std::erase_if(absentDevices_, [&name](const auto& absent) { return absent.first == name; });
}

} // namespace app
