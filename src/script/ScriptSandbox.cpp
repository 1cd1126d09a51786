#include "script/ScriptSandbox.h"

#include "script/ScriptTimeLimit.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace app {
namespace {

// Bounds of the library functions that loop inside C without calling anything the hook could see.
constexpr double kMaxPatternSteps = double(1u << 28);
constexpr lua_Integer kMaxMoveElements = lua_Integer(1) << 22;
constexpr lua_Unsigned kMaxSortElements = lua_Unsigned(1) << 20;

void* cappedAllocator(void* ud, void* ptr, std::size_t osize, std::size_t nsize)
{
    auto* limits = static_cast<ScriptLimits*>(ud);
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        limits->memoryUsed -= old;
        return nullptr;
    }
    if (nsize > old && limits->memoryUsed - old + nsize > limits->memoryCap) {
        return nullptr; // Lua collects and retries, then raises its memory error
    }
    void* block = std::realloc(ptr, nsize);
    if (block != nullptr) {
        limits->memoryUsed = limits->memoryUsed - old + nsize;
    }
    return block;
}

// Calls the original function kept as upvalue 1 with the arguments on the stack.
int callOriginal(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int returnAll(lua_State* L, int, lua_KContext)
{
    return lua_gettop(L);
}

// The message handler of an xpcall over the script's own (upvalue 1). A timeout goes on as it came: the hook
// raises it with the hook off, and a handler run then would run unbounded, and one run after the limit passed
// could only be stopped again.
int handlerUnlessTimeout(lua_State* L)
{
    if (timeoutRaised(L)) {
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// xpcall with the script's message handler behind handlerUnlessTimeout; the function it calls may still yield.
int timeoutSafeXpcall(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, handlerUnlessTimeout, 1);
    lua_replace(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, returnAll);
    return lua_gettop(L);
}

constexpr std::size_t kCompilePieceBytes = 2048;

// The text of one load, handed to the compiler a piece at a time: compiling is one C call that the hook never
// sees, and what a byte costs varies a hundredfold (a comment's bytes are skipped, every label is compared with all
// the others of its function), so no size tells beforehand what a chunk will cost: the callback's limit is checked
// before every piece instead, which stops any text within a piece of the limit and lets a large cheap one through.
struct ChunkPieces {
    // The script's reader function at this stack index, or 0 for the text below.
    int reader = 0;
    // The part of the text, or of the reader's last string, not yet handed on.
    const char* rest = nullptr;
    std::size_t restSize = 0;
};

constexpr int kReaderSlot = 5; // after load's four arguments: keeps the reader's last string alive

const char* nextChunkPiece(lua_State* L, void* data, std::size_t* size)
{
    auto* chunk = static_cast<ChunkPieces*>(data);
    if (chunk->restSize == 0 && chunk->reader != 0) {
        luaL_checkstack(L, 2, "too many nested functions");
        lua_pushvalue(L, chunk->reader);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            *size = 0;
            return nullptr;
        }
        if (!lua_isstring(L, -1)) {
            luaL_error(L, "reader function must return a string");
        }
        lua_replace(L, kReaderSlot);
        chunk->rest = lua_tolstring(L, kReaderSlot, &chunk->restSize);
    }
    const std::size_t piece = std::min(chunk->restSize, kCompilePieceBytes);
    if (piece == 0) {
        *size = 0;
        return nullptr;
    }
    callbackAllowanceNs(L); // raises the timeout once the limit has passed
    const char* text = chunk->rest;
    chunk->rest += piece;
    chunk->restSize -= piece;
    *size = piece;
    return text;
}

// Compiles the chunk, pushing the function or the error message.
int compileInPieces(lua_State* L, ChunkPieces& chunk, const char* chunkName)
{
    return lua_load(L, nextChunkPiece, &chunk, chunkName, "t");
}

// load(chunk [, chunkname [, mode [, env]]]) as Lua's own, text only, with the chunk compiled in bounded pieces.
int boundedTextLoad(lua_State* L)
{
    const bool hasEnv = !lua_isnone(L, 4);
    std::size_t size = 0;
    const char* text = lua_tolstring(L, 1, &size);
    ChunkPieces chunk;
    const char* chunkName = nullptr;
    if (text != nullptr) {
        chunkName = luaL_optstring(L, 2, text);
        chunk.rest = text;
        chunk.restSize = size;
    } else {
        chunkName = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        chunk.reader = 1;
    }
    lua_settop(L, kReaderSlot);
    if (compileInPieces(L, chunk, chunkName) != LUA_OK) {
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (hasEnv) {
        lua_pushvalue(L, 4);
        if (lua_setupvalue(L, -2, 1) == nullptr) {
            lua_pop(L, 1);
        }
    }
    return 1;
}

int finalizerFreeSetmetatable(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) {
            return luaL_error(L, "finalizers (__gc) are not available to scripts");
        }
        lua_pop(L, 1);
    }
    return callOriginal(L);
}

