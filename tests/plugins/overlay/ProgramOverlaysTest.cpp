// The overlays in the running program, as a user meets them: the program started on virtual cameras with scripts
// switched on for them (as an earlier session left them), its main window watched from outside over X11 while the
// cameras stream, then closed as its close button closes it. Whatever the scripts do (ten copies of a busy script
// on each of three views, drawings that try to hold the frame through every way a call can be reached, a chunk
// compiled each frame), the window keeps answering and the program ends soon after the close; an ordinary
// overlay on 20 MP cameras runs whole.
#include "support/Polling.h"
#include "support/TempHome.h"
#include "support/WindowPings.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A sanitizer build runs everything several times slower.
int slowness()
{
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    return factor && std::atoi(factor) > 0 ? std::atoi(factor) : 1;
}

// The goals: the longest gap between answers after start-up (on two loaded cores; 0.5 s on a free machine) and
// the time from the close to the program's end.
constexpr auto kLongestGap = 1000ms;
constexpr auto kExitAfterClose = 2000ms;

// A dimming overlay as users write it, as one script or as two.
const char* const kOrdinary =
    "function onRender() local w, h = graphicsWidth(), graphicsHeight() setColor(0, 0, 0) setAlpha(0.3) "
    "drawFilledRect(0, 0, w, h) setAlpha(0.6) drawFilledRect(0, 0, w, h / 4) drawFilledRect(0, h * 3 / 4, w, h / 4) "
    "drawFilledRect(0, h / 4, w / 4, h / 2) drawFilledRect(w * 3 / 4, h / 4, w / 4, h / 2) "
    "setAlpha(1) setColor(255, 255, 255) setFont('arial', 32) "
    "drawString('Inspection area', w / 4, h / 4 - 80) drawString('Lot 2231 / part 17', w / 4, h / 4 - 40) end";
const char* const kOrdinaryFill =
    "function onRender() setColor(0, 0, 0) setAlpha(0.3) drawFilledRect(0, 0, graphicsWidth(), graphicsHeight()) end";
const char* const kOrdinaryRectsAndText =
    "function onRender() local w, h = graphicsWidth(), graphicsHeight() setColor(0, 0, 0) setAlpha(0.6) "
    "drawFilledRect(0, 0, w, h / 4) drawFilledRect(0, h * 3 / 4, w, h / 4) "
    "drawFilledRect(0, h / 4, w / 4, h / 2) drawFilledRect(w * 3 / 4, h / 4, w / 4, h / 2) "
    "setAlpha(1) setColor(255, 255, 255) setFont('arial', 32) "
    "drawString('Inspection area', w / 4, h / 4 - 80) drawString('Lot 2231 / part 17', w / 4, h / 4 - 40) end";

// Busy 90 ms a frame, calling a Lua function on every turn of its loop (so that only the frame's limit stops it).
const char* const kBusy = "local function tick() end\n"
                          "function onRender() local t = os.clock() while os.clock() - t < 0.09 do tick() end end";

// The ways a drawing call is reached from Lua code other than a plain call, each drawing the live picture at that
// scale 10^5 times a frame (or as often as it may).
std::map<std::string, std::string> hostileRoutes(const std::string& scale)
{
    const std::string draw = "drawImage(0, 0, " + scale + ", " + scale + ", 0)";
    const std::string many = "for i = 1, 1e5 do " + draw + " end";
    return {
        {"plain", "function onRender() " + many + " end"},
        {"gsub", "function onRender() string.gsub(string.rep('a', 1e5), 'a', function() " + draw + " end) end"},
        {"sort", "function onRender() local t = {} for i = 1, 1e4 do t[i] = -i end "
                 "table.sort(t, function(a, b) " +
                     draw + " return a < b end) end"},
        {"index", "local p = setmetatable({}, {__index = function() " + draw +
                      " return 0 end})\n"
                      "function onRender() for i = 1, 1e5 do local _ = p.x end end"},
        {"tostring", "local o = setmetatable({}, {__tostring = function() " + many +
                         " return 'o' end})\n"
                         "function onRender() tostring(o) end"},
        {"concat", "local o = setmetatable({}, {__concat = function() " + many +
                       " return 'o' end})\n"
                       "function onRender() local _ = o .. 'x' end"},
        {"coroutine", "local co = coroutine.wrap(function() while true do " + draw +
                          " coroutine.yield() end end)\n"
                          "function onRender() for i = 1, 1e5 do co() end end"},
        {"load_reader", "function onRender() load(function() " + many + " return nil end) end"},
    };
}

