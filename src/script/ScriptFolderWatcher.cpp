#include "script/ScriptFolderWatcher.h"

#include "script/ScriptManager.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace app {

std::vector<ScriptItem> listScriptFiles(const fs::path& folder)
{
    std::vector<ScriptItem> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        std::error_code ec;
        if (extension != ".lua" || !entry.is_regular_file(ec)) {
            continue;
        }
        ScriptItem item;
        item.path = entry.path().wstring();
        item.lastWriteTime = entry.last_write_time().time_since_epoch().count();
        found.push_back(std::move(item));
    }
    // The folder's own order differs between file systems; the panel lists the scripts by name.
    std::sort(found.begin(), found.end(), [](const ScriptItem& a, const ScriptItem& b) { return a.path < b.path; });
    return found;
}

namespace {

fs::path userScriptsFolder()
{
    try {
        return fs::path(application::get_user_data_directory()) / "scripts";
    } catch (const std::exception& e) {
        spdlog::error("ScriptFolderWatcher: no user data folder: {}", e.what());
        return {};
    }
}

} // namespace

ScriptFolderWatcher& ScriptFolderWatcher::instance()
{
    // The shipped scripts lie in the resource folder itself.
    static ScriptFolderWatcher watcher(userScriptsFolder(), fs::path(helper::getResourceDirectory()));
    return watcher;
}

ScriptFolderWatcher::ScriptFolderWatcher(fs::path scriptsFolder, fs::path shippedFolder,
                                         std::chrono::milliseconds period)
    : folder_(std::move(scriptsFolder)), period_(period)
{
    try {
        if (!folder_.empty()) {
            prepareFolder(folder_, shippedFolder);
            items_ = listScriptFiles(folder_);
        }
    } catch (const std::exception& e) {
        spdlog::error("ScriptFolderWatcher: the scripts folder could not be prepared: {}", e.what());
    }
    running_ = true;
    thread_ = std::thread([this] { watch(); });
}

ScriptFolderWatcher::~ScriptFolderWatcher()
{
    {
        std::lock_guard lock(wakeMutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    items_.clear();
    managers_.clear();
}

void ScriptFolderWatcher::prepareFolder(const fs::path& folder, const fs::path& shippedFolder)
{
    if (helper::writesRefused(folder)) {
        spdlog::warn("ScriptFolderWatcher: the shipped scripts are not copied into {}: nothing is saved there",
                     folder.string());
        return;
    }
    const bool existed = fs::exists(folder);
    if (!existed) {
        fs::create_directories(folder);
    }
    std::vector<ScriptItem> shipped;
    try {
        shipped = listScriptFiles(shippedFolder);
    } catch (const std::exception& e) {
        spdlog::error("ScriptFolderWatcher: the shipped scripts could not be listed: {}", e.what());
    }
    for (const ScriptItem& item : shipped) {
        const fs::path source(item.path);
        const fs::path target = folder / source.filename();
        if (!fs::exists(target)) {
            fs::copy_file(source, target);
            continue;
        }
        const std::string text = helper::readFile(source.wstring());
        if (helper::readFile(target.wstring()) == text) {
            continue;
        }
        for (int n = 0;; ++n) {
            const fs::path candidate = folder / (source.stem().string() + std::to_string(n) + ".lua");
            if (!fs::exists(candidate)) {
                helper::writeFile(candidate.wstring(), text);
                break;
            }
            if (helper::readFile(candidate.wstring()) == text) {
                break;
            }
        }
    }
}

ScriptFolderWatcher& ScriptFolderWatcher::operator+=(ScriptManager* manager)
{
    std::lock_guard lock(mutex_);
    managers_.push_back(manager);
    return *this;
}

ScriptFolderWatcher& ScriptFolderWatcher::operator-=(ScriptManager* manager)
{
    std::lock_guard lock(mutex_);
    managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
    return *this;
}

std::vector<ScriptItem> ScriptFolderWatcher::items()
{
    std::lock_guard lock(mutex_);
    return items_;
}

void ScriptFolderWatcher::scanOnce()
{
    std::lock_guard lock(mutex_);
    if (folder_.empty()) {
        return;
    }
    for (const ScriptItem& file : listScriptFiles(folder_)) {
        for (ScriptItem& item : items_) {
            if (fs::path(item.path) != fs::path(file.path) || item.lastWriteTime == file.lastWriteTime) {
                continue;
            }
            item.lastWriteTime = file.lastWriteTime;
            for (ScriptManager* manager : managers_) {
                manager->reloadScriptItem(file);
            }
        }
    }
}

void ScriptFolderWatcher::watch()
{
    while (running_) {
        try {
            scanOnce();
        } catch (const std::exception& e) {
            // A folder that vanished or cannot be read now: try again in the next period. The logger is taken
            // under the registry's lock (not through spdlog::warn's bare pointer), so this thread keeps it alive
            // and sees it whole even while another thread installs a new default logger.
            spdlog::default_logger()->warn("ScriptFolderWatcher: the scripts folder could not be listed: {}",
                                           e.what());
        }
        std::unique_lock lock(wakeMutex_);
        wake_.wait_for(lock, period_, [this] { return !running_; });
    }
}

} // namespace app