// The length of argument i when it is a string or a number (converted in place as the original would).
bool textArgument(lua_State* L, int i, std::size_t& length, const char*& text)
{
    const int type = lua_type(L, i);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return false;
    }
    text = lua_tolstring(L, i, &length);
    return text != nullptr;
}

template <bool AnchorCounts, int PlainArgument> int boundedPattern(lua_State* L)
{
    std::size_t subjectLength = 0;
    std::size_t patternLength = 0;
    const char* subject = nullptr;
    const char* pattern = nullptr;
    if (textArgument(L, 1, subjectLength, subject) && textArgument(L, 2, patternLength, pattern)) {
        const bool plain = PlainArgument > 0 && lua_toboolean(L, PlainArgument);
        if (!patternCostAcceptable(subjectLength, pattern, patternLength, plain, AnchorCounts)) {
            return luaL_error(L, "pattern too complex for a subject of %d bytes", int(subjectLength));
        }
    }
    return callOriginal(L);
}

int boundedRep(lua_State* L)
{
    std::size_t length = 0;
    std::size_t separatorLength = 0;
    const char* text = nullptr;
    const char* separator = nullptr;
    int isInteger = 0;
    const lua_Integer count = lua_tointegerx(L, 2, &isInteger);
    if (textArgument(L, 1, length, text) && isInteger && count > 0) {
        if (!lua_isnoneornil(L, 3) && !textArgument(L, 3, separatorLength, separator)) {
            return callOriginal(L); // the original reports the bad separator
        }
        const double total = double(length) * double(count) + double(separatorLength) * double(count - 1);
        if (total == 0) {
            lua_settop(L, 0);
            lua_pushliteral(L, ""); // the original would copy nothing count times
            return 1;
        }
        if (total > double(scriptLimits(L).memoryCap)) {
            return luaL_error(L, "resulting string too large");
        }
    }
    return callOriginal(L);
}

int boundedMove(lua_State* L)
{
    int firstOk = 0;
    int lastOk = 0;
    const lua_Integer first = lua_tointegerx(L, 2, &firstOk);
    const lua_Integer last = lua_tointegerx(L, 3, &lastOk);
    if (firstOk && lastOk && last >= first && (last - first >= kMaxMoveElements || last - first < 0)) {
        return luaL_error(L, "too many elements to move");
    }
    return callOriginal(L);
}

int boundedSort(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TTABLE && lua_rawlen(L, 1) > kMaxSortElements) {
        return luaL_error(L, "table too large to sort");
    }
    return callOriginal(L);
}

// Replaces table[name] by a closure of wrapper over the original value.
void wrapField(lua_State* L, int table, const char* name, lua_CFunction wrapper)
{
    lua_getfield(L, table, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

void removeField(lua_State* L, int table, const char* name)
{
    lua_pushnil(L);
    lua_setfield(L, table, name);
}

// Runs unprotected only on a fresh state, so nothing here can meet a script's code; a memory error cannot occur
// below the cap this early.
int openLibraries(lua_State* L)
{
    const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},       {LUA_COLIBNAME, luaopen_coroutine},
                                  {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
                                  {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8}};
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }

    lua_pushglobaltable(L);
    const int globals = lua_gettop(L);
    removeField(L, globals, "dofile");
    removeField(L, globals, "loadfile");
    lua_pushcfunction(L, boundedTextLoad);
    lua_setfield(L, globals, "load");
    wrapField(L, globals, "setmetatable", finalizerFreeSetmetatable);
    wrapField(L, globals, "xpcall", timeoutSafeXpcall);

    lua_getfield(L, globals, LUA_STRLIBNAME);
    const int string = lua_gettop(L);
    removeField(L, string, "dump");
    lua_getfield(L, string, "find");
    lua_pushcclosure(L, boundedPattern<true, 4>, 1);
    lua_setfield(L, string, "find");
    lua_getfield(L, string, "match");
    lua_pushcclosure(L, boundedPattern<true, 0>, 1);
    lua_setfield(L, string, "match");
    lua_getfield(L, string, "gmatch");
    lua_pushcclosure(L, boundedPattern<false, 0>, 1);
    lua_setfield(L, string, "gmatch");
    lua_getfield(L, string, "gsub");
    lua_pushcclosure(L, boundedPattern<true, 0>, 1);
    lua_setfield(L, string, "gsub");
    wrapField(L, string, "rep", boundedRep);
    lua_pop(L, 1);

    lua_getfield(L, globals, LUA_TABLIBNAME);
    const int table = lua_gettop(L);
    wrapField(L, table, "move", boundedMove);
    wrapField(L, table, "sort", boundedSort);
    lua_pop(L, 1);

    // Only the clock and calendar functions of os: the rest reaches files, processes and the environment.
    luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
    const int fullOs = lua_gettop(L);
    lua_createtable(L, 0, 4);
    for (const char* name : {"clock", "time", "date", "difftime"}) {
        lua_getfield(L, fullOs, name);
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, globals, LUA_OSLIBNAME);
    lua_pop(L, 1);

    // The table of loaded modules would still hand out the full os library.
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    removeField(L, lua_gettop(L), LUA_OSLIBNAME);
    lua_getfield(L, globals, LUA_OSLIBNAME);
    lua_setfield(L, -2, LUA_OSLIBNAME);
    lua_pop(L, 2);
    return 0;
}

} // namespace

