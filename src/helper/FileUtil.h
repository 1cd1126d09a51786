#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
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

// writeFile for a document serialised by the caller: an empty text, which is what a document that could not be
// serialised gives, fails as a write does ("Failed to write to : <path>: the content could not be made") and
// leaves the file as it was.
void writeDocumentFile(const std::wstring& path, const std::string& content);

// The messages of the writes that failed since the last call, oldest first, so that a series of saves can tell the
// user once.
std::vector<std::string> takeWriteFailures();

// Removes the temporary files that writes of processes no longer running left in folder (a killed save).
void removeStaleTempFiles(const std::filesystem::path& folder);

// Moves a file that could not be read whole out of the way of the write that would replace it: to
// "<name>.broken", or "<name>.N.broken" when earlier damaged files hold those names, so no kept copy is ever
// replaced. Logs what it did ("what" names the file's role); returns the kept path, empty when nothing was moved.
// A file that could not be read at all (readStoredFile threw UnreadableFileError for it) is no damage of its
// content: it stays where it is.
std::filesystem::path keepDamagedFile(const std::filesystem::path& path, std::string_view what);
// "<path> -> <kept path>" of each file kept since the last call, so that the user can be told once.
std::vector<std::string> takeKeptDamagedFiles();

// A stored file that exists but cannot be read: no permission, an I/O error, a folder in its place. What it holds
// may be whole, so it is neither kept beside itself nor replaced: until it is read again, every write to it fails
// ("it could not be read, so it is left as it is"), not remembered for takeWriteFailures (the user was told).
class UnreadableFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// "<path>: <reason>" of each stored file found unreadable since the last call (each once a process), so that the
// user can be told once.
std::vector<std::string> takeUnreadableFiles();

// Stored JSON deeper than this is refused before any parser or walk sees it: walking it recursively would
// overflow the stack, and no file of the program nests half as deep.
constexpr std::size_t maxJsonNesting = 100;

// Whether the JSON text nests arrays and objects deeper than limit; counted in one pass without parsing, strings
// skipped.
bool jsonNestingExceeds(std::string_view text, std::size_t limit = maxJsonNesting);
// The same pass, also counting the values the text would hold once parsed: an upper bound (every value but the
// first of an array or object follows a comma) that bounds the memory a parse takes. Stops counting once the
// nesting exceeds limit.
struct JsonExtent {
    bool tooDeep = false;
    std::size_t values = 0;
};
JsonExtent measureJson(std::string_view text, std::size_t limit = maxJsonNesting);

// The largest stored file of each kind that is read: far above anything the program writes, far below what would
// hold the window while it is parsed. A larger file is refused before a byte of it is read.
constexpr std::uintmax_t maxSettingsFileBytes = std::uintmax_t{1} << 20;       // window, plug-in, overlay settings
constexpr std::uintmax_t maxFilterFileBytes = std::uintmax_t{4} << 20;         // a filter's settings
constexpr std::uintmax_t maxMicroscopeFileBytes = std::uintmax_t{4} << 20;     // a camera's microscopes
constexpr std::uintmax_t maxDeviceStateFileBytes = std::uintmax_t{16} << 20;   // a camera's feature values
constexpr std::uintmax_t maxCurvesFileBytes = std::uintmax_t{16} << 20;        // a camera's LUT curves
constexpr std::uintmax_t maxConfigurationFileBytes = std::uintmax_t{32} << 20; // the open cameras and their set-up
// A measure objects file the user loads: the program writes 100000 objects in about 150 MB. The values bound what
// parsing it takes (a file of as many objects and points as may be holds about 9 million).
constexpr std::uintmax_t maxObjectsFileBytes = std::uintmax_t{256} << 20;
constexpr std::size_t maxObjectsFileValues = 12'000'000;

// The text of a stored JSON file, refused with std::runtime_error when the file is larger than maxBytes (checked
// before reading), nests deeper than maxJsonNesting or holds more than maxValues values; a missing file throws
// std::filesystem::filesystem_error, one that exists but cannot be read UnreadableFileError ("the file cannot be
// read: <reason>").
std::string readStoredFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                           std::size_t maxValues = SIZE_MAX);

// Reads a stored file through read, which answers whether it took the text whole. A missing file is no fault
// (true). A file readStoredFile refuses, or that read refuses or throws on, is logged ("Failed to load the <what>
// file '<path>': <reason>") and kept beside itself (keepDamagedFile, so that the user is told and the next save
// cannot replace it), or left where it is when it could not be read; false then. Never throws.
bool loadStoredFile(const std::filesystem::path& path, std::string_view what, std::uintmax_t maxBytes,
                    const std::function<bool(const std::string&)>& read);

// Writes nothing anywhere below folder from now on (empty: writes allowed again): set at start when the user data
// folder cannot be used, so that "nothing will be saved" holds. writeFile then fails without touching the disk and
// keepDamagedFile leaves the file where it is.
void refuseWritesUnder(const std::filesystem::path& folder);
// Whether path lies below the folder given to refuseWritesUnder.
bool writesRefused(const std::filesystem::path& path);

// The base of a file named after a camera (its unique name, UTF-8): the name with the characters that file names
// cannot hold (< > : " / \ ? * and control characters) replaced by "_". When anything was replaced, "~" and eight
// hex digits of a hash of the name follow, so that two cameras whose names differ only in such characters never
// share a file. A name of only dots (".", "..") counts as unsafe too.
std::wstring deviceFileBaseName(const std::string& uniqueName);

} // namespace helper
