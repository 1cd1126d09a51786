#pragma once
#include "vyn/DeviceInfo.h"

#include <string>

namespace helper {
class ParameterContainer;
}

namespace app::Plugin {

// A per-device file in the user data folder: the device's unique name, made safe as a file name (no folder
// separators, no "..", no characters that some file systems refuse), followed directly by the suffix.
// Throws std::runtime_error for a device without unique name.
std::wstring deviceSettingsPath(const vyn::DeviceInfo& device, const std::wstring& suffix);
// The name itself, without folder: every character outside letters, digits, space, '-', '_', '.', '(' and ')' is
// replaced by '_', as is a leading '.'.
std::wstring safeFileName(const std::wstring& name);

// Reads the container from the file when it exists; true when it did. A file that is not JSON is kept beside
// itself as "<file>.broken" (so that the next save cannot lose it) and std::runtime_error is thrown.
bool loadSettingsFile(helper::ParameterContainer& container, const std::wstring& path);
// Writes the container's JSON text to a temporary file beside the target and renames it over the target, so
// that a failed write leaves the earlier file whole. Throws std::runtime_error on failure.
void saveSettingsFile(const helper::ParameterContainer& container, const std::wstring& path);

} // namespace app::Plugin
