// The scripts folder, the per-device manager and the folder watcher.
#include "ScriptFixture.h"

#include "script/ScriptFolderWatcher.h"
#include "script/ScriptManager.h"
#include "script/ScriptRoundBudget.h"

#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "script/ScriptTimeLimit.h"
#include "support/Polling.h"

#include <gmock/gmock.h>

#include <chrono>
#include <set>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace scripttest {
namespace {

bool waitFor(const std::function<bool()>& condition)
{
    return testsupport::waitUntil(condition, std::chrono::seconds(20), std::chrono::milliseconds(10));
}

std::vector<std::string> fileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ScriptManagerTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        fs::create_directories(shipped());
    }
    fs::path shipped() const { return home.path() / "shipped"; }
    void ship(const std::string& name, const std::string& text)
    {
        fs::create_directories(shipped());
        std::ofstream(shipped() / name, std::ios::binary) << text;
    }
};

TEST_F(ScriptManagerTest, PreparingKeepsTheUsersEditsAndAddsTheShippedTextBeside)
{
    const fs::path folder = home.path() / "fresh" / "scripts";
    ship("grid.lua", "-- grid 1\n");
    ship("clock.LUA", "-- clock\n");
    ship("notes.txt", "not a script");
    app::ScriptFolderWatcher::prepareFolder(folder, shipped());
    EXPECT_THAT(fileNames(folder), ElementsAre("clock.LUA", "grid.lua"));

    std::ofstream(folder / "grid.lua", std::ios::binary) << "-- my grid\n";
    app::ScriptFolderWatcher::prepareFolder(folder, shipped());
    app::ScriptFolderWatcher::prepareFolder(folder, shipped());
    EXPECT_THAT(fileNames(folder), ElementsAre("clock.LUA", "grid.lua", "grid0.lua"));
    EXPECT_EQ(helper::readFile((folder / "grid.lua").wstring()), "-- my grid\n");

    ship("grid.lua", "-- grid 2\n");
    app::ScriptFolderWatcher::prepareFolder(folder, shipped());
    EXPECT_THAT(fileNames(folder), ElementsAre("clock.LUA", "grid.lua", "grid0.lua", "grid1.lua"));
    EXPECT_EQ(helper::readFile((folder / "grid1.lua").wstring()), "-- grid 2\n");
}

TEST_F(ScriptManagerTest, WatcherThatCannotPrepareItsFolderKeepsTheProgramRunning)
{
    std::ofstream(home.path() / "file", std::ios::binary) << "x";
    app::ScriptFolderWatcher watcher(home.path() / "file" / "scripts", shipped());
    EXPECT_TRUE(watcher.items().empty());
    EXPECT_FALSE(log.texts("error").empty());
}

TEST_F(ScriptManagerTest, EnabledScriptsRenderAndCloseOnce)
{
    writeScript("a.lua", "closed = 0 function onRender() drawLine(1, 1, 2, 2) end "
                         "function onClose() closed = closed + 1 addBoolParameter('closed' .. closed, true) end");
    writeScript("b.lua", "function onRender() drawLine(3, 3, 4, 4) end");
    writeScript("a:x.lua", "function onRender() drawLine(5, 5, 6, 6) end");
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped());
    app::ScriptManager manager(watcher);
    manager.appInterface = &app;
    EXPECT_EQ(manager.items().size(), 3u);

    manager.setEnabled("a", true);
    manager.setEnabled("a", true); // no new script
    const auto first = manager.items();
    manager.onRender(graphics.get());
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
    EXPECT_TRUE(manager.isEnabled("a"));
    EXPECT_FALSE(manager.isEnabled("a:x"));
    EXPECT_FALSE(manager.isEnabled("unknown"));

    manager.setEnabled("a", false);
    manager.setEnabled("a", false);
    EXPECT_FALSE(manager.isEnabled("a"));
    // onClose ran once: it declared exactly one parameter.
    EXPECT_THAT(manager.serializeScript("a"), HasSubstr("closed1"));
    EXPECT_THAT(manager.serializeScript("a"), testing::Not(HasSubstr("closed2")));

    driver->calls.clear();
    manager.onRender(graphics.get());
    EXPECT_TRUE(driver->callsStarting("drawLine").empty());

    manager.setEnabled("a:x", true);
    manager.onRender(graphics.get());
    EXPECT_THAT(driver->callsStarting("drawLine"), ElementsAre("drawLine 5 5 6 6 1"));
}

