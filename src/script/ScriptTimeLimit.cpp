#include "script/ScriptTimeLimit.h"

#include "orvix/Graphics.h"

#include <lua.hpp>

#include <ctime>

namespace app {
namespace {

constexpr int kHookMask = LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT;
constexpr const char* kTimeoutMessage = "lua script timeout.";

// Raised with the position of the innermost running Lua code (a hook may fire for a C function, whose
// position says nothing), as luaL_error would give it outside a hook.
[[noreturn]] void raiseTimeout(lua_State* L)
{
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        if (lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: %s", ar.short_src, ar.currentline, kTimeoutMessage);
            lua_error(L);
        }
    }
    lua_pushstring(L, kTimeoutMessage);
    lua_error(L);
    throw; // not reached: lua_error does not return
}

void timeLimitHook(lua_State* L, lua_Debug* ar);

[[noreturn]] void expire(lua_State* L, ScriptLimits& limits)
{
    limits.expired = true;
    // From now on every instruction of this thread comes back here; the threads that wait for it are caught by
    // the return hook of their resume or pcall.
    lua_sethook(L, timeLimitHook, kHookMask, 1);
    raiseTimeout(L);
}

bool callbackLimitPassed(ScriptLimits& limits, ScriptLimits::Clock::time_point now)
{
    if (!limits.deadlineArmed) {
        return false;
    }
    const double limitNs = double(limits.callbackLimit.count());
    const double sinceReadingNs = double(std::chrono::nanoseconds(now - limits.lastReading).count());
    if (double(limits.cpuUsedNs) + sinceReadingNs + limits.drawingNs <= limitNs) {
        return false;
    }
    limits.cpuUsedNs = threadCpuNs() - limits.cpuStartNs;
    limits.lastReading = now;
    return double(limits.cpuUsedNs) + limits.drawingNs > limitNs;
}

void timeLimitHook(lua_State* L, lua_Debug* ar)
{
    ScriptLimits& limits = scriptLimits(L);
    const auto now = ScriptLimits::Clock::now();
    if (limits.expired || callbackLimitPassed(limits, now)) {
        expire(L, limits);
    }
    switch (ar->event) {
    case LUA_HOOKCOUNT:
        if (lua_gethookcount(L) != ScriptLimits::kBudgetInstructions) {
            // A coroutine that saw the last callback's limit pass counts in single steps still.
            lua_sethook(L, timeLimitHook, kHookMask, ScriptLimits::kBudgetInstructions);
        }
        if (now - limits.budgetStart > ScriptLimits::kBudget) {
            raiseTimeout(L);
        }
        break;
    case LUA_HOOKCALL:
    case LUA_HOOKTAILCALL:
    case LUA_HOOKRET:
        if (lua_getinfo(L, "S", ar) != 0 && ar->what != nullptr && ar->what[0] != 'C') {
            limits.budgetStart = now;
            lua_sethook(L, timeLimitHook, kHookMask, ScriptLimits::kBudgetInstructions);
        }
        break;
    default:
        break;
    }
}

} // namespace

std::int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void installTimeLimit(lua_State* L)
{
    scriptLimits(L).budgetStart = ScriptLimits::Clock::now();
    lua_sethook(L, timeLimitHook, kHookMask, ScriptLimits::kBudgetInstructions);
}

void armDeadline(lua_State* L, std::chrono::nanoseconds limit)
{
    ScriptLimits& limits = scriptLimits(L);
    const auto now = ScriptLimits::Clock::now();
    limits.budgetStart = now;
    limits.callbackLimit = limit;
    limits.cpuStartNs = threadCpuNs();
    limits.cpuUsedNs = 0;
    limits.lastReading = now;
    limits.drawingNs = 0;
    limits.deadlineArmed = true;
    limits.expired = false;
    lua_sethook(limits.mainThread, timeLimitHook, kHookMask, ScriptLimits::kBudgetInstructions);
}

void disarmDeadline(lua_State* L)
{
    ScriptLimits& limits = scriptLimits(L);
    limits.deadlineArmed = false;
    limits.expired = false;
    lua_sethook(limits.mainThread, timeLimitHook, kHookMask, ScriptLimits::kBudgetInstructions);
}

double drawingCostNs(const orvix::DrawWork& before, const orvix::DrawWork& after)
{
    const double images = double(after.imagePixels - before.imagePixels);
    return double(after.primitives - before.primitives) * ScriptLimits::kDrawNsPerPrimitive +
           (double(after.pixels - before.pixels) - images) * ScriptLimits::kDrawNsPerPixel +
           images * ScriptLimits::kDrawNsPerImagePixel;
}

void chargeDrawing(lua_State* L, const orvix::DrawWork& before, const orvix::DrawWork& after)
{
    ScriptLimits& limits = scriptLimits(L);
    limits.drawingNs += drawingCostNs(before, after);
    if (limits.expired || callbackLimitPassed(limits, ScriptLimits::Clock::now())) {
        expire(L, limits);
    }
}

} // namespace app
