#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

// Reads a whole file byte for byte. A file that cannot be opened is logged ("Failed to load file '{}'") and
// gives an empty string; a size that cannot be queried throws std::filesystem::filesystem_error.
std::string readFile(const std::wstring& path);

// Replaces a whole file. The content goes to a temporary file beside the target which is renamed over it only
// when every byte reached the disk, so a failed write never loses the previous file. Throws std::runtime_error
// "Failed to open for write : <path>: <reason>" or "Failed to write to : <path>: <reason>"; the message is also
// remembered for takeWriteFailures.
void writeFile(const std::wstring& path, const std::string& content);

// The messages of the writes that failed since the last call, oldest first, so that a series of saves can tell the
// user once.
std::vector<std::string> takeWriteFailures();

// Removes the temporary files that writes of processes no longer running left in folder (a killed save).
void removeStaleTempFiles(const std::filesystem::path& folder);

// Moves a file that could not be read whole out of the way of the write that would replace it: to
// "<name>.broken", or "<name>.N.broken" when earlier damaged files hold those names, so no kept copy is ever
// replaced. Logs what it did ("what" names the file's role); returns the kept path, empty when nothing was moved.
std::filesystem::path keepDamagedFile(const std::filesystem::path& path, std::string_view what);
// "<path> -> <kept path>" of each file kept since the last call, so that the user can be told once.
std::vector<std::string> takeKeptDamagedFiles();

// Stored JSON deeper than this is refused before any parser or walk sees it: walking it recursively would
// overflow the stack, and no file of the program nests half as deep.
constexpr std::size_t maxJsonNesting = 100;

// Whether the JSON text nests arrays and objects deeper than limit; counted in one pass without parsing, strings
// skipped.
bool jsonNestingExceeds(std::string_view text, std::size_t limit = maxJsonNesting);

} // namespace helper