ScriptLimits& scriptLimits(lua_State* L)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<ScriptLimits*>(ud);
}

lua_State* newSandboxState()
{
    auto* limits = new ScriptLimits();
    lua_State* L = lua_newstate(cappedAllocator, limits);
    if (L == nullptr) {
        delete limits;
        return nullptr;
    }
    limits->mainThread = L;
    if (lua_pushcfunction(L, openLibraries), lua_pcall(L, 0, 0, 0) != LUA_OK) {
        lua_close(L);
        delete limits;
        return nullptr;
    }
    installTimeLimit(L);
    return L;
}

void closeSandboxState(lua_State* L)
{
    if (L == nullptr) {
        return;
    }
    ScriptLimits* limits = &scriptLimits(L);
    lua_close(L);
    delete limits;
}

int loadScriptText(lua_State* L, const std::string& text, const char* chunkName)
{
    ChunkPieces chunk;
    chunk.rest = text.data();
    chunk.restSize = text.size();
    return compileInPieces(L, chunk, chunkName);
}

bool isPrecompiledChunk(const std::string& text)
{
    return !text.empty() && text[0] == LUA_SIGNATURE[0];
}

namespace {

// The position after the set that starts at i ('['), read as the matcher reads it: a ']' right after the
// opening (or after '^') belongs to the set.
std::size_t skipSet(const char* p, std::size_t m, std::size_t i)
{
    ++i;
    if (i < m && p[i] == '^') {
        ++i;
    }
    do {
        if (i >= m) {
            break;
        }
        i += (p[i] == '%') ? 2 : 1;
    } while (i < m && p[i] != ']');
    return i + 1;
}

} // namespace

bool patternCostAcceptable(std::size_t n, const char* p, std::size_t m, bool plain, bool anchorCounts)
{
    bool specials = false;
    for (std::size_t i = 0; i < m && !specials; ++i) {
        specials = std::strchr("^$*+?.([%-", p[i]) != nullptr && p[i] != '\0';
    }
    if (plain || !specials) {
        // A plain search compares the pattern at every position of the subject.
        return double(n + 1) * double(m + 1) <= kMaxPatternSteps * 4;
    }
    std::size_t i = 0;
    bool anchored = false;
    if (anchorCounts && m > 0 && p[0] == '^') {
        anchored = true;
        i = 1;
    }
    int repetitions = 0;
    while (i < m) {
        const char c = p[i];
        if (c == '(' || c == ')') {
            ++i;
            continue;
        }
        if (c == '%') {
            if (i + 1 >= m) {
                break; // malformed: the original raises its error
            }
            const char d = p[i + 1];
            if (d == 'b') {
                ++repetitions; // scans ahead for the balancing character
                i += 4;
                continue;
            }
            if (d == 'f') {
                i += 2;
                if (i < m && p[i] == '[') {
                    i = skipSet(p, m, i);
                }
                continue;
            }
            if (d >= '0' && d <= '9') {
                ++repetitions; // a back-reference compares up to the whole capture
                i += 2;
                continue;
            }
            i += 2;
        } else if (c == '[') {
            i = skipSet(p, m, i);
        } else {
            ++i;
        }
        if (i < m && std::strchr("*+-?", p[i]) != nullptr) {
            ++repetitions;
            ++i;
        }
    }
    const double starts = anchored ? 1.0 : double(n + 1);
    const double cost = starts * std::pow(double(n + 1), repetitions) * double(m + 1);
    return cost <= kMaxPatternSteps;
}

} // namespace app
