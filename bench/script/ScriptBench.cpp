// One frame of each shipped script on a graphics that only records, one of a script that compiles a large chunk
// each frame, and, with --fuzz SECONDS [SEED], a fuzzer that feeds mutated scripts to the script object and
// mutated texts to the overlay files; it ends with a count of the cases run, or dies on the first crash.
#include "RecordingDriver.h"
#include "support/NullPluginContext.h"

#include "plugins/overlay/PluginOverlay.h"
#include "script/LuaScript.h"
#include "script/ScriptFolderWatcher.h"
#include "script/ScriptManager.h"
#include "script/ScriptState.h"
#include "script/ScriptTimeLimit.h"

#include "helper/FileUtil.h"
#include "orvix/Graphics.h"
#include "orvix/Services.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// A user folder of the run's own, so that nothing reaches the real one.
fs::path makeHome()
{
    // The process id in the name keeps two runs at the same time from sharing a folder.
    const fs::path home = fs::temp_directory_path() / ("vantrel-script-bench-" + std::to_string(::getpid()));
    // Creates the home folder and the .config below it in one call, so both exist before the
    // environment points to them. Both callers use makeHome for this change of environment and
    // ignore the path it returns.
    fs::create_directories(home / ".config");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    return home;
}

// The member order matters: graphics is built from driver and context, so they must be declared
// before it.
struct Target {
    std::shared_ptr<orvixtest::RecordingDriver> driver = std::make_shared<orvixtest::RecordingDriver>();
    std::shared_ptr<orvixtest::FixedContext> context = std::make_shared<orvixtest::FixedContext>(1280, 720);
    orvix::Graphics graphics{driver, context};
};

// The library may call this several times with growing iteration counts, and each call builds its
// own target, state and script.
void BM_ShippedScriptFrame(benchmark::State& bench, const char* file)
{
    orvix::set_base_directory(fs::path(VANTREL_DATA_DIR).wstring());
    Target target;
    app::ScriptState state;
    app::LuaScript script(fs::path(VANTREL_DATA_DIR) / file);
    script.onInitialize(state);
    // The work counters only add up, so the cost of the loop is the difference from this reading.
    const orvix::DrawWork before = target.graphics.work();
    for (auto _ : bench) {
        script.onRender(state, target.graphics);
        // The recorder would otherwise keep the calls of every iteration, and its list would grow
        // with the length of the run.
        target.driver->calls.clear();
    }
    // What one frame's drawing counts against the script's time limit, in milliseconds.
    const double frames = double(std::max<benchmark::IterationCount>(bench.iterations(), 1));
    // Nanoseconds for all frames become milliseconds for one: 2e9 ns over 1000 frames is 2e9 *
    // 1e-6 / 1000 = 2 ms. The frame count is held to at least 1, so the division is defined.
    bench.counters["drawing_ms"] = app::drawingCostNs(before, target.graphics.work()) * 1e-6 / frames;
    // An error still set after the last frame fails the benchmark, so a broken script does not
    // pass for a fast one.
    if (!script.lastError().empty()) {
        bench.SkipWithError(script.lastError().c_str());
    }
}
BENCHMARK_CAPTURE(BM_ShippedScriptFrame, crosshair, "crosshair.lua");
BENCHMARK_CAPTURE(BM_ShippedScriptFrame, grid, "grid.lua");
BENCHMARK_CAPTURE(BM_ShippedScriptFrame, clock, "clock.lua");
BENCHMARK_CAPTURE(BM_ShippedScriptFrame, histogram, "histogram.lua");

