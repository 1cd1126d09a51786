#include "helper/FileUtil.h"

#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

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
        throw std::runtime_error("Failed to open for write : " + utf8Path);
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool ok = writeAll(fd, content.data(), content.size());
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        std::error_code ec;
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::runtime_error("Failed to write to : " + utf8Path);
    }
}

} // namespace helper
