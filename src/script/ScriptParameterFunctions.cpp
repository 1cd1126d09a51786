// The parameter functions: a script declares settings in onInitialize (or onClose) and reads their current
// values in any callback; the overlay panel edits them.
#include "script/ScriptFunctions.h"
#include "script/detail/LuaCall.h"

#include "helper/Localization.h"
#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

#include <optional>

namespace app {
namespace {

using namespace script_detail;

LuaScript& currentScript(lua_State* L)
{
    ScriptState& state = stateOf(L);
    if (state.script == nullptr) {
        throw ScriptError("no script is running");
    }
    return *state.script;
}

bool declaringAllowed(lua_State* L)
{
    return stateOf(L).phase != ScriptState::Rendering;
}

std::wstring parameterName(lua_State* L)
{
    std::string name;
    text(L, 1, name); // no text reads as the empty name, which the container does not know
    return helper::toWide(name);
}

void describe(const std::shared_ptr<helper::Parameter>& created, const std::wstring& name)
{
    if (!created) {
        return; // declared before: keeps its value, limits and display text
    }
    const std::wstring translated = Localization::getString(helper::toUtf8(name), false);
    if (!translated.empty() && translated != name) {
        created->setDescription(translated);
    }
}

std::int64_t low32(lua_Integer value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

double asFloat(lua_State* L, int index)
{
    return static_cast<double>(static_cast<float>(number(L, index)));
}

int addIntParameter(lua_State* L)
{
    if (!declaringAllowed(L)) {
        return 0;
    }
    const std::wstring name = parameterName(L);
    describe(currentScript(L).addInt(name, low32(integer(L, 2)), low32(integer(L, 3)), low32(integer(L, 4))), name);
    return 0;
}

int addFloatParameter(lua_State* L)
{
    if (!declaringAllowed(L)) {
        return 0;
    }
    const std::wstring name = parameterName(L);
    const double values[] = {asFloat(L, 2), asFloat(L, 3), asFloat(L, 4)};
    for (double v : values) {
        if (!std::isfinite(v)) {
            throw ScriptError("addFloatParameter: limits and value must be finite numbers");
        }
    }
    describe(currentScript(L).addFloat(name, values[0], values[1], values[2]), name);
    return 0;
}

int addBoolParameter(lua_State* L)
{
    if (!declaringAllowed(L)) {
        return 0;
    }
    const std::wstring name = parameterName(L);
    describe(currentScript(L).addBool(name, lua_toboolean(L, 2) != 0), name);
    return 0;
}

int addColorParameter(lua_State* L)
{
    if (!declaringAllowed(L)) {
        return 0;
    }
    const std::wstring name = parameterName(L);
    const double value = number(L, 2);
    const auto colour = std::isfinite(value)
                            ? static_cast<std::uint32_t>(static_cast<std::int64_t>(std::clamp(value, -9.0e18, 9.0e18)))
                            : 0u;
    describe(currentScript(L).addColor(name, colour), name);
    return 0;
}

std::string argumentError(lua_State* L, int index, const char* expected)
{
    return std::string("bad argument #") + std::to_string(index) + " to 'addListParamater' (" + expected +
           " expected, got " + luaL_typename(L, index) + ")";
}

int addListParamater(lua_State* L)
{
    if (!declaringAllowed(L)) {
        return 0;
    }
    std::string name;
    if (!text(L, 1, name)) {
        throw ScriptError(argumentError(L, 1, "string"));
    }
    if (lua_type(L, 2) != LUA_TSTRING) {
        throw ScriptError(argumentError(L, 2, "string"));
    }
    if (lua_type(L, 3) != LUA_TTABLE) {
        throw ScriptError(argumentError(L, 3, "table"));
    }
    std::string value;
    text(L, 2, value);
    // Each item is a parameter row entry: the count is bounded like every list the panel shows.
    const lua_Unsigned count = std::min<lua_Unsigned>(lua_rawlen(L, 3), 4096);
    std::vector<std::wstring> items;
    for (lua_Unsigned i = 1; i <= count; ++i) {
        lua_rawgeti(L, 3, static_cast<lua_Integer>(i));
        std::string item;
        const bool hasText = text(L, -1, item);
        lua_pop(L, 1);
        if (!hasText) {
            throw ScriptError("bad argument #3 to 'addListParamater' (item " + std::to_string(i) + " is not a string)");
        }
        items.push_back(helper::toWide(item));
    }
    const std::wstring wideName = helper::toWide(name);
    describe(currentScript(L).addList(wideName, std::move(items), helper::toWide(value)), wideName);
    return 0;
}

// A getter's value, or nothing (logged) when argument 1 has no text. Unknown names raise the container's
// error: a script asking for a parameter it never declared fails visibly instead of reading 0.
bool getterName(lua_State* L, const char* getter, std::wstring& name)
{
    std::string utf8;
    if (!text(L, 1, utf8)) {
        spdlog::error("LUA: {} -> parameter name is empty.", getter);
        return false;
    }
    name = helper::toWide(utf8);
    return true;
}

void requireParameter(lua_State* L, const std::wstring& name, helper::ParameterType type, const char* message)
{
    bool known = false;
    try {
        known = currentScript(L).hasParameter(name, type);
    } catch (const std::runtime_error&) {
        known = false; // declared with another kind: not one of this getter's
    }
    if (!known) {
        throw ScriptError(message + helper::toUtf8(name));
    }
}

// The name of a parameter the script declared with this getter's kind; nothing when the script passed no name, and
// the getter then answers its kind's zero.
std::optional<std::wstring> declaredParameter(lua_State* L, const char* getter, helper::ParameterType type,
                                              const char* unknown)
{
    std::wstring name;
    if (!getterName(L, getter, name)) {
        return std::nullopt;
    }
    requireParameter(L, name, type, unknown);
    return name;
}

int getIntParameter(lua_State* L)
{
    const auto name = declaredParameter(L, "getIntParameter", helper::INT, "Unknown int Parameters: ");
    lua_pushinteger(L, name ? low32(currentScript(L).getInt(*name)) : 0);
    return 1;
}

int getFloatParameter(lua_State* L)
{
    const auto name = declaredParameter(L, "getFloatParameter", helper::FLOAT, "Unknow Float Parameter: ");
    lua_pushnumber(L, name ? currentScript(L).getFloat(*name) : 0.0);
    return 1;
}

int getBoolParameter(lua_State* L)
{
    const auto name = declaredParameter(L, "getBoolParameter", helper::BOOL, "Unknow BOOL Parameter: ");
    lua_pushboolean(L, name && currentScript(L).getBool(*name) ? 1 : 0);
    return 1;
}

int getColorParameter(lua_State* L)
{
    const auto name = declaredParameter(L, "getColorParameter", helper::COLOR, "Unknow COLOR Parameter: ");
    const std::uint32_t v = name ? currentScript(L).getColor(*name) : 0;
    lua_pushinteger(L, (v >> 16) & 255);
    lua_pushinteger(L, (v >> 8) & 255);
    lua_pushinteger(L, v & 255);
    return 3;
}

int getListParameter(lua_State* L)
{
    const auto name = declaredParameter(L, "getListParameter", helper::LIST, "Unknow LIST Parameter: ");
    const std::string value = name ? helper::toUtf8(currentScript(L).getList(*name)) : std::string();
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

const luaL_Reg kParameterFunctions[] = {
    {"addIntParameter", guarded<addIntParameter>},     {"addColorParameter", guarded<addColorParameter>},
    {"addFloatParameter", guarded<addFloatParameter>}, {"addListParamater", guarded<addListParamater>},
    {"addBoolParameter", guarded<addBoolParameter>},   {"getIntParameter", guarded<getIntParameter>},
    {"getFloatParameter", guarded<getFloatParameter>}, {"getListParameter", guarded<getListParameter>},
    {"getBoolParameter", guarded<getBoolParameter>},   {"getColorParameter", guarded<getColorParameter>},
};

} // namespace

std::span<const luaL_Reg> parameterFunctions()
{
    return kParameterFunctions;
}

} // namespace app
