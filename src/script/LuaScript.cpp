#include "script/LuaScript.h"

#include "script/ScriptFunctions.h"
#include "script/ScriptSandbox.h"
#include "script/ScriptState.h"
#include "script/ScriptTimeLimit.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "orvix/Graphics.h"

#include <lua.hpp>
#include <spdlog/spdlog.h>

#include <cstdio>

namespace app {
namespace {

constexpr const char* kStateKey = "_ScriptState_";

// One call into the script, made inside lua_pcall so that nothing of it runs unprotected: binding the state,
// the global lookup (a metatable of the globals may run script code) and the call.
struct Invocation {
    const char* name = nullptr;
    ScriptState* bind = nullptr;
    bool found = true;
};

int invoke(lua_State* L)
{
    auto* call = static_cast<Invocation*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (call->bind != nullptr) {
        lua_pushlightuserdata(L, call->bind);
        lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    }
    if (call->name == nullptr) {
        return 0;
    }
    if (lua_getglobal(L, call->name) == LUA_TNIL) {
        call->found = false;
        return 0;
    }
    lua_call(L, 0, 0);
    return 0;
}

int registerAll(lua_State* L)
{
    registerKeyCodes(L);
    registerScriptFunctions(L);
    return 0;
}

// The error value on top of the stack as text, without calling anything that could raise.
std::string errorText(lua_State* L)
{
    switch (lua_type(L, -1)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* data = lua_tolstring(L, -1, &length);
        return std::string(data, length);
    }
    case LUA_TNUMBER: {
        char buffer[64];
        if (lua_isinteger(L, -1)) {
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(lua_tointeger(L, -1)));
        } else {
            std::snprintf(buffer, sizeof buffer, "%.14g", lua_tonumber(L, -1));
        }
        return buffer;
    }
    default:
        // Silence here would leave a failing script without any message on its view.
        return std::string("error object is a ") + lua_typename(L, lua_type(L, -1)) + " value";
    }
}

bool isIdentity(const orvix::Transform& t)
{
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

} // namespace

LuaScript::LuaScript(const std::filesystem::path& file)
    : path_(file.has_parent_path() ? file : scriptsFolder() / file), chunkName_(path_.filename().string())
{
    lua_ = newSandboxState();
    if (lua_ == nullptr) {
        spdlog::error("LUA: memory allocation error..");
        return;
    }
    load(readScriptFile(path_));
}

LuaScript::~LuaScript()
{
    close();
}

std::filesystem::path LuaScript::scriptsFolder()
{
    return std::filesystem::path(application::get_user_data_directory()) / "scripts";
}

std::string LuaScript::readScriptFile(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return {};
    }
    return helper::readFile(file.wstring());
}

void LuaScript::load(const std::string& text)
{
    static const std::string kSyntaxError = "LUA: Syntax error during pre-compilation.";
    if (isPrecompiledChunk(text)) {
        // Lua does not verify precompiled code: such a file could corrupt the program's memory.
        const std::string message = chunkName_ + ": precompiled Lua chunks are not accepted, only script text";
        loadError_ = kSyntaxError + "\n" + message;
        spdlog::error(kSyntaxError);
        spdlog::error(message);
        return;
    }
    // Compiled within a callback's limit: the program waits for it (the manager's lock is held).
    armDeadline(lua_);
    const int status = loadScriptText(lua_, text, chunkName_.c_str());
    disarmDeadline(lua_);
    if (status == LUA_ERRSYNTAX) {
        const std::string message = errorText(lua_);
        lua_pop(lua_, 1);
        loadError_ = kSyntaxError + "\n" + message;
        spdlog::error(kSyntaxError);
        spdlog::error(message);
        return;
    }
    if (status == LUA_ERRMEM) {
        lua_pop(lua_, 1);
        loadError_ = "LUA: memory allocation error..";
        spdlog::error(loadError_);
        return;
    }
    if (status != LUA_OK) {
        // The compiler's own nesting limit (brackets, calls or blocks inside one another past the C stack's
        // bound) is raised as a runtime error, not a syntax error; it names no line.
        const std::string reason = errorText(lua_);
        const bool nesting = reason.find("stack overflow") != std::string::npos;
        const std::string message =
            chunkName_ + (nesting ? ": the script is nested too deeply to compile (" : ": cannot be compiled (") +
            reason + ")";
        lua_pop(lua_, 1);
        loadError_ = kSyntaxError + "\n" + message;
        spdlog::error(kSyntaxError);
        spdlog::error(message);
        return;
    }
    loadError_.clear();

    armDeadline(lua_);
    if (lua_pcall(lua_, 0, 0, 0) != LUA_OK) {
        // The chunk only defines; what it defined before failing stays usable, as its callbacks may be. A
        // callback it never reached defining is reported with this error, the cause the user can mend.
        chunkError_ = errorText(lua_);
        spdlog::error("LUA: error running the main chunk of {}: {}", chunkName_, chunkError_);
        lua_pop(lua_, 1);
    }
    if (lua_pushcfunction(lua_, registerAll), lua_pcall(lua_, 0, 0, 0) != LUA_OK) {
        loadError_ = "LUA: could not register the script functions: " + errorText(lua_);
        spdlog::error(loadError_);
        lua_pop(lua_, 1);
        disarmDeadline(lua_);
        return;
    }
    disarmDeadline(lua_);
    loaded_ = true;
}

