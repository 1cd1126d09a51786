#include "helper/FileUtil.h"

#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace helper {
namespace {

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

fs::path resolveTarget(const fs::path& target)
{
    // Writing through a symbolic link updates the file it points to instead of replacing the link.
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) {
            return resolved;
        }
    }
    return target;
}

std::mutex failuresMutex;
std::vector<std::string> failures;
std::vector<std::string> keptFiles; // guarded by failuresMutex
fs::path refusedFolder;             // guarded by failuresMutex
// The stored files that exist but could not be read, and those of them the user has not been told of; guarded
// by failuresMutex.
std::set<fs::path> unreadable;
std::vector<std::string> unreadableToTell;

fs::path normalPath(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

bool isUnreadable(const fs::path& path)
{
    std::lock_guard lock(failuresMutex);
    return unreadable.count(normalPath(path)) != 0;
}

[[noreturn]] void failRead(const fs::path& path, const std::string& reason)
{
    {
        std::lock_guard lock(failuresMutex);
        if (unreadable.insert(normalPath(path)).second) {
            unreadableToTell.push_back(path.string() + ": " + reason);
        }
    }
    throw UnreadableFileError("the file cannot be read: " + reason);
}

[[noreturn]] void failWrite(const std::string& what, const char* reason)
{
    std::string message = what + ": " + reason;
    {
        std::lock_guard lock(failuresMutex);
        failures.push_back(message);
    }
    throw std::runtime_error(message);
}

constexpr std::string_view tempMarker = ".tmp";

// The process id of a temporary file's name "<target>.tmp<pid>_<n>", or 0 when the name is not one.
pid_t tempFileOwner(const std::string& name)
{
    const auto marker = name.rfind(tempMarker);
    if (marker == std::string::npos || marker == 0) {
        return 0;
    }
    const auto underscore = name.find('_', marker);
    if (underscore == std::string::npos || underscore == marker + tempMarker.size() || underscore + 1 == name.size()) {
        return 0;
    }
    const std::string pid = name.substr(marker + tempMarker.size(), underscore - marker - tempMarker.size());
    const std::string counter = name.substr(underscore + 1);
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(pid) && digits(counter) ? static_cast<pid_t>(std::stol(pid)) : 0;
}

} // namespace

std::vector<std::string> takeWriteFailures()
{
    std::lock_guard lock(failuresMutex);
    return std::exchange(failures, {});
}

std::vector<std::string> takeKeptDamagedFiles()
{
    std::lock_guard lock(failuresMutex);
    return std::exchange(keptFiles, {});
}

std::vector<std::string> takeUnreadableFiles()
{
    std::lock_guard lock(failuresMutex);
    return std::exchange(unreadableToTell, {});
}

void removeStaleTempFiles(const fs::path& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t owner = tempFileOwner(it->path().filename().string());
        // A process that still runs may be writing it; ESRCH alone says the writer is gone.
        if (owner <= 0 || owner == ::getpid() || !(::kill(owner, 0) != 0 && errno == ESRCH)) {
            continue;
        }
        std::error_code removeError;
        if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError)) {
            spdlog::warn("Removed the temporary file of an unfinished save: {}", it->path().string());
        }
    }
}

void refuseWritesUnder(const fs::path& folder)
{
    std::lock_guard lock(failuresMutex);
    refusedFolder = folder.empty() ? fs::path() : fs::absolute(folder).lexically_normal();
}

bool writesRefused(const fs::path& path)
{
    std::lock_guard lock(failuresMutex);
    if (refusedFolder.empty()) {
        return false;
    }
    const fs::path normal = fs::absolute(path).lexically_normal();
    auto it = normal.begin();
    for (const fs::path& part : refusedFolder) {
        if (part.empty()) {
            continue; // the trailing separator of "folder/"
        }
        if (it == normal.end() || *it != part) {
            return false;
        }
        ++it;
    }
    return true;
}

