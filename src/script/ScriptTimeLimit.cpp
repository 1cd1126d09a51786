/*
 * Stops Lua code that runs too long, through a debug hook and through checks that C functions make
 * around their own work. A callback is bracketed by armDeadline and disarmDeadline; in between,
 * the hook, callbackAllowanceNs and chargeDrawing all test the same ScriptLimits record. A passed
 * callback limit goes through expire, which makes the timeout recur, while an overrun activation
 * budget raises it once. Processor time is read for the calling thread, so arming, checking and
 * disarming belong on the thread that runs the script.
 */
#include "script/ScriptTimeLimit.h"

#include "orvix/Graphics.h"

#include <lua.hpp>

#include <algorithm>
#include <ctime>
#include <limits>

namespace app {
namespace {

// Call and return events restart the activation budget; the count event catches a loop that does
// neither.
constexpr int kHookMask = LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT;
constexpr const char* kTimeoutMessage = "lua script timeout.";

// Raised with the position of the innermost running Lua code (a hook may fire for a C function, whose
// position says nothing), as luaL_error would give it outside a hook.
[[noreturn]] void raiseTimeout(lua_State* L)
{
    // Set before the error leaves, so that timeoutRaised already answers true while the error
    // unwinds.
    scriptLimits(L).hookRaising = true;
    lua_Debug ar;
    // A C function has no current line (-1), so the walk goes outwards to the first level that has
    // one.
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

// Wall time since the last reading stands in for processor time until the sum could pass the
// limit. With a limit of 100 ms, 40 ms used at the last reading and 10 ms of drawing, the
// processor clock is left alone for 50 ms; if it then shows 45 ms used, the sum is 55 ms and the
// script goes on.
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
    // Cleared before the checks, because a timeout raised below sets it again.
    limits.hookRaising = false;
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
        // Looked at only every kBudgetInstructions instructions, so code is stopped at the first
        // count event after the 33 ms, not exactly at them.
        if (now - limits.budgetStart > ScriptLimits::kBudget) {
            raiseTimeout(L);
        }
        break;
    case LUA_HOOKCALL:
    case LUA_HOOKTAILCALL:
    case LUA_HOOKRET:
        // C functions do not restart the budget, so a loop that calls nothing but C functions is
        // still stopped.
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
    limits.hookRaising = false;
    // An expired callback may have left the main thread stepping singly; a coroutine in that state
    // is put right by its own next count event.
    lua_sethook(limits.mainThread, timeLimitHook, kHookMask, ScriptLimits::kBudgetInstructions);
}

std::chrono::nanoseconds disarmDeadline(lua_State* L)
{
    ScriptLimits& limits = scriptLimits(L);
    // Reads the processor clock afresh, as cpuUsedNs may date from well before the callback's end.
    const double spent = double(threadCpuNs() - limits.cpuStartNs) + limits.drawingNs;
    limits.deadlineArmed = false;
    limits.expired = false;
    limits.hookRaising = false;
    lua_sethook(limits.mainThread, timeLimitHook, kHookMask, ScriptLimits::kBudgetInstructions);
    return std::chrono::nanoseconds(std::int64_t(spent));
}

double drawingCostNs(const orvix::DrawWork& before, const orvix::DrawWork& after)
{
    return after.costNs - before.costNs;
}

double drawingAllowanceNs(lua_State* L)
{
    return callbackAllowanceNs(L);
}

double callbackAllowanceNs(lua_State* L)
{
    ScriptLimits& limits = scriptLimits(L);
    if (!limits.deadlineArmed) {
        return std::numeric_limits<double>::infinity();
    }
    const auto now = ScriptLimits::Clock::now();
    if (limits.expired || callbackLimitPassed(limits, now)) {
        expire(L, limits);
    }
    // An old reading is taken again: the wall clock since then would count a busy machine's waiting as spent.
    if (now - limits.lastReading > std::chrono::milliseconds(1)) {
        limits.cpuUsedNs = threadCpuNs() - limits.cpuStartNs;
        limits.lastReading = now;
    }
    // With a limit of 100 ms, 30 ms used, 0.5 ms since that reading and 20 ms of drawing, 49.5 ms
    // are left.
    const double spent = double(limits.cpuUsedNs) + double(std::chrono::nanoseconds(now - limits.lastReading).count()) +
                         limits.drawingNs;
    return std::max(0.0, double(limits.callbackLimit.count()) - spent);
}

void chargeDrawing(lua_State* L, const orvix::DrawWork& before, const orvix::DrawWork& after, bool heldBack)
{
    ScriptLimits& limits = scriptLimits(L);
    limits.drawingNs += drawingCostNs(before, after);
    // The cost is added first, so the drawing that crosses the limit raises the timeout itself.
    // Drawing held back expires the callback even if time seems left.
    if (heldBack || limits.expired || callbackLimitPassed(limits, ScriptLimits::Clock::now())) {
        expire(L, limits);
    }
}

bool timeoutRaised(lua_State* L)
{
    const ScriptLimits& limits = scriptLimits(L);
    // expired covers the callback's limit, hookRaising also a timeout of the activation budget
    // alone.
    return limits.expired || limits.hookRaising;
}

} // namespace app
