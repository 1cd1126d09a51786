// The application functions: the device, its live view, the pointer, the keys, the histogram and translated
// texts, all through the application interface of the script's manager. They work in every callback.
#include "script/IAppInterface.h"
#include "script/ScriptFunctions.h"
#include "script/detail/LuaCall.h"

#include "helper/Localization.h"
#include "helper/TextUtil.h"

#include <algorithm>

namespace app {
namespace {

using namespace script_detail;

// The interface, or null before the owner of the manager set one: the functions then give empty answers.
LuaContext::IAppInterface* application(lua_State* L)
{
    return stateOf(L).appInterface;
}

void pushText(lua_State* L, const std::wstring& wide)
{
    const std::string utf8 = helper::toUtf8(wide);
    lua_pushlstring(L, utf8.data(), utf8.size());
}

int deviceName(lua_State* L)
{
    auto* app = application(L);
    pushText(L, app ? app->deviceName() : std::wstring());
    return 1;
}

int deviceSerial(lua_State* L)
{
    auto* app = application(L);
    pushText(L, app ? app->deviceSerial() : std::wstring());
    return 1;
}

int deviceVideoformat(lua_State* L)
{
    auto* app = application(L);
    pushText(L, app ? app->deviceVideoformat() : std::wstring());
    return 1;
}

int deviceVideoformatSize(lua_State* L)
{
    auto* app = application(L);
    const orvix::Vec2<int> size = app ? app->deviceVideoformatSize() : orvix::Vec2<int>{0, 0};
    lua_pushnumber(L, size.x);
    lua_pushnumber(L, size.y);
    return 2;
}

int liveViewZoomFactor(lua_State* L)
{
    auto* app = application(L);
    lua_pushnumber(L, app ? app->liveViewZoomFactor() : 1.0f);
    return 1;
}

int liveViewAngle(lua_State* L)
{
    auto* app = application(L);
    lua_pushnumber(L, app ? app->liveViewAngle() : 0);
    return 1;
}

int liveViewVFlip(lua_State* L)
{
    auto* app = application(L);
    lua_pushboolean(L, app && app->liveViewVFlip());
    return 1;
}

int liveViewHFlip(lua_State* L)
{
    auto* app = application(L);
    lua_pushboolean(L, app && app->liveViewHFlip());
    return 1;
}

int mousePosition(lua_State* L)
{
    const ScriptState& state = stateOf(L);
    auto* app = state.appInterface;
    const orvix::Vec2<int> window = app ? app->mousePosition() : orvix::Vec2<int>{0, 0};
    orvix::Vec2<float> p{float(window.x), float(window.y)};
    // Outside a render the position maps as for the live view.
    const bool liveView = state.phase != ScriptState::Rendering || state.liveViewTarget;
    if (app && state.relativeCoordinates && liveView) {
        p = app->dataPointFromWindowPoint(p);
        const orvix::Vec2<int> size = app->turnedVideoformatSize();
        p.x = std::min(std::max(p.x, 0.0f), float(size.x - 1));
        p.y = std::min(std::max(p.y, 0.0f), float(size.y - 1));
    }
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 2;
}

// A boolean, so that `if mouseDown(1) then` means what it says; buttons as the interface numbers them.
int mouseDown(lua_State* L)
{
    auto* app = application(L);
    const lua_Integer button = integer(L, 1);
    lua_pushboolean(L, app && button >= 1 && button <= 3 && app->mouseButtonState(int(button)));
    return 1;
}

int keyDown(lua_State* L)
{
    auto* app = application(L);
    const auto code = static_cast<std::uint32_t>(integer(L, 1));
    lua_pushboolean(L, app && app->keyDown(code));
    return 1;
}

int pushChannel(lua_State* L, const std::vector<float>& bins)
{
    if (bins.empty()) {
        return 0;
    }
    lua_createtable(L, int(std::min<std::size_t>(bins.size(), 1u << 16)), 0);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        lua_pushnumber(L, bins[i]);
        lua_rawseti(L, -2, lua_Integer(i) + 1);
    }
    return 1;
}

int getHistogramChannelRed(lua_State* L)
{
    auto* app = application(L);
    return app ? pushChannel(L, app->histogramRed()) : 0;
}

int getHistogramChannelGreen(lua_State* L)
{
    auto* app = application(L);
    return app ? pushChannel(L, app->histogramGreen()) : 0;
}

int getHistogramChannelBlue(lua_State* L)
{
    auto* app = application(L);
    return app ? pushChannel(L, app->histogramBlue()) : 0;
}

int getHistogramChannelGray(lua_State* L)
{
    auto* app = application(L);
    return app ? pushChannel(L, app->histogramGray()) : 0;
}

int getString(lua_State* L)
{
    std::string key;
    if (!text(L, 1, key)) {
        throw ScriptError(std::string("bad argument #1 to 'getString' (string expected, got ") + luaL_typename(L, 1) +
                          ")");
    }
    pushText(L, Localization::getString(key));
    return 1;
}

const luaL_Reg kApplicationFunctions[] = {
    {"getString", guarded<getString>},
    {"mousePosition", guarded<mousePosition>},
    {"mouseDown", guarded<mouseDown>},
    {"deviceName", guarded<deviceName>},
    {"deviceSerial", guarded<deviceSerial>},
    {"deviceVideoformat", guarded<deviceVideoformat>},
    {"deviceVideoformatSize", guarded<deviceVideoformatSize>},
    {"liveViewZoomFactor", guarded<liveViewZoomFactor>},
    {"liveViewAngle", guarded<liveViewAngle>},
    {"liveViewVFlip", guarded<liveViewVFlip>},
    {"liveViewHFlip", guarded<liveViewHFlip>},
    {"getHistogramChannelRed", guarded<getHistogramChannelRed>},
    {"getHistogramChannelGreen", guarded<getHistogramChannelGreen>},
    {"getHistogramChannelBlue", guarded<getHistogramChannelBlue>},
    {"getHistogramChannelGray", guarded<getHistogramChannelGray>},
    {"keyDown", guarded<keyDown>},
};

} // namespace

std::span<const luaL_Reg> applicationFunctions()
{
    return kApplicationFunctions;
}

} // namespace app