fs::path keepDamagedFile(const fs::path& path, std::string_view what)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return {};
    }
    if (isUnreadable(path)) {
        spdlog::warn("The file {} could not be read; it stays as it is, and the {} start from their defaults",
                     path.string(), what);
        return {};
    }
    if (writesRefused(path)) {
        // Nothing replaces it either: the file stays as the user left it.
        spdlog::warn("The damaged file {} stays as it is; the {} start from what could be read", path.string(), what);
        return {};
    }
    fs::path kept = path;
    kept += ".broken";
    for (int n = 1; fs::exists(fs::symlink_status(kept, ec)); ++n) {
        kept = path;
        kept += '.' + std::to_string(n) + ".broken";
    }
    fs::rename(path, kept, ec);
    if (ec) {
        spdlog::error("Failed to keep the damaged file {} ({}); it is replaced when the {} are saved", path.string(),
                      ec.message(), what);
        return {};
    }
    spdlog::warn("Kept the damaged file as {}; the {} start from what could be read", kept.string(), what);
    {
        std::lock_guard lock(failuresMutex);
        keptFiles.push_back(path.string() + " -> " + kept.filename().string());
    }
    return kept;
}

JsonExtent measureJson(std::string_view text, std::size_t limit)
{
    JsonExtent extent;
    std::size_t depth = 0;
    std::size_t commas = 0, opened = 0;
    // What each byte is outside strings: most are blanks, digits and letters, which the pass steps over at once (a
    // file of 150 MB is measured before every load of it).
    enum : unsigned char { Other, Quote, Open, Close, Comma };
    static const auto kinds = [] {
        std::array<unsigned char, 256> k{};
        k['"'] = Quote;
        k['['] = k['{'] = Open;
        k[']'] = k['}'] = Close;
        k[','] = Comma;
        return k;
    }();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        unsigned char kind = Other;
        while (p < end && (kind = kinds[static_cast<unsigned char>(*p)]) == Other) {
            ++p;
        }
        if (p == end) {
            break;
        }
        ++p;
        switch (kind) {
        case Other:
            break;
        case Quote:
            // To the string's closing quote: the first one that no backslash escapes.
            while (p < end) {
                const char c = *p++;
                if (c == '"') {
                    break;
                }
                if (c == '\\' && p < end) {
                    ++p; // the escaped byte is no quote
                }
            }
            break;
        case Open:
            ++opened;
            if (++depth > limit) {
                extent.tooDeep = true;
                p = end;
            }
            break;
        case Close:
            depth -= depth > 0 ? 1 : 0;
            break;
        case Comma:
            ++commas;
            break;
        }
    }
    // A value is the whole text's, the first of an array or object, or follows a comma.
    extent.values = commas + opened + 1;
    return extent;
}

bool jsonNestingExceeds(std::string_view text, std::size_t limit)
{
    return measureJson(text, limit).tooDeep;
}

static std::string tooLarge(std::uintmax_t size, std::uintmax_t maxBytes)
{
    return "the file holds " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
           " such a file may hold";
}

std::string readStoredFile(const fs::path& path, std::uintmax_t maxBytes, std::size_t maxValues)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        failRead(path, ec.message()); // a folder on the way that may not be searched
    }
    if (fs::is_directory(status)) {
        failRead(path, "it is a folder");
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A pipe or a device would block the read or never end it.
        failRead(path, "it is not a regular file");
    }
    const std::uintmax_t size = fs::file_size(path);
    if (size > maxBytes) {
        throw std::runtime_error(tooLarge(size, maxBytes));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failRead(path, std::strerror(errno));
    }
    // One byte beyond the limit shows a file that grew beyond it while it was read; one beyond the size lets the
    // read see the file's end without growing the text (a copy of 150 MB).
    const std::uintmax_t readLimit = maxBytes < std::numeric_limits<std::uintmax_t>::max() ? maxBytes + 1 : maxBytes;
    std::string text(static_cast<std::size_t>(std::min(size + 1, readLimit)), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            // Room to see whether the file grew since its size was taken.
            text.resize(std::min<std::uintmax_t>(text.size() + 65536, readLimit));
            if (filled == text.size()) {
                break;
            }
        }
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            failRead(path, std::strerror(error));
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(filled);
    if (text.size() > maxBytes) {
        throw std::runtime_error("the file grew beyond " + std::to_string(maxBytes) + " bytes while it was read");
    }
    {
        // Readable again: what is written from now on may replace it.
        std::lock_guard lock(failuresMutex);
        unreadable.erase(normalPath(path));
    }
    checkStoredText(text, maxBytes, maxValues);
    return text;
}