struct Camera {
    std::string name;
    int width, height;
    std::vector<std::string> scripts; // switched on for it
};

struct Outcome {
    bool started = false;
    bool exited = false;
    std::chrono::milliseconds longestGap{};
    std::chrono::milliseconds exitAfterClose{};
    long answers = 0;
    std::string log;
};

std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Runs the program on the cameras with the scripts switched on, watches its window for a few seconds of
// streaming once every camera is open, keeps a picture of it under the case's name and closes it.
Outcome runProgram(const std::string& name, const std::vector<Camera>& cameras,
                   const std::map<std::string, std::string>& scripts)
{
    testsupport::TempHome home;
    const fs::path userDir = home.configDir() / "Vantrel 4";
    fs::create_directories(userDir / "scripts");
    for (const auto& [script, text] : scripts)
        std::ofstream(userDir / "scripts" / (script + ".lua"), std::ios::binary) << text;
    std::string devices, opened;
    for (const Camera& camera : cameras) {
        devices += std::string(devices.empty() ? "" : ", ") + R"({"unique_name": ")" + camera.name +
                   R"(", "serial": ")" + camera.name + R"(", "sensor_width": )" + std::to_string(camera.width) +
                   R"(, "sensor_height": )" + std::to_string(camera.height) + "}";
        opened += std::string(opened.empty() ? "" : ", ") + R"({"name": ")" + camera.name + R"("})";
        std::string list;
        for (const std::string& script : camera.scripts)
            list += std::string(list.empty() ? "" : ", ") + "\"" + script + R"(": {"enabled": true})";
        std::ofstream(userDir / (camera.name + "_overlays.json")) << R"({"overlays": {)" << list << "}}";
    }
    std::ofstream(userDir / "configuration.json") << R"({"devices": [)" << opened << "]}";

    Outcome outcome;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VYNCORE_TEST_VIRTUAL_DEVICES", QString::fromStdString(R"({"devices": [)" + devices + "]}"));
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(VANTREL_PROGRAM, {});
    if (!program.waitForStarted(10000))
        return outcome;
    outcome.started = true;
    {
        testsupport::WindowPings pings(pid_t(program.processId()));
        const auto limit = std::chrono::seconds(60 * slowness());
        // Start-up: the window shows and every camera is open.
        const bool open = testsupport::waitUntil(
            [&] { return pings.answers() > 0 && count(slurp(userDir / "log.txt"), "Device Opened") >= cameras.size(); },
            limit, 20ms);
        EXPECT_TRUE(open) << name << ": the cameras did not open";
        const long asked = pings.answers();
        EXPECT_TRUE(testsupport::waitUntil([&] { return pings.answeredSince(asked); }, limit, 20ms));
        pings.restart();
        // A few seconds of frames with the scripts.
        const auto since = Clock::now();
        const long before = pings.answers();
        testsupport::waitUntil([&] { return Clock::now() - since > 6s && pings.answers() > before + 10; }, limit, 20ms);
        outcome.longestGap = pings.longestGap();
        outcome.answers = pings.answers() - before;
        const QImage picture = pings.grab();
        if (!picture.isNull()) {
            const fs::path folder = fs::current_path() / "screenshots";
            fs::create_directories(folder);
            picture.save(QString::fromStdString((folder / ("program_overlays_" + name + ".png")).string()));
        }
        const auto closed = Clock::now();
        EXPECT_TRUE(pings.close());
        outcome.exited = program.waitForFinished(int(30000 * slowness()));
        outcome.exitAfterClose = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed);
    }
    if (!outcome.exited) {
        program.kill();
        program.waitForFinished();
    }
    outcome.log = slurp(userDir / "log.txt");
    return outcome;
}

void expectGoalsMet(const std::string& name, const Outcome& outcome)
{
    ASSERT_TRUE(outcome.started) << name;
    EXPECT_GT(outcome.answers, 10) << name;
    EXPECT_TRUE(outcome.exited) << name << ": still running 30 s after the close";
    if (slowness() == 1) {
        EXPECT_LE(outcome.longestGap, kLongestGap) << name << ": the window went unanswered that long";
        EXPECT_LE(outcome.exitAfterClose, kExitAfterClose) << name << ": the program ended that long after the close";
    }
    testing::Test::RecordProperty(name + "_longest_gap_ms", int(outcome.longestGap.count()));
    testing::Test::RecordProperty(name + "_exit_ms", int(outcome.exitAfterClose.count()));
    std::printf("%s: longest gap %lld ms, exit %lld ms after the close\n", name.c_str(),
                static_cast<long long>(outcome.longestGap.count()),
                static_cast<long long>(outcome.exitAfterClose.count()));
}

