#pragma once
#include "helper/ParameterContainer.h"
#include "script/ScriptTimeLimit.h"

#include <chrono>
#include <filesystem>
#include <string>

struct lua_State;

namespace orvix {
class Graphics;
}

namespace app {

struct ScriptState;

// One overlay script in its own sandboxed Lua state (newSandboxState): the chunk is run once, then the key-code
// constants and the script-callable functions become globals, and the callbacks onInitialize, onRender and
// onClose are called by name, each under the time limit. Failures of any kind are logged and kept as texts;
// nothing a script does leaves this object as an exception. The parameters the script declares are the
// container's. Used under its script manager's lock only.
class LuaScript : public helper::ParameterContainer {
public:
    // A file name is taken from the user's scripts folder; a path with a folder is used as it is.
    explicit LuaScript(const std::filesystem::path& file);
    ~LuaScript();
    LuaScript(const LuaScript&) = delete;
    LuaScript& operator=(const LuaScript&) = delete;

    void onInitialize(ScriptState& state);
    // limit: what this render may spend (the frame's share the script manager gives it).
    void onRender(ScriptState& state, orvix::Graphics& graphics,
                  std::chrono::nanoseconds limit = ScriptLimits::kCallbackLimit);
    void onClose(ScriptState& state);
    // Calls the global function of that name without arguments; false, with the reason appended to error, when
    // it is missing or fails. A function missing because the main chunk failed before defining it gives the
    // chunk's error as the reason.
    bool callFunction(const std::string& name, std::string& error,
                      std::chrono::nanoseconds limit = ScriptLimits::kCallbackLimit);
    // What the last callback spent against its time limit: its processor time and its drawing's cost.
    std::chrono::nanoseconds lastCost() const { return lastCost_; }
    void close();

    // The state of the callback under way, as the script functions find it; throws std::runtime_error when the
    // registry does not hold it.
    static ScriptState& fromState(lua_State* L);
    // The script's text; empty when the file is missing or cannot be read.
    static std::string readScriptFile(const std::filesystem::path& file);
    static std::filesystem::path scriptsFolder();

    bool loaded() const { return loaded_; }
    const std::string& loadError() const { return loadError_; }
    const std::string& initializeLog() const { return initializeLog_; }
    const std::string& lastError() const { return lastError_; }
    bool hasError() const { return !loadError_.empty() || !initializeLog_.empty() || !lastError_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    void load(const std::string& text);
    // Runs the callback under the deadline; its failure is appended to lastError.
    void runCallback(ScriptState& state, const char* name,
                     std::chrono::nanoseconds limit = ScriptLimits::kCallbackLimit);
    // onInitialize and onClose: no graphics; an escaping exception is logged and, if asked, kept.
    void runOutsideRender(ScriptState& state, const char* name, std::string* exceptionLog);
    // Logs a failure only when it differs from the one logged last, so a script failing on every frame is
    // logged once.
    void logOnce(const std::string& message);

    bool loaded_ = false;
    bool stateBound_ = false;
    std::string loadError_;
    std::string initializeLog_;
    std::string lastError_;
    // The error that ended the main chunk early; empty when it ran to its end.
    std::string chunkError_;
    lua_State* lua_ = nullptr;
    std::filesystem::path path_;
    std::string chunkName_;
    std::string lastLogged_;
    std::chrono::nanoseconds lastCost_{0};
};

} // namespace app