// onRender of a script that draws a line naming it, then spins for that long, calling a Lua function on every
// turn of its loop: each call restarts the budget of one activation, so only the callback's limit stops it.
std::string spinner(int id, double seconds)
{
    return "local function tick() end\nfunction onRender() drawLine(" + std::to_string(id) +
           ", 0, 0, 0) local t = os.clock() while os.clock() - t < " + std::to_string(seconds) + " do tick() end end";
}

int timeouts(const std::wstring& summary)
{
    int stopped = 0;
    for (auto at = summary.find(L"lua script timeout."); at != std::wstring::npos;
         at = summary.find(L"lua script timeout.", at + 1)) {
        ++stopped;
    }
    return stopped;
}

// The ids of the spinners that drew, each once.
std::set<int> spinnersDrawn(const std::vector<std::string>& lines)
{
    std::set<int> ids;
    for (const std::string& line : lines) {
        ids.insert(std::stoi(line.substr(std::string("drawLine ").size())));
    }
    return ids;
}

// The scripts of one render share one limit: ten copies of a script that spins just under its own limit hold the
// frame about as long as one script may, every copy that started is stopped, and a cheap script after them still
// draws.
TEST_F(ScriptManagerTest, TheScriptsOfOneRenderShareOneLimit)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("near" + std::to_string(i));
        writeScript(names.back() + ".lua", spinner(100 + i, 0.095));
    }
    writeScript("z-cheap.lua", "function onRender() drawLine(1, 2, 3, 4) end");
    names.push_back("z-cheap");
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped());
    app::ScriptManager manager(watcher);
    app::ScriptRoundBudget budget;
    manager.setLiveViewBudget(budget);
    manager.appInterface = &app;
    for (const std::string& name : names) {
        manager.setEnabled(name, true);
    }
    for (const bool liveView : {true, false}) {
        driver->calls.clear();
        const std::int64_t start = app::threadCpuNs();
        manager.onRender(graphics.get(), liveView);
        const auto spent = std::chrono::nanoseconds(app::threadCpuNs() - start);
        const std::vector<std::string> lines = driver->callsStarting("drawLine");
        EXPECT_THAT(lines, testing::Contains("drawLine 1 2 3 4 1"));
        EXPECT_EQ(timeouts(manager.errorSummary()), int(lines.size()) - 1) << helper::toUtf8(manager.errorSummary());
        // Each copy alone would take 95 ms: ten of them, near ten limits.
        EXPECT_LT(spent, app::ScriptLimits::kCallbackLimit * 2) << "live view " << liveView;
    }
}

// Three views of ten such scripts each, drawn round after round as the GUI thread draws them: a round holds the
// GUI thread about as long as one script may, not a limit per view; a script whose turn comes once the round's
// budget is spent does not start, and those left out go first in the next round, so that every script draws
// within a few rounds whatever the order of the views.
TEST_F(ScriptManagerTest, TheLiveViewsOfOneRoundShareOneLimitAndNoScriptStarves)
{
    for (int i = 0; i < 10; ++i) {
        writeScript("spin" + std::to_string(i) + ".lua", spinner(i, 0.09));
    }
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped());
    app::ScriptRoundBudget budget;
    std::vector<std::unique_ptr<app::ScriptManager>> views;
    for (int v = 0; v < 3; ++v) {
        views.push_back(std::make_unique<app::ScriptManager>(watcher));
        views.back()->setLiveViewBudget(budget);
        views.back()->appInterface = &app;
        for (int i = 0; i < 10; ++i) {
            views.back()->setEnabled("spin" + std::to_string(i), true);
        }
    }
    std::set<std::pair<int, int>> drawn; // view, script
    std::chrono::nanoseconds longestRound{0};
    for (int round = 0; round < 6; ++round) {
        const std::int64_t start = app::threadCpuNs();
        // The views take turns in another order each round.
        for (int k = 0; k < 3; ++k) {
            const int v = (round + k) % 3;
            driver->calls.clear();
            views[std::size_t(v)]->onRender(graphics.get(), true);
            for (const int id : spinnersDrawn(driver->callsStarting("drawLine"))) {
                drawn.insert({v, id});
            }
        }
        longestRound = std::max(longestRound, std::chrono::nanoseconds(app::threadCpuNs() - start));
    }
    // Thirty limits without one budget for the round, three with one per view.
    EXPECT_LT(longestRound, app::ScriptLimits::kCallbackLimit * 2);
    EXPECT_EQ(drawn.size(), 30u) << "scripts that never drew: " << 30 - drawn.size();
}