// One frame of a script that compiles a chunk in each: what load's bound leaves of the frame, with the chunk's size
// and what one frame's load cost (the callback's processor time, against its limit). The chunks: ordinary text of
// 18 MB and 400 KB of labels (each compared with those before it), both stopped by the limit, and data of 110 KB and
// 1.2 MB and 4 MB of comments, compiled whole.
void BM_LoadFrame(benchmark::State& bench, const char* makeChunk)
{
    Target target;
    app::ScriptState state;
    const fs::path file = app::LuaScript::scriptsFolder() / "load.lua";
    fs::create_directories(file.parent_path());
    // makeChunk stands at the script's top level and builds the global chunk once, at loading;
    // onRender then only compiles it. The stream is a temporary, closed at the end of this
    // statement, so the file is complete before LuaScript opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << makeChunk << "\nfunction onRender() result, message = load(chunk) end\n";
    app::LuaScript script(file);
    double costMs = 0;
    for (auto _ : bench) {
        script.onRender(state, target.graphics);
        // lastCost is read after each frame because the counter wants the longest one, not the
        // average that the benchmark reports as its time.
        costMs = std::max(costMs, std::chrono::duration<double, std::milli>(script.lastCost()).count());
    }
    bench.counters["longest_frame_ms"] = costMs;
    // Only a failure to load the script counts as an error here. A frame stopped by the limit is
    // an expected result for some chunks, so lastError is not checked.
    if (!script.loaded()) {
        bench.SkipWithError(script.loadError().c_str());
    }
}
// Six characters repeated 3e6 times make the 18 MB.
BENCHMARK_CAPTURE(BM_LoadFrame, ordinary_18MB, "chunk = string.rep('x = 1 ', 3e6)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFrame, labels_400KB,
                  "local t = {} for i = 1, 30000 do t[i] = 'x = 1 ::a' .. i .. ':: ' end chunk = table.concat(t)")
    ->Unit(benchmark::kMillisecond);
// The numbers 1 to 20000 have 88894 digits, and with 20000 commas that is about 109 KB.
BENCHMARK_CAPTURE(BM_LoadFrame, data_110KB,
                  "local t = {} for i = 1, 20000 do t[i] = i .. ',' end chunk = 'return {' .. table.concat(t) .. '}'")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFrame, data_1200KB, "chunk = 'return {' .. string.rep('1234,', 2.4e5) .. '}'")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFrame, comments_4MB,
                  "chunk = string.rep('-- a comment line of some length, as a long header or notes would have\\n', "
                  "6e4) .. 'return 7'")
    ->Unit(benchmark::kMillisecond);

// Pieces that mutate inserts whole, since random bytes would seldom form a keyword or a call. Many
// leave a bracket or call open, so the text after them becomes its contents.
const char* const kTokens[] = {
    " while true do ",
    " end ",
    " function ",
    " return ",
    "(",
    ")",
    "{",
    "}",
    "[[",
    "]]",
    "..",
    "=",
    ",",
    " local ",
    " pcall(",
    " coroutine.wrap(",
    " coroutine.yield(",
    " string.rep('x', ",
    " 2^40 ",
    " 0/0 ",
    " 1e308 ",
    " -1e308 ",
    " drawCircle(",
    " drawString(",
    " setFont('a', ",
    " pushMatrix() ",
    " popMatrix() ",
    " setmetatable({}, {__gc = ",
    " __index = ",
    " load(",
    " '\\27Lua' ",
    " getIntParameter(",
    " addListParamater(",
    " addIntParameter('a', ",
    " string.find(",
    " string.gsub(",
    " '.-.-.-b' ",
    " table.move({}, 1, ",
    " error(",
    " goto x ",
    " ::x:: ",
    " <close> ",
    " ~= ",
    " // ",
    " >> ",
    " # ",
    " nil ",
    " true ",
    " \"\\u{7FFFFFFF}\" ",
    "\n",
    "\0",
    "\xff",
    " onRender ",
    " onInitialize ",
    " EnabledRelativeCoordinates() ",
    " utf8.char(",
};

// Applies one to eight random edits to its own copy of text. The corpus must not be empty, because
// an index is taken modulo its size.
std::string mutate(std::string text, std::mt19937& random, const std::vector<std::string>& corpus)
{
    std::uniform_int_distribution<int> kind(0, 5);
    const int steps = 1 + int(random() % 8);
    for (int s = 0; s < steps; ++s) {
        // The position may equal the size, so that inserts can also append: a text of 10 bytes
        // gives 0 to 10. The edits that overwrite or erase therefore check it first.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (kind(random)) {
        case 0:
            if (!text.empty() && at < text.size())
                text[at] = char(random());
            break;
        case 1:
            text.insert(at, kTokens[random() % std::size(kTokens)]);
            break;
        case 2:
            if (at < text.size())
                text.erase(at, random() % 16);
            break;
        case 3: {
            const std::string& other = corpus[random() % corpus.size()];
            const std::size_t from = other.empty() ? 0 : random() % other.size();
            // substr cuts the length at the end of the other text, so the piece may be shorter
            // than drawn, or empty.
            text.insert(at, other.substr(from, random() % 200));
            break;
        }
        case 4:
            // Cuts the text off at the position, possibly to nothing; the later steps must
            // therefore cope with an empty text.
            text.resize(at);
            break;
        default:
            text.insert(at, std::string(1, char(random() % 128)));
            break;
        }
    }
    return text;
}

