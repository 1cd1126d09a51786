#pragma once
#include <string>

struct lua_State;

namespace app {

// A new Lua state for one script, or null when not even that fits: its own allocator with the memory cap, the
// time-limit hook, and only the libraries that cannot reach outside the script (base without dofile and
// loadfile, coroutine, table, string without dump, math, utf8, and os reduced to clock, time, date and
// difftime). load takes text only; setmetatable refuses finalizers (they would run with the hooks off); the
// string and table functions whose work is not bounded by a call or an allocation get limits of their own.
// Close it with closeSandboxState, which also frees its limits record.
lua_State* newSandboxState();
void closeSandboxState(lua_State* L);

// Compiles a script's text as its load does: in pieces, the callback's limit that the caller has armed checked
// before each, so that compiling ends with the timeout once the limit has passed. Pushes the function or the error
// message; answers lua_load's status.
int loadScriptText(lua_State* L, const std::string& text, const char* chunkName);

// True when the text begins with Lua's precompiled-chunk signature.
bool isPrecompiledChunk(const std::string& text);

// What a pattern operation may cost: false when matching the pattern against a subject of that length could
// run for longer than a frame (backtracking grows with the length raised to the number of repetition items).
bool patternCostAcceptable(std::size_t subjectLength, const char* pattern, std::size_t patternLength, bool plain,
                           bool anchorCounts);

} // namespace app
