#pragma once
#include <string>

namespace helper {

// Reads a whole file byte for byte. A file that cannot be opened is logged ("Failed to load file '{}'") and
// gives an empty string; a size that cannot be queried throws std::filesystem::filesystem_error.
std::string readFile(const std::wstring& path);

// Replaces a whole file. The content goes to a temporary file beside the target which is renamed over it only
// when every byte reached the disk, so a failed write never loses the previous file. Throws std::runtime_error
// "Failed to open for write : <path>" or "Failed to write to : <path>".
void writeFile(const std::wstring& path, const std::string& content);

} // namespace helper
