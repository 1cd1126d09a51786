#pragma once
#include "script/ScriptItem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace app {

class ScriptManager;

// The scripts folder of the process: prepared from the shipped scripts, listed once, then watched by a thread
// that has every registered manager reload a script whose file changed. Lock order: this watcher's mutex before
// a manager's.
class ScriptFolderWatcher {
public:
    // The program's watcher over "scripts" in the user data folder and the resource folder's shipped scripts,
    // made on first use.
    static ScriptFolderWatcher& instance();

    // Prepares the folder and starts watching. Never throws: a folder that cannot be prepared or listed is
    // logged and leaves the list as far as it got, so a broken folder never ends the program.
    ScriptFolderWatcher(std::filesystem::path scriptsFolder, std::filesystem::path shippedFolder,
                        std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~ScriptFolderWatcher();
    ScriptFolderWatcher(const ScriptFolderWatcher&) = delete;
    ScriptFolderWatcher& operator=(const ScriptFolderWatcher&) = delete;

    ScriptFolderWatcher& operator+=(ScriptManager* manager);
    ScriptFolderWatcher& operator-=(ScriptManager* manager);
    std::vector<ScriptItem> items();
    const std::filesystem::path& folder() const { return folder_; }

    // Copies the shipped scripts into the folder; a user's changed copy is kept and the shipped text goes to
    // stem0.lua, stem1.lua, ... unless one of those holds it already.
    static void prepareFolder(const std::filesystem::path& folder, const std::filesystem::path& shippedFolder);

private:
    void watch();
    void scanOnce();

    std::filesystem::path folder_;
    std::chrono::milliseconds period_;
    std::vector<ScriptItem> items_;
    std::vector<ScriptManager*> managers_;
    std::mutex mutex_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace app