int fuzz(double seconds, unsigned seed)
{
    makeHome();
    spdlog::set_level(spdlog::level::off);
    orvix::set_base_directory(fs::path(VANTREL_DATA_DIR).wstring());
    const fs::path scripts = app::LuaScript::scriptsFolder();
    fs::create_directories(scripts);
    std::vector<std::string> corpus;
    // The order of a directory listing is unspecified, so a seed repeats a run's cases only where
    // the corpus comes in the same order.
    for (const auto& entry : fs::directory_iterator(VANTREL_DATA_DIR)) {
        if (entry.path().extension() == ".lua")
            corpus.push_back(helper::readFile(entry.path().wstring()));
    }
    // The inner loop runs under pcall, so a stop raised as an ordinary Lua error would be caught
    // and the outer loop would go on.
    corpus.push_back("function onRender() while true do pcall(function() while true do end end) end end");
    corpus.push_back("function onInitialize() addIntParameter('N', 0, 9, 1) end function onRender() "
                     "drawCircle(0, 0, getIntParameter('N'), 1e30) end");
    const std::vector<std::string> overlaySeeds = {
        R"({"overlays": {"fuzz": {"enabled": true}, "crosshair": {"enabled": false}}})",
        R"([{"name": "fuzz", "state": {"parameters": {"N": {"type": "INT", "value": 3}}}}])",
    };

    std::mt19937 random(seed);
    Target target;
    app::ScriptFolderWatcher watcher(scripts, VANTREL_DATA_DIR, std::chrono::milliseconds(50));
    NullContext host;
    app::PluginOverlay plugin(&host);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long cases = 0;
    // The clock is read only between cases, so the last one may run past the end, and zero seconds
    // runs none.
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = mutate(corpus[random() % corpus.size()], random, corpus);
        // Written before the script runs, so after a crash the file still holds the text of the
        // case that died.
        std::ofstream(scripts / "fuzz.lua", std::ios::binary | std::ios::trunc) << text;
        {
            app::ScriptState state;
            app::LuaScript script("fuzz.lua");
            if (script.loaded()) {
                script.onInitialize(state);
                script.onRender(state, target.graphics);
                // The second frame runs on the globals and state that the first one left behind.
                script.onRender(state, target.graphics);
                script.onClose(state);
            }
            target.driver->calls.clear();
        }
        // The overlay files of a device, and the plug-in's state text.
        const std::string overlay = mutate(overlaySeeds[random() % overlaySeeds.size()], random, overlaySeeds);
        // Both files get the same text, so each reader also meets the layout meant for the other.
        helper::writeFile(plugin.userDataPath(L"_overlays.json"), overlay);
        helper::writeFile(plugin.userDataPath(L"_overlay_fuzz.json"), overlay);
        {
            // A new manager for each case starts without the overlays of the one before. These
            // calls stand outside the try below, so an exception from them ends the run.
            app::ScriptManager manager(watcher);
            plugin.loadOverlayForDevice(&manager, vyn::DeviceInfo());
            plugin.saveOverlay(&manager, vyn::DeviceInfo());
        }
        try {
            plugin.deserialize(vyn::DeviceInfo(), overlay);
            plugin.serialize(vyn::DeviceInfo());
        } catch (const std::exception&) {
            // the host logs these and goes on
        }
        ++cases;
    }
    std::printf("script fuzz: %ld cases in %.0f s, no crash\n", cases, seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a number of seconds, --fuzz is not taken here and goes on to the benchmark library.
    // The seed defaults to 1.
    if (argc >= 3 && std::string(argv[1]) == "--fuzz") {
        return fuzz(std::atof(argv[2]), argc >= 4 ? unsigned(std::atoi(argv[3])) : 1u);
    }
    // The benchmarks were registered before main but run only below, so they already see the
    // temporary home.
    makeHome();
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
