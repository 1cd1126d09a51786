#pragma once
#include <span>

struct lua_State;
struct luaL_Reg;

namespace app {

// The 98 KEY_* constants: Linux input event codes, the digits named KEY_NUM_0 to KEY_NUM_9 and Delete KEY_DELETE_.
void registerKeyCodes(lua_State* L);
// The 50 script-callable functions as globals, in their fixed order.
void registerScriptFunctions(lua_State* L);

// The functions of each group, each wrapped so that a C++ exception becomes a Lua error.
std::span<const luaL_Reg> drawingFunctions();
std::span<const luaL_Reg> parameterFunctions();
std::span<const luaL_Reg> applicationFunctions();

} // namespace app
