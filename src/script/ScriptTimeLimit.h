#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace orvix {
struct DrawWork;
}

namespace app {

// What one Lua state may spend, shared by all its threads (coroutines): the allocator's count and cap, and the
// two time limits. The first is the budget of one activation: code that runs 33 ms by the wall clock without
// calling or returning from a Lua function is stopped. Calls restart that budget, so a second limit bounds a whole
// callback: never restarted while the callback runs, it counts the processor time of the thread that runs the
// script (time spent waiting, for a lock, a sleep or a busy machine's processor, does not count) plus what the
// drawing the script handed to the graphics costs elsewhere, as the graphics' driver prices it (a GPU, a driver's
// or a library's threads, now or later). Once it has passed, every hook event raises the timeout again, on the
// very next instruction, and nothing more is drawn, so that no pcall, message handler or coroutine inside the
// script absorbs it. A timeout raised by the hook reaches no message handler: one would run with the hook off.
struct ScriptLimits {
    using Clock = std::chrono::steady_clock;

    static constexpr int kBudgetInstructions = 100001;
    static constexpr std::chrono::milliseconds kBudget{33};
    static constexpr std::chrono::nanoseconds kCallbackLimit = std::chrono::milliseconds(100);
    static constexpr std::size_t kMemoryCapBytes = 64u << 20;

    std::size_t memoryUsed = 0;
    std::size_t memoryCap = kMemoryCapBytes;
    Clock::time_point budgetStart{};
    bool deadlineArmed = false;
    bool expired = false;
    std::chrono::nanoseconds callbackLimit = kCallbackLimit;
    // The thread's processor clock when the callback began, and what it had used at the last reading (taken at
    // lastReading by the wall clock); the processor clock is read only when the wall clock says that the limit
    // could have been reached, since a thread's processor time grows no faster than the wall clock.
    std::int64_t cpuStartNs = 0;
    std::int64_t cpuUsedNs = 0;
    Clock::time_point lastReading{};
    double drawingNs = 0;
    // Set while the hook raises a timeout, until the next hook event: the message handler of an xpcall is then
    // passed over.
    bool hookRaising = false;
    lua_State* mainThread = nullptr;
};

// The record of a state made by newSandboxState.
ScriptLimits& scriptLimits(lua_State* L);

// Installs the hook on the state's main thread (coroutines inherit it when they are created).
void installTimeLimit(lua_State* L);
// Starts the callback's limit and a fresh activation budget on the calling thread, which runs the callback;
// disarm when the callback ended.
void armDeadline(lua_State* L, std::chrono::nanoseconds limit = ScriptLimits::kCallbackLimit);
// Ends the callback's limit; answers what the callback spent against it (processor time and drawing).
std::chrono::nanoseconds disarmDeadline(lua_State* L);
// The drawing done between two readings of a graphics' work, as time (its driver's prices).
double drawingCostNs(const orvix::DrawWork& before, const orvix::DrawWork& after);
// Before work of a script function that the hook cannot see (drawing, compiling), on the script's thread: raises
// the timeout as a Lua error when the callback's limit has passed; otherwise answers what the work may still cost
// (infinite without a limit).
double callbackAllowanceNs(lua_State* L);
// The same before a drawing call.
double drawingAllowanceNs(lua_State* L);
// Counts the drawing done since before against the callback's limit, from a script function on the script's
// thread; raises the timeout as a Lua error when the limit has passed or the graphics held drawing back.
void chargeDrawing(lua_State* L, const orvix::DrawWork& before, const orvix::DrawWork& after, bool heldBack);
// Whether the error being raised is a timeout, or the callback's limit has passed: an xpcall's message handler is
// then passed over, the error going on as it is.
bool timeoutRaised(lua_State* L);

// The processor time the calling thread has used.
std::int64_t threadCpuNs();

} // namespace app