// Two scripts that each spin past what one frame leaves them, on saved or recorded frames one after the other: the
// one left out of a frame goes first in the next, so both draw within a few frames.
TEST_F(ScriptManagerTest, BusyScriptsOfRecordedFramesTakeTurnsFromFrameToFrame)
{
    for (int i = 0; i < 2; ++i) {
        writeScript("busy" + std::to_string(i) + ".lua", spinner(i, 0.09));
    }
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped());
    app::ScriptManager manager(watcher);
    manager.appInterface = &app;
    manager.setEnabled("busy0", true);
    manager.setEnabled("busy1", true);
    std::set<int> drawn;
    for (int frame = 0; frame < 4; ++frame) {
        driver->calls.clear();
        manager.onRender(graphics.get(), false);
        for (const int id : spinnersDrawn(driver->callsStarting("drawLine"))) {
            drawn.insert(id);
        }
    }
    EXPECT_EQ(drawn, (std::set<int>{0, 1}));
}

TEST_F(ScriptManagerTest, RenderWithoutGraphicsDrawsNothing)
{
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped());
    app::ScriptManager manager(watcher);
    manager.onRender(nullptr);
    EXPECT_THAT(log.texts("error"), ElementsAre("ScriptManager::onRender -> orvix::Graphics not available."));
}

TEST_F(ScriptManagerTest, StateFilesAreWrittenForScriptsEverEnabled)
{
    writeScript("clock.lua", "function onInitialize() addIntParameter('Size', 1, 9, 3) end");
    writeScript("grid.lua", "function onInitialize() end");
    writeScript("never.lua", "");
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped());
    app::ScriptManager manager(watcher);
    for (const char* name : {"clock", "grid"}) {
        manager.setEnabled(name, true);
        manager.initializeScript(name);
    }
    manager.setEnabled("grid", false);
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    manager.saveScriptState(out.wstring(), "cam1");
    EXPECT_THAT(fileNames(out), ElementsAre("cam1_overlay_clock.json", "cam1_overlay_grid.json"));
    EXPECT_THAT(helper::readFile((out / "cam1_overlay_clock.json").wstring()), HasSubstr("\"Size\""));

    manager.deserializeScript("clock", R"({"parameters": {"Size": {"type": "INT", "value": 7}}})");
    EXPECT_THAT(manager.serializeScript("clock"), HasSubstr("7"));
}

TEST_F(ScriptManagerTest, ChangedFileIsReloadedWithItsValuesInEveryManager)
{
    const fs::path file = writeScript("live.lua", "function onInitialize() addIntParameter('N', 0, 100, 1) end\n"
                                                  "function onRender() drawLine(getIntParameter('N'), 0, 0, 0) end\n");
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped(), std::chrono::milliseconds(20));
    app::ScriptManager first(watcher);
    app::ScriptManager second(watcher);
    std::atomic<int> reloads{0};
    first.setReloadCallback([&](std::wstring name) {
        EXPECT_EQ(name, L"live");
        ++reloads;
    });
    for (app::ScriptManager* manager : {&first, &second}) {
        manager->setEnabled("live", true);
        manager->initializeScript("live");
    }
    first.deserializeScript("live", R"({"parameters": {"N": {"type": "INT", "value": 42}}})");
    const auto before = first.items().front().script;

    // The new text replaces the file at once, as an editor's save does: the watcher, polling meanwhile, never sees
    // it half written.
    const fs::path edited = file.string() + ".new";
    std::ofstream(edited, std::ios::binary) << "function onInitialize() addIntParameter('N', 0, 100, 1) end\n"
                                               "function onRender() drawLine(getIntParameter('N'), 1, 1, 1) end\n";
    fs::last_write_time(edited, fs::last_write_time(file) + std::chrono::seconds(5));
    fs::rename(edited, file);

    ASSERT_TRUE(waitFor([&] { return reloads > 0 && second.items().front().script != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return second.items().front().script->path() == file && reloads == 1; }));
    EXPECT_NE(first.items().front().script, before);
    first.onRender(graphics.get());
    EXPECT_THAT(driver->callsStarting("drawLine"), ElementsAre("drawLine 42 1 1 1 1"));
}

TEST_F(ScriptManagerTest, DisabledScriptIsNotReloaded)
{
    const fs::path file = writeScript("idle.lua", "function onRender() end");
    app::ScriptFolderWatcher watcher(scriptsFolder(), shipped(), std::chrono::milliseconds(20));
    app::ScriptManager manager(watcher);
    std::atomic<int> reloads{0};
    manager.setReloadCallback([&](std::wstring) { ++reloads; });
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // several watch periods pass
    EXPECT_EQ(reloads, 0);
    EXPECT_FALSE(manager.isEnabled("idle"));
}

} // namespace
} // namespace scripttest
