#include "helper/KnownFolders.h"

#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace helper {
namespace {

std::wstring g_resourceDirectory;

std::string stripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return stripTrailingSlashes(home);
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        return stripTrailingSlashes(pw->pw_dir);
    }
    return {};
}

// An XDG variable counts only when it holds an absolute path; otherwise the home-relative default applies.
std::string xdgBase(const char* variable, const char* homeRelativeDefault)
{
    if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') {
        return stripTrailingSlashes(v);
    }
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/" + homeRelativeDefault;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs: lines of the form XDG_PICTURES_DIR="$HOME/Pictures" or an
// absolute path in quotes. Anything else is ignored, as the xdg-user-dirs tools do; of two lines for one folder
// the last counts, as it does for the shell that sources the file and for Qt's QStandardPaths.
std::string userDir(const char* name, const char* fallback)
{
    const std::string home = homeFolder();
    if (home.empty()) {
        return {};
    }
    const std::string config = xdgBase("XDG_CONFIG_HOME", ".config");
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = std::string("XDG_") + name + "_DIR=";
    std::string found;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string_view value = std::string_view(line).substr(start + key.size());
        if (value.size() < 2 || value.front() != '"') {
            continue;
        }
        const std::size_t close = value.find('"', 1);
        if (close == std::string_view::npos) {
            continue;
        }
        value = value.substr(1, close - 1);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            found = stripTrailingSlashes(home + std::string(value.substr(5)));
        } else if (!value.empty() && value.front() == '/') {
            found = stripTrailingSlashes(std::string(value));
        }
    }
    return found.empty() ? home + "/" + fallback : found;
}

} // namespace

std::wstring knownFolderPath(int code)
{
    std::string path;
    switch (code) {
    case FolderDocuments:
        path = userDir("DOCUMENTS", "Documents");
        break;
    case FolderRoamingAppData:
        path = xdgBase("XDG_CONFIG_HOME", ".config");
        break;
    case FolderLocalAppData:
        path = xdgBase("XDG_DATA_HOME", ".local/share");
        break;
    case FolderProgramData:
        path = xdgBase("XDG_DATA_HOME", ".local/share");
        if (!path.empty()) {
            path += "/vantrel-shared";
        }
        break;
    case FolderPictures:
        path = userDir("PICTURES", "Pictures");
        break;
    case FolderVideos:
        path = userDir("VIDEOS", "Videos");
        break;
    default:
        return {};
    }
    return toWide(path);
}

bool makeMissingKnownFolder(const std::wstring& folder, int code)
{
    namespace fs = std::filesystem;
    const std::wstring known = knownFolderPath(code);
    if (folder.empty() || known.empty()) {
        return false;
    }
    // "~/Pictures/" and "~/Pictures" are the same folder.
    const auto normal = [](const std::wstring& path) { return fs::path(path).lexically_normal() / ""; };
    std::error_code ec;
    if (normal(folder) != normal(known) || fs::exists(fs::path(folder), ec)) {
        return false;
    }
    if (!fs::create_directories(fs::path(folder), ec)) {
        spdlog::error("Failed to create the folder '{}': {}", toUtf8(folder), ec.message());
        return false;
    }
    spdlog::info("Created the folder '{}'", toUtf8(folder));
    return true;
}

std::wstring getResourceDirectory()
{
    return g_resourceDirectory;
}

void setResourceDirectory(std::wstring directory)
{
    g_resourceDirectory = std::move(directory);
}

} // namespace helper
