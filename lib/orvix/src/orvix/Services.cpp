#include "orvix/Services.h"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <spdlog/spdlog.h>

namespace orvix {

namespace {
std::wstring& baseDirectory()
{
    static std::wstring dir;
    return dir;
}
} // namespace

void set_base_directory(std::wstring dir)
{
    baseDirectory() = std::move(dir);
}

std::wstring get_base_directory()
{
    return baseDirectory();
}

std::string load_text_file(const std::wstring& path)
{
    const std::filesystem::path fsPath(path);
    const std::string narrow = fsPath.string();
    FILE* file = std::fopen(narrow.c_str(), "r");
    if (!file) {
        SPDLOG_ERROR("Failed to load file '{}'", narrow);
        return {};
    }
    std::uintmax_t size = 0;
    try {
        size = std::filesystem::file_size(fsPath);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::string text(size, '\0');
    const std::size_t read = size ? std::fread(text.data(), 1, size, file) : 0;
    std::fclose(file);
    text.resize(read);
    return text;
}

std::string load_resource_text(const std::wstring& name)
{
    return load_text_file((std::filesystem::path(get_base_directory()) / name).wstring());
}

// The same steady clock as helper::tickMs(): callers compare the two, and measure intervals with them, which a
// wall-clock step must not stretch or freeze.
int64_t get_tick_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace orvix
