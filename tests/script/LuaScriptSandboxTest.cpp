// Hostile scripts: each is stopped with a clear error, within its callback, and the program goes on.
#include "ScriptFixture.h"

#include "helper/TextUtil.h"
#include "script/ScriptSandbox.h"
#include "script/ScriptTimeLimit.h"

#include <gmock/gmock.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using testing::HasSubstr;

namespace scripttest {
namespace {

struct Hostile {
    const char* what;
    const char* onRender;
    const char* error;
};

// Each body is the whole of onRender.
const Hostile kHostileScripts[] = {
    {"endless loop", "while true do end", "lua script timeout."},
    {"endless loop inside pcall", "while true do pcall(function() while true do end end) end", "lua script timeout."},
    {"pcall of error in a loop", "while true do pcall(error, 'x') end", "lua script timeout."},
    {"loop calling a Lua function", "local function f() end while true do f() end", "lua script timeout."},
    {"recursion", "local function f() return 1 + f() end f()", "stack overflow|lua script timeout."},
    {"tail call loop", "local function f() return f() end f()", "lua script timeout."},
    {"coroutine loop",
     "while true do local co = coroutine.create(function() while true do end end) coroutine.resume(co) end",
     "lua script timeout."},
    {"wrapped coroutine loop inside pcall",
     "local co = coroutine.wrap(function() while true do pcall(coroutine.yield) end end) while true do pcall(co) "
     "end",
     "lua script timeout."},
    // The hook raises a timeout with the hook off: a message handler run then would loop unbounded.
    {"message handler of a timeout looping",
     "while true do xpcall(function() while true do end end, function(m) while true do end end) end",
     "lua script timeout."},
    {"message handler of an error looping", "while true do xpcall(error, function(m) while true do end end) end",
     "lua script timeout."},
    {"message handler raising", "while true do xpcall(error, function(m) error(m) end) end", "lua script timeout."},
    {"huge string.rep", "local s = string.rep('x', 2^40)", "resulting string too large"},
    {"huge string.rep with separator", "local s = ('x'):rep(1e8, 'yy')", "resulting string too large"},
    {"memory bomb", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 4096) .. i end",
     "not enough memory|lua script timeout."},
    {"io", "io.open('/etc/passwd')", "global 'io'"},
    {"os.execute", "os.execute('true')", "field 'execute'"},
    {"os.exit", "os.exit(1)", "field 'exit'"},
    {"os.remove", "os.remove('x')", "field 'remove'"},
    {"debug", "debug.sethook()", "global 'debug'"},
    {"require", "require('os')", "global 'require'"},
    {"package", "package.loadlib('libc.so.6', 'system')", "global 'package'"},
    {"dofile", "dofile('/etc/passwd')", "global 'dofile'"},
    {"loadfile", "loadfile('/etc/passwd')", "global 'loadfile'"},
    {"string.dump", "string.dump(print)", "field 'dump'"},
    {"load of a binary chunk", "assert(load('\\27Lua\\84\\0'))", "attempt to load a binary chunk"},
    {"load of a binary chunk asking for it", "assert(load('\\27Lua\\84\\0', 'x', 'b'))",
     "attempt to load a binary chunk"},
    {"finalizer", "setmetatable({}, {__gc = function() while true do end end})", "finalizers"},
    {"backtracking pattern", "string.find(string.rep('a', 5000), '.-.-.-.-.-b')", "pattern too complex"},
    {"backtracking gsub", "string.gsub(string.rep('a', 5000), 'a-a-a-b', '')", "pattern too complex"},
    {"long plain search", "string.find(string.rep('a', 2e6), string.rep('a', 2e3) .. 'b', 1, true)",
     "pattern too complex|lua script timeout."},
    {"table.move without end", "table.move({}, 1, 1e15, 1)", "too many elements to move"},
    {"drawCircle with NaN radius", "drawCircle(0, 0, 0/0, 10)", "not a finite number"},
    {"drawCircle with infinite radius", "drawCircle(0, 0, 1/0, 10)", "not a finite number"},
    {"drawLine with a number beyond float", "drawLine(0, 0, 1e39, 0)", "not a finite number"},
    {"scale beyond float", "scale(1e30, 1e30) scale(1e30, 1e30) rotate(30) drawLine(0, 0, 1, 1)",
     "scale: the resulting transform is not finite"},
    {"translate beyond float", "scale(1e30, 1e30) translate(1e30, 0) drawLine(0, 0, 1, 1)",
     "translate: the resulting transform is not finite"},
    {"drawLine beyond any target", "drawLine(0, 0, 1e30, 0)", "drawLine: the drawing reaches beyond any target"},
    {"drawFilledRect beyond any target", "drawFilledRect(-1e30, -1e30, 2e30, 2e30)",
     "drawFilledRect: the drawing reaches beyond any target"},
    {"drawRect beyond any target", "drawRect(0, 0, 1e30, 10)", "drawRect: the drawing reaches beyond any target"},
    {"drawCircle beyond any target", "drawCircle(0, 0, 1e30, 1e30)",
     "drawCircle: the drawing reaches beyond any target"},
    {"drawString scaled beyond any target", "setFont('arial', 12) scale(1e20, 1e20) drawString('x', 1, 1)",
     "drawString: the drawing reaches beyond any target"},
    {"drawing without end", "while true do drawLine(0, 0, 1, 1) end", ""},
    {"pushMatrix without end", "while true do pushMatrix() end", "too many saved transforms"},
    {"popMatrix past the script's own", "pushMatrix() popMatrix() popMatrix()", "popMatrix: no transform was saved"},
    {"textSize before any font", "local w, h = textSize('abc')", "textSize: no font"},
    {"text too long", "setFont('arial', 12) drawString(string.rep('x', 5000), 0, 0)", "text longer"},
};

class HostileScriptTest : public ScriptFixture, public testing::WithParamInterface<Hostile> {};

TEST_P(HostileScriptTest, IsStoppedWithItsErrorAndTheNextScriptRuns)
{
    const Hostile& hostile = GetParam();
    auto script = renderScript(hostile.onRender, "hostile.lua");
    ASSERT_TRUE(script->loaded()) << script->loadError();

    render(*script);

    if (std::string(hostile.error).empty()) {
        // Stopped by whichever bound it meets first.
        EXPECT_NE(script->lastError(), "") << hostile.what;
    } else {
        // Alternatives: which bound a script meets first can depend on the machine's speed.
        const std::string& error = script->lastError();
        bool matched = false;
        for (const std::string& alternative : helper::split(hostile.error, '|')) {
            matched = matched || error.find(alternative) != std::string::npos;
        }
        EXPECT_TRUE(matched) << hostile.what << ": " << error;
        EXPECT_THAT(script->lastError(), HasSubstr("[string \"hostile.lua\"]")) << hostile.what;
    }
    EXPECT_EQ(state.phase, app::ScriptState::Idle);
    EXPECT_EQ(state.graphics, nullptr);

    // The same state still runs other code, and another script draws as usual.
    auto good = renderScript("drawLine(1, 2, 3, 4)", "good.lua");
    render(*good);
    EXPECT_EQ(good->lastError(), "");
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileScriptTest, testing::ValuesIn(kHostileScripts),
                         [](const testing::TestParamInfo<Hostile>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

using SandboxTest = ScriptFixture;

TEST_F(SandboxTest, PrecompiledScriptFileIsRefusedWithAClearError)
{
    writeScript("binary.lua", std::string("\x1bLua\x54\x00\x19\x93\r\n\x1a\n", 12) + "garbage");
    app::LuaScript script("binary.lua");
    EXPECT_FALSE(script.loaded());
    EXPECT_THAT(script.loadError(), HasSubstr("LUA: Syntax error during pre-compilation.\n"));
    EXPECT_THAT(script.loadError(), HasSubstr("precompiled Lua chunks are not accepted"));
}

TEST_F(SandboxTest, OnlyTheSafeLibrariesAndOsFunctionsAreThere)
{
    auto script = renderScript(R"lua(
        local names = {}
        for name in pairs(os) do names[#names + 1] = name end
        table.sort(names)
        result = table.concat(names, ",")
        assert(io == nil and debug == nil and package == nil and require == nil)
        assert(string.format and table.concat and math.sqrt and utf8.char and coroutine.create)
        assert(type(os.clock()) == "number" and os.date("%Y") and os.time() and os.difftime(2, 1) == 1)
        assert(load("return 1 + 1")() == 2)
        assert(string.rep("", 1e18) == "")
        assert(("abc"):find("b") == 2 and ("key=value"):match("(%w+)=(%w+)") == "key")
        assert(string.gsub("hello world", "o", "0") == "hell0 w0rld")
        drawLine(0, 0, 1, 1)
    )lua");
    render(*script);
    EXPECT_EQ(script->lastError(), "");
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
}

TEST(PatternCost, BacktrackingAndPlainSearchesAreBoundedBySubjectLength)
{
    struct Case {
        std::size_t subject;
        std::string pattern;
        bool plain;
        bool acceptable;
    };
    const Case cases[] = {
        {5000, ".-.-.-.-.-b", false, false},
        {10, ".-.-.-.-.-b", false, true},
        {5000, "%s+", false, true},
        {1000000, "%s+", false, false},
        {2000000, std::string(2000, 'a') + "b", true, false},
        {2000000, "abc", true, true},
        {1000000, "^(%w+)=(%w+)", false, false},
        {100, "^(%w+)=(%w+)", false, true},
        {100000, "[%+%-]?%d+", false, false},
        {1000, "[]%]]+", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::patternCostAcceptable(c.subject, c.pattern.data(), c.pattern.size(), c.plain, true),
                  c.acceptable)
            << c.pattern << " on " << c.subject;
    }
}

TEST_F(SandboxTest, HugeCircleIsDrawnWithBoundedSegments)
{
    // Scaled down into the target, so that every segment shows.
    auto script = renderScript("scale(1e-28, 1e-28) drawCircle(0, 0, 1e30, 1e30)");
    render(*script);
    EXPECT_EQ(script->lastError(), "");
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1024u);
}

TEST_F(SandboxTest, AFailingScriptIsLoggedOnceAndTriedAgainEveryFrame)
{
    auto script = renderScript("error('broken')");
    for (int frame = 0; frame < 5; ++frame) {
        render(*script);
        EXPECT_THAT(script->lastError(), HasSubstr("broken"));
    }
    int logged = 0;
    for (const std::string& line : log.texts("error")) {
        logged += line.find("broken") != std::string::npos;
    }
    EXPECT_EQ(logged, 1);
}

TEST_F(SandboxTest, StateOutlivesAScriptThatTimedOutInsideACoroutine)
{
    writeScript("co.lua", R"lua(
        co = coroutine.create(function() while true do end end)
        function onRender() coroutine.resume(co) drawLine(0, 0, 1, 1) end
    )lua");
    app::LuaScript script("co.lua");
    render(script); // the coroutine times out; resume reports it and the callback goes on
    EXPECT_EQ(script.lastError(), "");
    render(script); // a dead coroutine resumes at once
    EXPECT_EQ(script.lastError(), "");
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
}

// What the guard of xpcall must let through: the script's message handler for its own errors, and a coroutine that
// yields inside the protected call.
TEST_F(SandboxTest, AMessageHandlerStillHandlesErrorsAndTheProtectedCallMayYield)
{
    auto script = renderScript(R"lua(
        local ok, message = xpcall(function() error('boom', 0) end, function(m) return 'handled ' .. m end)
        local co = coroutine.wrap(function(a)
            return xpcall(function(b) return b + coroutine.yield(a) end, print, a)
        end)
        local first = co(1)
        local fine, sum = co(2)
        if not ok and message == 'handled boom' and first == 1 and fine and sum == 3 then drawLine(1, 2, 3, 4) end
        xpcall(print, nil)
    )lua");
    render(*script);
    EXPECT_THAT(script->lastError(), HasSubstr("bad argument #2 to 'xpcall' (function expected, got"));
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
}

// Busy threads on the processor the calling thread is moved to, for as long as the object lives.
class SharedProcessor {
public:
    explicit SharedProcessor(int busyThreads)
    {
        pthread_getaffinity_np(pthread_self(), sizeof(saved_), &saved_);
        int cpu = 0;
        while (!CPU_ISSET(cpu, &saved_))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        for (int i = 0; i < busyThreads; ++i) {
            threads_.emplace_back([this, one] {
                pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
                while (!stop_)
                    ;
            });
        }
    }
    ~SharedProcessor()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
        pthread_setaffinity_np(pthread_self(), sizeof(saved_), &saved_);
    }

private:
    cpu_set_t saved_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The limit of a whole callback counts the processor time of the thread that runs the script: a callback that
// waits far past it by the clock (asleep, for a lock, for a processor that busy threads share) goes on, one that
// works is stopped once it has worked that long.
TEST_F(SandboxTest, CallbackLimitCountsTheScriptThreadsProcessorTime)
{
    using namespace std::chrono_literals;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(app::ScriptLimits::kCallbackLimit);
    std::mutex held;
    const std::pair<const char*, std::function<void()>> waits[] = {
        {"asleep", [&] { std::this_thread::sleep_for(limit * 2); }},
        {"blocked on a lock",
         [&] {
             std::promise<void> locked;
             std::thread holder([&] {
                 std::lock_guard lock(held);
                 locked.set_value();
                 std::this_thread::sleep_for(limit * 2);
             });
             locked.get_future().wait();
             {
                 std::lock_guard lock(held);
             }
             holder.join();
         }},
    };
    for (const auto& [what, wait] : waits) {
        app.whileNamingTheDevice = wait;
        auto script = renderScript("deviceName() drawLine(0, 0, 1, 1)", "waits.lua");
        render(*script);
        EXPECT_EQ(script->lastError(), "") << what;
        EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u) << what;
    }
    app.whileNamingTheDevice = nullptr;

    // Work of about a third of the limit, measured here, then done on a processor shared with three busy threads:
    // it takes longer than the limit by the clock. The calls restart the 33 ms budget all the time.
    const auto loop = [&](long calls) {
        return renderScript("local function f() end for i = 1, " + std::to_string(calls) +
                                " do f() end drawLine(0, 0, 1, 1)",
                            "works.lua");
    };
    // Small enough to stay far inside the limit in the slowest build (the sanitizers' run the calls ten times slower).
    const long probe = 20000;
    auto probing = loop(probe);
    const std::int64_t before = app::threadCpuNs();
    render(*probing);
    const double probeNs = double(app::threadCpuNs() - before);
    ASSERT_EQ(probing->lastError(), "");
    auto sharing = loop(std::max(
        1L, long(double(probe) * double(std::chrono::nanoseconds(limit).count()) / 3.0 / std::max(probeNs, 1.0))));
    const auto start = std::chrono::steady_clock::now();
    {
        SharedProcessor busy(3);
        render(*sharing);
    }
    EXPECT_EQ(sharing->lastError(), "")
        << "after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
        << " ms by the clock";
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);

    auto busyScript = renderScript("local function f() end while true do f() end", "busy.lua");
    const std::int64_t busyStart = app::threadCpuNs();
    render(*busyScript);
    const auto busyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(app::threadCpuNs() - busyStart));
    EXPECT_THAT(busyScript->lastError(), HasSubstr("lua script timeout."));
    EXPECT_GE(busyMs, limit - 5ms);
    EXPECT_LT(busyMs, limit * 10);
}