void checkStoredText(std::string_view text, std::uintmax_t maxBytes, std::size_t maxValues)
{
    if (text.size() > maxBytes) {
        throw std::runtime_error(tooLarge(text.size(), maxBytes));
    }
    const JsonExtent extent = measureJson(text);
    if (extent.tooDeep) {
        throw std::runtime_error("the file nests deeper than " + std::to_string(maxJsonNesting) + " levels");
    }
    if (extent.values > maxValues) {
        throw std::runtime_error("the file holds more than the " + std::to_string(maxValues) +
                                 " values such a file may hold");
    }
}

bool loadStoredFile(const fs::path& path, std::string_view what, std::uintmax_t maxBytes,
                    const std::function<bool(const std::string&)>& read)
{
    std::string problem;
    try {
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            return true;
        }
        if (read(readStoredFile(path, maxBytes))) {
            return true;
        }
        problem = "it was not read whole";
    } catch (const std::exception& e) {
        problem = e.what();
    }
    spdlog::error("Failed to load the {} file '{}': {}", what, path.string(), problem);
    keepDamagedFile(path, what);
    return false;
}

std::string readFile(const std::wstring& path)
{
    const fs::path p(path);
    std::FILE* file = std::fopen(p.c_str(), "rb");
    if (file == nullptr) {
        spdlog::info("Failed to load file '{}'", toUtf8(path));
        return {};
    }
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec) {
        std::fclose(file);
        throw fs::filesystem_error("file_size", p, ec);
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    const std::size_t read = content.empty() ? 0 : std::fread(content.data(), 1, content.size(), file);
    std::fclose(file);
    content.resize(read);
    return content;
}

void writeFile(const std::wstring& path, const std::string& content)
{
    static std::atomic<unsigned> counter{0};
    const fs::path target = resolveTarget(fs::path(path));
    const std::string utf8Path = toUtf8(path);
    if (writesRefused(target)) {
        failWrite("Failed to write to : " + utf8Path, "the settings folder cannot be written");
    }
    if (isUnreadable(target) || isUnreadable(fs::path(path))) {
        // What it holds may be whole. The user was told at the read that it is left as it is, so this is not one
        // of the failures told at the close.
        throw std::runtime_error("Failed to write to : " + utf8Path + ": it could not be read, so it is left as it is");
    }

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target;
        temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        // Mode 0666 lets the umask decide, as for any newly created file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        failWrite("Failed to open for write : " + utf8Path, std::strerror(errno));
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool ok = writeAll(fd, content.data(), content.size());
    ok = ok && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        std::error_code ec;
        fs::rename(temp, target, ec);
        ok = !ec;
        error = ec.value();
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        failWrite("Failed to write to : " + utf8Path, std::strerror(error));
    }
}

} // namespace helper

namespace helper {

void writeDocumentFile(const std::wstring& path, const std::string& content)
{
    if (content.empty()) {
        failWrite("Failed to write to : " + toUtf8(path), "the content could not be made");
    }
    writeFile(path, content);
}

std::wstring deviceFileBaseName(const std::string& uniqueName)
{
    std::wstring name = toWide(uniqueName);
    bool replaced = name.find_first_not_of(L'.') == std::wstring::npos; // "", "." and ".." are no file names
    for (wchar_t& c : name) {
        if (std::wstring_view(L"<>:\"/\\?*").find(c) != std::wstring_view::npos || c < 0x20) {
            c = L'_';
            replaced = true;
        }
    }
    if (!replaced)
        return name;
    uint32_t hash = 2166136261u; // FNV-1a over the unique name's bytes
    for (unsigned char c : uniqueName) {
        hash ^= c;
        hash *= 16777619u;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "~%08x", hash);
    return name + toWide(suffix);
}

} // namespace helper
