#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace app {

class LuaScript;

// One script file of the scripts folder, as the watcher lists it and as a manager enables it.
struct ScriptItem {
    std::wstring path;
    // The file system's write time, only compared for equality.
    std::int64_t lastWriteTime = 0;
    std::shared_ptr<LuaScript> script;
    bool enabled = false;

    // The file name without its last extension; the whole name counts, so "a:b.lua" and "a:c.lua" stay apart.
    std::wstring name() const { return std::filesystem::path(path).stem().wstring(); }
};

// Script files (extension ".lua" in any case) directly in the folder, sorted by path; throws the standard
// file-system error when the folder cannot be listed.
std::vector<ScriptItem> listScriptFiles(const std::filesystem::path& folder);

} // namespace app
