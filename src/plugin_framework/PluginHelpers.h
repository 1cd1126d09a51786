#pragma once
#include "device/FlipState.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace helper {

class ParameterContainer;

// Fills the container from the file when it exists. A file that cannot be read whole (no JSON, the wrong shape or
// types, too deep, beyond maxSettingsFileBytes) leaves the container as it was and is kept beside itself
// (helper::loadStoredFile), so that the next save cannot replace what the user may still want. False then; never
// throws.
bool loadParametersFile(ParameterContainer& container, const std::wstring& path);
// Writes the container's JSON text to the file (replacing it whole; never with an empty text); a failure is logged
// ("Failed to save ParameterContainer to file: {0}").
void saveParametersFile(ParameterContainer& container, std::wstring path);
// GUI thread. Asks the user for a text; true only when confirmed with a non-empty text, which then replaces value.
bool askQuestion(const std::wstring& title, const std::wstring& label, std::wstring& value);

} // namespace helper

namespace vyn {
class DeviceInfo;
}

namespace app {

// The base of every per-device file of the plug-ins: helper::deviceFileBaseName of the device's unique name.
std::wstring deviceFileName(const vyn::DeviceInfo& device);
// The base the overlay and measurement files had before deviceFileName: only < > : " / \ ? * replaced, so that
// names differing only in those characters shared a file. The same as deviceFileName for every other name.
std::wstring legacyDeviceFileName(const vyn::DeviceInfo& device);
// The per-device file to read, pathFor(base) with the device's file-name base: the current one, or, while it does
// not exist, the one an earlier version wrote under legacyDeviceFileName when that exists.
std::filesystem::path deviceFileToRead(const vyn::DeviceInfo& device,
                                       const std::function<std::filesystem::path(const std::wstring& base)>& pathFor);
// The path of a per-device settings file in the user data folder: the device's file-name base and the suffix.
std::wstring deviceSettingsPath(const vyn::DeviceInfo& device, const std::wstring& suffix);
// The turn and mirrors of a view as the host reports them to viewTransformChanged.
inline FlipState viewFlipState(float rotation, bool horizontalFlip, bool verticalFlip)
{
    FlipState state;
    state.rotation = rotation;
    state.horizontal_flip = horizontalFlip;
    state.vertical_flip = verticalFlip;
    return state;
}

// The per-device settings file of a workspace: the device's file-name base and a suffix, in the user data
// folder. Read when the workspace gets its device, written when it goes, and no more once retired: a workspace
// that outlives its place in the plug-in's map must not overwrite what a newer one of the device saved.
class DeviceSettingsFile {
public:
    explicit DeviceSettingsFile(std::wstring suffix) : suffix_(std::move(suffix)) {}
    std::wstring path(const vyn::DeviceInfo& device) const;
    // Nothing for an empty device; a broken file is kept beside itself (loadDeviceSettings). False when a file was
    // there that could not be read (logged). Never throws.
    bool load(helper::ParameterContainer& container, const vyn::DeviceInfo& device) const;
    // Nothing for an empty device or once retired; false when the write failed or the settings could not be made
    // (logged; the file stays as it was).
    bool save(const helper::ParameterContainer& container, const vyn::DeviceInfo& device) const;
    void retire() { retired_ = true; }
    void revive() { retired_ = false; }

private:
    std::wstring suffix_;
    std::atomic<bool> retired_{false};
};

// Reads a settings file into the container when it exists (helper::loadParametersFile): a file that cannot be read
// whole is kept beside itself and the container keeps its values. False when a file was there that could not be
// read (logged).
bool loadDeviceSettings(helper::ParameterContainer& container, const std::wstring& path);

} // namespace app
