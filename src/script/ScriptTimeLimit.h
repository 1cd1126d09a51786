#pragma once
#include <chrono>
#include <cstddef>

struct lua_State;

namespace app {

// What one Lua state may spend, shared by all its threads (coroutines): the allocator's count and cap, and the
// two time limits. The first is the budget of one activation: code that runs 33 ms without calling or returning
// from a Lua function is stopped. Calls restart that budget, so a second limit bounds a whole callback by the
// wall clock: it is never restarted while the callback runs, and once it has passed every hook event raises the
// timeout again, on the very next instruction, so that no pcall and no coroutine inside the script absorbs it.
struct ScriptLimits {
    using Clock = std::chrono::steady_clock;

    static constexpr int kBudgetInstructions = 100001;
    static constexpr std::chrono::milliseconds kBudget{33};
    static constexpr std::chrono::milliseconds kCallbackDeadline{100};
    static constexpr std::size_t kMemoryCapBytes = 64u << 20;

    std::size_t memoryUsed = 0;
    std::size_t memoryCap = kMemoryCapBytes;
    Clock::time_point budgetStart{};
    Clock::time_point deadline{};
    bool deadlineArmed = false;
    bool expired = false;
    lua_State* mainThread = nullptr;
};

// The record of a state made by newSandboxState.
ScriptLimits& scriptLimits(lua_State* L);

// Installs the hook on the state's main thread (coroutines inherit it when they are created).
void installTimeLimit(lua_State* L);
// Starts the callback's wall-clock deadline and a fresh activation budget; disarm when the callback ended.
void armDeadline(lua_State* L, std::chrono::milliseconds limit = ScriptLimits::kCallbackDeadline);
void disarmDeadline(lua_State* L);

} // namespace app