ScriptState& LuaScript::fromState(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
    void* state = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (state == nullptr) {
        throw std::runtime_error("the script is not bound to a script manager");
    }
    return *static_cast<ScriptState*>(state);
}

void LuaScript::logOnce(const std::string& message)
{
    if (message != lastLogged_) {
        spdlog::error(message);
        lastLogged_ = message;
    }
}

bool LuaScript::callFunction(const std::string& name, std::string& error, std::chrono::nanoseconds limit)
{
    lastCost_ = std::chrono::nanoseconds(0);
    if (lua_ == nullptr) {
        return false;
    }
    Invocation call;
    call.name = name.c_str();
    lua_pushcfunction(lua_, invoke);
    lua_pushlightuserdata(lua_, &call);
    armDeadline(lua_, limit);
    const int status = lua_pcall(lua_, 1, 0, 0);
    lastCost_ = disarmDeadline(lua_);
    if (status != LUA_OK) {
        const std::string message = errorText(lua_);
        lua_pop(lua_, 1);
        logOnce(fmt::format("LUA: error running function {}: {}", name, message));
        error += message;
        return false;
    }
    if (!call.found) {
        const std::string message =
            chunkError_.empty() ? fmt::format("LUA: function '{}' is not implemented.", name) : chunkError_;
        logOnce(message);
        error += message;
        return false;
    }
    return true;
}

void LuaScript::runCallback(ScriptState& state, const char* name, std::chrono::nanoseconds limit)
{
    if (!stateBound_ && lua_ != nullptr) {
        // Bound once, inside the first protected call: the registry entry is then the manager's for good.
        Invocation call;
        call.bind = &state;
        lua_pushcfunction(lua_, invoke);
        lua_pushlightuserdata(lua_, &call);
        if (lua_pcall(lua_, 1, 0, 0) == LUA_OK) {
            stateBound_ = true;
        } else {
            lua_pop(lua_, 1);
        }
    }
    std::string error;
    if (!callFunction(name, error, limit)) {
        lastError_ += error;
    }
}

void LuaScript::runOutsideRender(ScriptState& state, const char* name, std::string* exceptionLog)
{
    try {
        state.phase = ScriptState::InitializeOrClose;
        state.relativeCoordinates = false;
        state.script = this;
        state.graphics = nullptr;
        runCallback(state, name);
    } catch (const std::exception& e) {
        spdlog::error("Exception in LuaScript::{}:\n {}", name, e.what());
        if (exceptionLog != nullptr) {
            *exceptionLog += std::string("Exception in LuaScript::") + name + ":\n" + e.what() + "\n";
        }
    }
    state.phase = ScriptState::Idle;
}

void LuaScript::onInitialize(ScriptState& state)
{
    initializeLog_.clear();
    runOutsideRender(state, "onInitialize", &initializeLog_);
}

void LuaScript::onClose(ScriptState& state)
{
    runOutsideRender(state, "onClose", nullptr);
}

void LuaScript::onRender(ScriptState& state, orvix::Graphics& graphics, std::chrono::nanoseconds limit)
{
    lastError_.clear();
    lastCost_ = std::chrono::nanoseconds(0);
    state.script = this;
    state.graphics = &graphics;
    state.phase = ScriptState::Rendering;
    state.relativeCoordinates = false;
    state.savedTransform = graphics.transform;
    state.savedTransformStack = graphics.transformStack();
    // A width the script leaves would widen the host's lines drawn after it, uncharged.
    const float lineWidth = graphics.lineWidth();
    try {
        graphics.setBlendMode(orvix::BLEND_ALPHA);
        graphics.setColorRGB(255, 255, 255);
        graphics.setAlpha(1.0f);
        runCallback(state, "onRender", limit);
    } catch (const std::exception& e) {
        lastError_ += std::string("Exception in LuaScript::onRender:\n") + e.what() + "\n";
        spdlog::error("Exception in LuaScript::onRender:\n {}", e.what());
    }
    state.phase = ScriptState::Idle;
    // The graphics belongs to this pass only: no function may reach it once the pass is over.
    state.graphics = nullptr;
    graphics.flush();
    graphics.setTransformStack(state.savedTransformStack);
    graphics.transform = state.savedTransform;
    graphics.transform.notIdentity = !isIdentity(graphics.transform);
    graphics.setLineWidth(lineWidth);
}

void LuaScript::close()
{
    closeSandboxState(lua_);
    lua_ = nullptr;
    loaded_ = false;
}

} // namespace app
