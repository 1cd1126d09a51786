#include "script/ScriptFunctions.h"

#include <lua.hpp>

#include <string_view>

namespace app {
namespace {

struct KeyCode {
    const char* name;
    int code;
};

// Linux input event codes (linux/input-event-codes.h) under the names scripts know.
constexpr KeyCode kKeyCodes[] = {
    {"KEY_RESERVED", 0},    {"KEY_ESC", 1},       {"KEY_NUM_1", 2},       {"KEY_NUM_2", 3},
    {"KEY_NUM_3", 4},       {"KEY_NUM_4", 5},     {"KEY_NUM_5", 6},       {"KEY_NUM_6", 7},
    {"KEY_NUM_7", 8},       {"KEY_NUM_8", 9},     {"KEY_NUM_9", 10},      {"KEY_NUM_0", 11},
    {"KEY_MINUS", 12},      {"KEY_EQUAL", 13},    {"KEY_BACKSPACE", 14},  {"KEY_TAB", 15},
    {"KEY_Q", 16},          {"KEY_W", 17},        {"KEY_E", 18},          {"KEY_R", 19},
    {"KEY_T", 20},          {"KEY_Y", 21},        {"KEY_U", 22},          {"KEY_I", 23},
    {"KEY_O", 24},          {"KEY_P", 25},        {"KEY_LEFTBRACE", 26},  {"KEY_RIGHTBRACE", 27},
    {"KEY_ENTER", 28},      {"KEY_LEFTCTRL", 29}, {"KEY_A", 30},          {"KEY_S", 31},
    {"KEY_D", 32},          {"KEY_F", 33},        {"KEY_G", 34},          {"KEY_H", 35},
    {"KEY_J", 36},          {"KEY_K", 37},        {"KEY_L", 38},          {"KEY_SEMICOLON", 39},
    {"KEY_APOSTROPHE", 40}, {"KEY_GRAVE", 41},    {"KEY_LEFTSHIFT", 42},  {"KEY_BACKSLASH", 43},
    {"KEY_Z", 44},          {"KEY_X", 45},        {"KEY_C", 46},          {"KEY_V", 47},
    {"KEY_B", 48},          {"KEY_N", 49},        {"KEY_M", 50},          {"KEY_COMMA", 51},
    {"KEY_DOT", 52},        {"KEY_SLASH", 53},    {"KEY_RIGHTSHIFT", 54}, {"KEY_KPASTERISK", 55},
    {"KEY_LEFTALT", 56},    {"KEY_SPACE", 57},    {"KEY_CAPSLOCK", 58},   {"KEY_F1", 59},
    {"KEY_F2", 60},         {"KEY_F3", 61},       {"KEY_F4", 62},         {"KEY_F5", 63},
    {"KEY_F6", 64},         {"KEY_F7", 65},       {"KEY_F8", 66},         {"KEY_F9", 67},
    {"KEY_F10", 68},        {"KEY_NUMLOCK", 69},  {"KEY_SCROLLLOCK", 70}, {"KEY_F11", 87},
    {"KEY_F12", 88},        {"KEY_SYSRQ", 99},    {"KEY_RIGHTALT", 100},  {"KEY_HOME", 102},
    {"KEY_UP", 103},        {"KEY_PAGEUP", 104},  {"KEY_LEFT", 105},      {"KEY_RIGHT", 106},
    {"KEY_END", 107},       {"KEY_DOWN", 108},    {"KEY_PAGEDOWN", 109},  {"KEY_INSERT", 110},
    {"KEY_DELETE_", 111},   {"KEY_PAUSE", 119},   {"KEY_F13", 183},       {"KEY_F14", 184},
    {"KEY_F15", 185},       {"KEY_F16", 186},     {"KEY_F17", 187},       {"KEY_F18", 188},
    {"KEY_F19", 189},       {"KEY_F20", 190},     {"KEY_F21", 191},       {"KEY_F22", 192},
    {"KEY_F23", 193},       {"KEY_F24", 194},
};
static_assert(sizeof(kKeyCodes) / sizeof(kKeyCodes[0]) == 98);

} // namespace

void registerKeyCodes(lua_State* L)
{
    lua_pushglobaltable(L);
    for (const KeyCode& key : kKeyCodes) {
        // Raw, so that a metatable the chunk gave its globals cannot intercept the constants.
        lua_pushstring(L, key.name);
        lua_pushinteger(L, key.code);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace app

namespace app {
namespace {

// The order in which the functions become globals.
constexpr const char* kFunctionOrder[] = {
    "setOverlayEnabled",
    "graphicsWidth",
    "graphicsHeight",
    "translate",
    "scale",
    "rotate",
    "pushMatrix",
    "popMatrix",
    "setAlpha",
    "setColor",
    "setFont",
    "setLineWidth",
    "lineWidth",
    "getString",
    "drawString",
    "drawImage",
    "drawRect",
    "drawFilledRect",
    "drawCircle",
    "drawLine",
    "textSize",
    "windowPointFromDataPoint",
    "dataPointFromWindowPoint",
    "EnabledRelativeCoordinates",
    "DisableRelativeCoordinates",
    "mousePosition",
    "mouseDown",
    "deviceName",
    "deviceSerial",
    "deviceVideoformat",
    "deviceVideoformatSize",
    "liveViewZoomFactor",
    "liveViewAngle",
    "liveViewVFlip",
    "liveViewHFlip",
    "addIntParameter",
    "addColorParameter",
    "addFloatParameter",
    "addListParamater",
    "addBoolParameter",
    "getIntParameter",
    "getFloatParameter",
    "getListParameter",
    "getBoolParameter",
    "getColorParameter",
    "getHistogramChannelRed",
    "getHistogramChannelGreen",
    "getHistogramChannelBlue",
    "getHistogramChannelGray",
    "keyDown",
};
static_assert(sizeof(kFunctionOrder) / sizeof(kFunctionOrder[0]) == 50);

lua_CFunction findFunction(std::string_view name)
{
    for (auto group : {drawingFunctions(), parameterFunctions(), applicationFunctions()}) {
        for (const luaL_Reg& entry : group) {
            if (name == entry.name) {
                return entry.func;
            }
        }
    }
    return nullptr;
}

} // namespace

void registerScriptFunctions(lua_State* L)
{
    lua_pushglobaltable(L);
    for (const char* name : kFunctionOrder) {
        lua_pushstring(L, name);
        lua_pushcfunction(L, findFunction(name));
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace app