// Compiling is one C call that the hook never sees: what one load compiles is bounded by what is left of the
// callback's limit, checked between the pieces the compiler is handed. Each hostile load ends near the limit
// (unbounded, 0.7 s for the labels and 13 s for the large chunks here) with the timeout; the sound loads beside them
// work as Lua's own, large cheap chunks (megabytes of comments, a table of data) among them.
TEST_F(SandboxTest, LoadCompilesWithinTheCallbacksLimit)
{
    struct Case {
        const char* what;
        const char* onRender;
        const char* error;
    };
    const Case hostile[] = {
        {"18 MB chunks", "local s = string.rep('x = 1 ', 3e6) for i = 1, 10 do load(s) end", "lua script timeout."},
        {"18 MB chunks, the load's error caught",
         "local s = string.rep('x = 1 ', 3e6) for i = 1, 10 do pcall(assert, load(s)) end", "lua script timeout."},
        {"an 18 MB piece from a reader",
         "local s = string.rep('x = 1 ', 3e6) assert(load(function() local r = s s = nil return r end))",
         "lua script timeout."},
        // Every label is compared with those before it in its function: 400 KB cost far more than their size.
        {"labels",
         "local t = {} for i = 1, 30000 do t[i] = 'x = 1 ::a' .. i .. ':: ' end assert(load(table.concat(t)))",
         "lua script timeout."},
    };
    const char* const kFactor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    const int factor = kFactor ? std::max(1, std::atoi(kFactor)) : 1;
    for (const Case& c : hostile) {
        auto script = renderScript(c.onRender, "load.lua");
        render(*script);
        // A sanitizer's build may spend the limit before the load.
        EXPECT_THAT(script->lastError(), HasSubstr(factor == 1 ? c.error : "[string")) << c.what;
        EXPECT_LT(script->lastCost(), app::ScriptLimits::kCallbackLimit * 3 * factor) << c.what;
    }

    auto sound = renderScript(R"lua(
        assert(load("return 1 + 1")() == 2)
        assert(load("return x", "c", "t", {x = 5})() == 5)
        assert(not pcall(load("return x", "c", "t", nil)), "an env of nil is kept")
        local f, e = load("x = = 1", "=named")
        assert(f == nil and e:find("named:1:", 1, true), e)
        f, e = load("x = = 1")
        assert(f == nil and e:find('[string "x = = 1"]:1:', 1, true), e)
        local parts, i = {"return ", "4", "2"}, 0
        assert(load(function() i = i + 1 return parts[i] end)() == 42)
        f, e = load(function() return {} end)
        assert(f == nil and e:find("reader function must return a string"), e)
        -- Data of 20 KB, a long string across the pieces the compiler is handed.
        local t = {} for n = 1, 4000 do t[n] = n .. "," end
        local data = assert(load("return {" .. table.concat(t) .. "}, [[" .. string.rep("y", 5000) .. "]]"))
        local values, text = data()
        assert(#values == 4000 and values[4000] == 4000 and #text == 5000)
        -- Larger than what a whole limit would buy at the price of ordinary text, and cheap to compile.
        local comments = string.rep("-- a comment line of some length, as a long header or notes would have\n", 6e4)
        assert(load(comments .. "return 7")() == 7, "4 MB of comments")
        values = assert(load("return {" .. string.rep("1234,", 2.4e5) .. "}"))()
        assert(#values == 2.4e5 and values[2.4e5] == 1234, "a table of data of 1.2 MB")
        drawLine(0, 0, 1, 1)
    )lua",
                              "sound.lua");
    driver->calls.clear();
    sound->onRender(state, *graphics, app::ScriptLimits::kCallbackLimit * factor);
    EXPECT_EQ(sound->lastError(), "");
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
}

} // namespace
} // namespace scripttest
