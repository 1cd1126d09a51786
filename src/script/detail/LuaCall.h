#pragma once
#include "script/LuaScript.h"
#include "script/ScriptState.h"

#include <lua.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace app::script_detail {

// A script function's failure, raised as a Lua error with this text by guarded.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lua is built as C++ here, so its own errors unwind through Body as exceptions that are no std::exception and
// pass; a std::exception from Body (ours or a library's) becomes a Lua error with its text instead of crossing
// the interpreter.
template <int (*Body)(lua_State*)> int guarded(lua_State* L)
{
    std::string message;
    try {
        return Body(L);
    } catch (const std::exception& e) {
        message = e.what();
    }
    return luaL_error(L, "%s", message.c_str());
}

inline ScriptState& stateOf(lua_State* L)
{
    return LuaScript::fromState(L);
}

// Lua's number conversion: numbers and numeric strings give their value, anything else 0.
inline double number(lua_State* L, int index)
{
    return lua_tonumberx(L, index, nullptr);
}

// Lua's integer conversion: a value with a fraction, or no number at all, gives 0.
inline lua_Integer integer(lua_State* L, int index)
{
    return lua_tointegerx(L, index, nullptr);
}

// A coordinate, size or angle narrowed to float; the drawing back ends cannot take what is not finite.
inline float finiteFloat(lua_State* L, int index, const char* function)
{
    const float value = static_cast<float>(number(L, index));
    if (!std::isfinite(value)) {
        throw ScriptError(std::string(function) + ": argument " + std::to_string(index) + " is not a finite number");
    }
    return value;
}

// Lua's string conversion; false when the value has no text (neither a string nor a number).
inline bool text(lua_State* L, int index, std::string& out)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return false;
    }
    std::size_t length = 0;
    const char* data = lua_tolstring(L, index, &length);
    out.assign(data, length);
    return true;
}

} // namespace app::script_detail