// Ten copies of a script busy 90 ms a frame on each of three 1080p views, an ordinary overlay beside them.
TEST(OverlaysInTheProgram, TenBusyCopiesOnThreeViewsLeaveTheWindowAnswering)
{
    std::map<std::string, std::string> scripts{{"ordinary", kOrdinary}};
    std::vector<std::string> on{"ordinary"};
    for (int i = 0; i < 10; ++i) {
        scripts["busy" + std::to_string(i)] = kBusy;
        on.push_back("busy" + std::to_string(i));
    }
    const Outcome outcome =
        runProgram("ten_busy_three_views",
                   {{"Cam-A", 1920, 1080, on}, {"Cam-B", 1920, 1080, on}, {"Cam-C", 1920, 1080, on}}, scripts);
    expectGoalsMet("ten_busy_three_views", outcome);
    EXPECT_NE(outcome.log.find("lua script timeout."), std::string::npos) << "the busy copies were stopped";
}

// The ordinary overlay on two 20 MP cameras, as one script on one and as two on the other: it runs whole.
TEST(OverlaysInTheProgram, OrdinaryOverlayRunsWholeOnTwentyMegapixelCameras)
{
    const Outcome outcome =
        runProgram("ordinary_20MP", {{"Big-A", 5472, 3648, {"ordinary"}}, {"Big-B", 5472, 3648, {"fill", "rects"}}},
                   {{"ordinary", kOrdinary}, {"fill", kOrdinaryFill}, {"rects", kOrdinaryRectsAndText}});
    expectGoalsMet("ordinary_20MP", outcome);
    EXPECT_EQ(outcome.log.find("lua script timeout."), std::string::npos);
}

// Every way of reaching a drawing of the live picture at that scale, on one 1080p camera beside the ordinary
// overlay.
void runHostileRoutes(const std::string& scale)
{
    std::map<std::string, std::string> scripts = hostileRoutes(scale);
    std::vector<std::string> on;
    for (const auto& [script, text] : scripts)
        on.push_back(script);
    scripts["ordinary"] = kOrdinary;
    on.push_back("ordinary");
    const std::string name = "hostile_routes_" + scale;
    const Outcome outcome = runProgram(name, {{"Cam-A", 1920, 1080, on}}, scripts);
    expectGoalsMet(name, outcome);
    // Each reached its drawing and was stopped there: at the frame's limit, or refused at once where the drawing
    // reaches beyond any target. A refusal is an error like any other: raised in load's reader, load answers it to
    // the script (nil and the message) as Lua's load does, and the script goes on with nothing drawn.
    for (const auto& [script, text] : hostileRoutes(scale)) {
        if (scale == "1e30" && script == "load_reader")
            continue;
        bool stopped = false;
        std::istringstream lines(outcome.log);
        for (std::string line; std::getline(lines, line);)
            stopped = stopped || (line.find("\"" + script + ".lua\"]") != std::string::npos &&
                                  (line.find("lua script timeout.") != std::string::npos ||
                                   line.find("the drawing reaches beyond any target") != std::string::npos));
        EXPECT_TRUE(stopped) << script;
    }
}

// At scale 10^4, many times a frame: each is stopped at the frame's limit.
TEST(OverlaysInTheProgram, DrawingsReachedEveryWayAreContained)
{
    runHostileRoutes("1e4");
}

// The same at scale 1e30, whose drawing is refused before any driver sees it (without that the window stopped
// answering for the whole watch and the program outlived the close).
TEST(OverlaysInTheProgram, HugeDrawingsReachedEveryWayAreContained)
{
    runHostileRoutes("1e30");
}

// A chunk of 18 MB compiled by load every frame, beside the ordinary overlay: refused within the frame's limit
// (unbounded, each frame held the window some 1.9 s).
TEST(OverlaysInTheProgram, LargeChunkLoadedEachFrameIsBounded)
{
    const Outcome outcome =
        runProgram("load_18MB", {{"Cam-A", 1920, 1080, {"loader", "ordinary"}}},
                   {{"loader", "local chunk = string.rep('x = 1 ', 3e6)\nfunction onRender() load(chunk) end"},
                    {"ordinary", kOrdinary}});
    expectGoalsMet("load_18MB", outcome);
}

} // namespace
