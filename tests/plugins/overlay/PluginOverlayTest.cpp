// The overlay plug-in without widgets: overlay files, configuration state, the panel, the script commands, and
// what scripts get from the histogram and from drawImage in saved or recorded frames (drawn through QPainter).
#include "plugins/overlay/PluginOverlay.h"

#include "app/FakeDevice.h"
#include "liveview/FakeLiveView.h"
#include "support/FakeApplicationContext.h"
#include "support/FakeMainView.h"
#include "support/FakePropertyView.h"
#include "support/LogCapture.h"
#include "support/NullPluginContext.h"
#include "support/TempHome.h"
#include "vyn/VirtualCameras.h"

#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/TextUtil.h"
#include "liveview/LiveViewController.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "plugin_framework/IHistogramData.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "script/LuaScript.h"

#include <QGuiApplication>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

using nlohmann::json;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The answers of the program's dialogs, played by the tests.
struct Dialogs : testsupport::FakeApplicationContext {
    // Empty plays a cancelled dialog: show_input_dialog then returns false.
    std::wstring typedName;
    std::wstring chosenFile;
    std::vector<std::wstring> opened;
    // Exit codes are only recorded, so the test process keeps running and a test can check whether
    // a restart was asked for.
    std::vector<int> exits;
    bool show_input_dialog(std::wstring, std::wstring, std::wstring& value) override
    {
        // The caller's value is overwritten even when the answer counts as cancelled, which is why
        // Context::askText passes in a copy.
        value = typedName;
        return !typedName.empty();
    }
    bool show_open_file_dialog(const std::wstring&, const std::wstring&,
                               std::vector<std::pair<std::wstring, std::wstring>>, std::wstring& file,
                               std::wstring& folder) override
    {
        file = chosenFile;
        // The folder is derived from the file, so a chosen <home>/import/count.lua yields
        // <home>/import. An empty chosenFile plays a cancelled dialog.
        folder = fs::path(chosenFile).parent_path().wstring();
        return !chosenFile.empty();
    }
    bool open_file(const std::wstring& path) override
    {
        opened.push_back(path);
        return true;
    }
    void exit(int code) override { exits.push_back(code); }
};
// One object serves the application context factory, Context and the tests. The fixture resets it
// by assigning a fresh Dialogs to the pointee, not by swapping the pointer, so anyone who already
// holds the shared_ptr sees the reset too.
std::shared_ptr<Dialogs> g_dialogs = std::make_shared<Dialogs>();

// The process's scripts folder, filled before the first script manager lists it.
testsupport::TempHome* g_home = nullptr;

// Runs once around the whole test program, not per test. The scripts written here are therefore
// shared by the tests, and a test that adds a script has to remove it again.
class Environment : public testing::Environment {
public:
    void SetUp() override
    {
        g_home = new testsupport::TempHome();
        application::set_application_context_factory(
            []() -> std::shared_ptr<application::IApplicationContext> { return g_dialogs; });
        const fs::path scripts = app::LuaScript::scriptsFolder();
        fs::create_directories(scripts);
        // N and Mode are added in this order, and the panel test relies on it. Each onClose adds a
        // parameter named after the running count: one close leaves closed1, a second would add
        // closed2, so the serialized state tells how often the script was closed. onRender reads
        // N, zoom, angle and the point mapping, which makes every render exercise the view state
        // handed to scripts.
        std::ofstream(scripts / "count.lua") << R"lua(
            function onInitialize() addIntParameter("N", 0, 100, 1) addListParamater("Mode", "a", {"a", "b"}) end
            closes = 0
            function onClose() closes = closes + 1 addBoolParameter("closed" .. closes, true) end
            function onRender()
                drawLine(getIntParameter("N"), 0, 0, 0)
                dataPointFromWindowPoint(liveViewZoomFactor(), liveViewAngle())
                keyDown(65)
            end
        )lua";
        // The parameter appears only if onInitialize ran, so an empty serialized state shows the
        // script was not started.
        std::ofstream(scripts / "other.lua") << "function onInitialize() addBoolParameter('started', true) end";
        // Lua tables count from 1, so index 78 is bin 77 of the C++ vector, the one HistogramSpy
        // fills with 5. The value becomes the first line coordinate: 5 with the spy, 0 without a
        // histogram.
        std::ofstream(scripts / "gray.lua")
            << "function onRender() drawLine(getHistogramChannelGray()[78], 0, 0, 0) end";
        std::ofstream(scripts / "inset.lua") << "function onRender() drawImage(16, 8, 0.5, 0.5, 0) end";
    }
    void TearDown() override { delete g_home; }
};
// Registered during static initialization, before main calls RUN_ALL_TESTS. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new Environment);

// Stands in for the dock panel and keeps the very parameter objects it was given, so a test can
// edit them as a user would and check that the script receives the change.
class RecordingPanel : public fakeview::PropertyView {
public:
    std::vector<std::shared_ptr<helper::Parameter>> parameters;
    int raised = 0;
    void addParameters(const std::wstring&, std::vector<std::shared_ptr<helper::Parameter>> p) override
    {
        // Replaces the earlier list instead of appending, and the category is ignored, so
        // parameters holds just what the latest call passed.
        parameters = std::move(p);
    }
    void clearCategory(const std::wstring&) override { parameters.clear(); }
    void raiseView() override { ++raised; }
};

// The plug-in's surroundings as the tests set them up. The device, live view and histogram may
// each be null, and the same ones are returned whichever DeviceInfo is asked for.
class Context : public NullContext {
public:
    std::shared_ptr<FakeDevice> device;
    std::shared_ptr<testsupport::FakeMainView> view = std::make_shared<testsupport::FakeMainView>();
    // Owns the panels while the plug-in gets raw pointers. Holding them through unique_ptr keeps
    // each address valid when the vector grows, and the fixture's context outlives the plug-in
    // created inside a test body.
    std::vector<std::unique_ptr<RecordingPanel>> panels;

    std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override
    {
        // Without a device the list is empty rather than holding one null pointer.
        return device ? std::vector<std::shared_ptr<app::IPluginDevice>>{device}
                      : std::vector<std::shared_ptr<app::IPluginDevice>>{};
    }
    app::IPropertyView* addDockView(const std::wstring&) override
    {
        panels.push_back(std::make_unique<RecordingPanel>());
        return panels.back().get();
    }
    std::shared_ptr<app::IPluginDevice> selectedDevice() override { return device; }
    std::shared_ptr<app::ILiveViewMapping> viewMapping(const vyn::DeviceInfo&) override { return liveView; }
    std::shared_ptr<app::LiveViewController> liveView;
    std::shared_ptr<app::IHistogramData> histogramData(const vyn::DeviceInfo&) override { return histogram; }
    std::shared_ptr<app::IHistogramData> histogram;

    // The questions go to the main window, the dialogs and the desktop to the played answers.
    bool askYesNo(const std::wstring& title, const std::wstring& text) override
    {
        return view->showMessageBoxYesNo(title, text);
    }
    void showMessage(const std::wstring& title, const std::wstring& text) override
    {
        view->showMessageBox(title, text, nullptr, nullptr);
    }
    bool askText(const std::wstring& title, const std::wstring& label, std::wstring& value) override
    {
        // Asks on a copy, so the caller's value stays untouched when the dialog is cancelled or
        // the answer is empty.
        std::wstring answer = value;
        if (!g_dialogs->show_input_dialog(title, label, answer) || answer.empty()) {
            return false;
        }
        value = answer;
        return true;
    }
    bool showOpenFileDialog(const std::wstring& caption, const std::wstring& allFilesTitle, const FileFilters& filters,
                            std::wstring& file, std::wstring& folder) override
    {
        return g_dialogs->show_open_file_dialog(caption, allFilesTitle, filters, file, folder);
    }
    bool openFile(const std::wstring& path) override { return g_dialogs->open_file(path); }
    // A requested restart shows up as the entry -1 in exits.
    void restartProgram() override { g_dialogs->exit(-1); }
};

// A histogram that counts how often it is read; gray bin 77 holds 5.
struct HistogramSpy : app::IHistogramData {
    // Counts reads of all four channels together, so a single gray read makes it 1. It is atomic
    // because plug-in rendering may come from more than one thread.
    std::atomic<int> reads{0};
    std::vector<float> bins() const
    {
        std::vector<float> b(256, 0.0f);
        b[77] = 5.0f;
        return b;
    }
    // The comma operator counts the read first and then returns the bins. Every channel returns
    // the same content.
    std::vector<float> red() override { return ++reads, bins(); }
    std::vector<float> green() override { return ++reads, bins(); }
    std::vector<float> blue() override { return ++reads, bins(); }
    std::vector<float> gray() override { return ++reads, bins(); }
};

// A graphics object over frame memory, made the way the application context makes one for a saved or recorded
// frame.
std::shared_ptr<orvix::Graphics> frameGraphics(std::vector<uint8_t>& bytes, int w, int h)
{
    // Rows are packed without padding, hence the stride of w * 3 bytes. Drawing goes straight into
    // the caller's vector, which must outlive the graphics object and must not be resized
    // meanwhile.
    auto context =
        app::QtView::QtGraphicsContext::createForPixmap(nullptr, bytes.data(), w, h, w * 3, orvix::RGB24, true);
    auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, w, h), true);
    // The driver was given only the painter, so it also holds the context that the painter belongs
    // to and cannot outlast it.
    driver->holdPainterOwner(context);
    return std::make_shared<orvix::Graphics>(driver, context);
}

// Gives each test one listed camera with an opened fake device, a user folder without left-over
// files, fresh dialog answers and its own log capture. Tests create the plug-in themselves, after
// writing the files it should find.
class PluginOverlayTest : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        // After JSON unescaping the name is Cam<1>:"/\?*, full of characters that file names
        // cannot hold on every platform. This is what makes the current and the earlier file name
        // differ.
        configure(R"({"devices":[{"model":"VC-1","serial":"11","unique_name":"Cam<1>:\"/\\?*"}]})");
        const auto listed = devices();
        ASSERT_EQ(listed.size(), 1u);
        camera = listed[0];
        context.device = std::make_shared<FakeDevice>();
        context.device->info = camera;
        // Files saved by the previous test would otherwise be loaded by the next one. Only regular
        // files go: the scripts folder is a subdirectory here and must survive with the scripts
        // the environment wrote.
        for (const auto& entry : fs::directory_iterator(userFolder())) {
            if (entry.is_regular_file()) {
                fs::remove(entry.path());
            }
        }
        *g_dialogs = Dialogs();
        log.emplace(); // after the camera fixture's own logger
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp, so the capture is gone before the camera
        // fixture cleans up its own logger.
        log.reset();
        VirtualCameraTest::TearDown();
    }

    static fs::path userFolder() { return app::LuaScript::scriptsFolder().parent_path(); }
    fs::path file(const std::string& suffix) const
    {
        return userFolder() / (app::deviceFileName(camera) + helper::toWide(suffix));
    }
    // Where an earlier version kept the device's files.
    static fs::path legacyFile(const std::string& suffix) { return userFolder() / ("Cam_1_______" + suffix); }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the plug-in reads it. An existing file is replaced.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    vyn::DeviceInfo camera;
    Context context;
    std::optional<testsupport::LogCapture> log;
};

TEST_F(PluginOverlayTest, FilesOfTheEarlierNameAreReadAndTheNextSaveWritesTheCurrentOnes)
{
    // If both names were equal, the checks below would pass without the earlier files ever being
    // looked up.
    ASSERT_NE(file(""), legacyFile("")) << "the camera's name holds characters a file name cannot";
    write(legacyFile("_overlays.json"), R"({"overlays": {"count": {"enabled": true}}})");
    write(legacyFile("_overlay_count.json"), R"({"parameters": {"N": {"type": "INT", "value": 42}}})");
    app::PluginOverlay plugin(&context);
    plugin.deviceOpened(camera);
    app::ScriptManager* manager = plugin.deviceScriptManager(camera);
    EXPECT_TRUE(manager->isEnabled("count"));
    EXPECT_THAT(manager->serializeScript("count"), HasSubstr("42"));

    // Closing the device is the step that saves. Nothing was edited, so 42 in the current file
    // must have come from the earlier one.
    plugin.deviceClosed(camera);
    const json overlays = json::parse(helper::readFile(file("_overlays.json").wstring()));
    EXPECT_EQ(overlays["overlays"]["count"], json::parse(R"({"enabled": true})"));
    EXPECT_THAT(helper::readFile(file("_overlay_count.json").wstring()), HasSubstr("42"));
    EXPECT_EQ(helper::readFile(legacyFile("_overlays.json").wstring()), R"({"overlays": {"count": {"enabled": true}}})")
        << "the earlier file stays as it was";
}

TEST_F(PluginOverlayTest, OverlayListStartsOnlyTheScriptsSwitchedOnWithTheirValues)
{
    // "gone" names a script that is not in the scripts folder, while gray and inset are in the
    // folder but not in this list.
    write(file("_overlays.json"), R"({"overlays": {"count": {"enabled": true}, "other": {"enabled": false},
                                                  "gone": {"enabled": true}}})");
    write(file("_overlay_count.json"), R"({"parameters": {"N": {"type": "INT", "value": 42}}})");
    app::PluginOverlay plugin(&context);
    plugin.deviceOpened(camera);
    app::ScriptManager* manager = plugin.deviceScriptManager(camera);
    EXPECT_TRUE(manager->isEnabled("count"));
    EXPECT_FALSE(manager->isEnabled("other"));
    EXPECT_THAT(manager->serializeScript("count"), HasSubstr("42"));
    EXPECT_EQ(manager->serializeScript("other"), ""); // never loaded, never started

    plugin.deviceClosed(camera);
    const json overlays = json::parse(helper::readFile(file("_overlays.json").wstring()));
    // The saved list follows the scripts folder: "gone" is dropped, and gray and inset are added
    // as switched off.
    EXPECT_EQ(overlays, json::parse(R"({"overlays": {"count": {"enabled": true}, "gray": {"enabled": false},
                                                     "inset": {"enabled": false}, "other": {"enabled": false}}})"));
    EXPECT_THAT(helper::readFile(file("_overlay_count.json").wstring()), HasSubstr("42"));
    EXPECT_FALSE(fs::exists(file("_overlay_other.json")));
}

TEST_F(PluginOverlayTest, BrokenOverlayListIsKeptBesideAndStartsNothing)
{
    // The text ends after a colon and so cannot be parsed. It must be found unchanged in the
    // .broken file.
    write(file("_overlays.json"), R"({"overlays": {"count": )");
    app::PluginOverlay plugin(&context);
    plugin.deviceOpened(camera);
    EXPECT_FALSE(plugin.deviceScriptManager(camera)->isEnabled("count"));
    EXPECT_EQ(helper::readFile(file("_overlays.json.broken").wstring()), R"({"overlays": {"count": )");
    EXPECT_THAT(log->texts("error"), testing::Contains(HasSubstr("Failed to load the overlay settings file")));
}

TEST_F(PluginOverlayTest, DamagedOverlayFilesAreKeptAndWhatCouldBeReadIsUsed)
{
    struct Case {
        const char* name;
        std::string list;  // the overlay list
        std::string state; // the count script's values
        bool countStarts;
        std::string keptFile; // the file kept beside itself
    };
    const std::string good = R"({"parameters": {"N": {"type": "INT", "value": 42}}})";
    // Damage is limited to what it touches. The number stored for "other" does not stop the valid
    // "count" entry, and unreadable values do not stop a script that the list switches on. When
    // the enabled flag or the list around it is unusable, count stays off.
    const Case cases[] = {
        {"entries of another shape", R"({"overlays": {"other": 1, "count": {"enabled": true}}})", good, true,
         "_overlays.json"},
        {"enabled not a boolean", R"({"overlays": {"count": {"enabled": "yes"}}})", good, false, "_overlays.json"},
        {"overlays not an object", R"({"overlays": [1, 2]})", good, false, "_overlays.json"},
        {"root not an object", R"([{"overlays": {}}])", good, false, "_overlays.json"},
        {"values of another type", R"({"overlays": {"count": {"enabled": true}}})",
         R"({"parameters": {"N": {"type": "INT", "value": "many"}}})", true, "_overlay_count.json"},
        {"values not JSON", R"({"overlays": {"count": {"enabled": true}}})", R"({"parameters": )", true,
         "_overlay_count.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder, otherwise kept copies of the previous case would
        // change the names and contents checked below.
        for (const auto& entry : fs::directory_iterator(userFolder())) {
            if (entry.is_regular_file()) {
                fs::remove(entry.path());
            }
        }
        write(file("_overlays.json"), c.list);
        write(file("_overlay_count.json"), c.state);
        const std::string damaged = c.keptFile == "_overlays.json" ? c.list : c.state;
        // With the .broken name already occupied, the new copy has to move on to .1.broken.
        write(file(c.keptFile + ".broken"), "kept earlier");
        // Discards the notices collected so far, so the count of 1 at the end of the round belongs
        // to this case alone.
        helper::takeKeptDamagedFiles();
        {
            // The plug-in lives in its own scope and is destroyed before the files are examined.
            app::PluginOverlay plugin(&context);
            plugin.deviceOpened(camera);
            EXPECT_EQ(plugin.deviceScriptManager(camera)->isEnabled("count"), c.countStarts);
            plugin.deviceClosed(camera);
        }
        // The earlier kept copy stays, the damaged text is kept beside it, and the user is told.
        EXPECT_EQ(helper::readFile(file(c.keptFile + ".broken").wstring()), "kept earlier");
        EXPECT_EQ(helper::readFile(file(c.keptFile + ".1.broken").wstring()), damaged);
        EXPECT_EQ(helper::takeKeptDamagedFiles().size(), 1u);
    }
}

TEST_F(PluginOverlayTest, ConfigurationStateReachesTheScriptsStartedWhenTheDeviceOpens)
{
    write(file("_overlays.json"), R"({"overlays": {"count": {"enabled": true}}})");
    write(file("_overlay_count.json"), R"({"parameters": {"N": {"type": "INT", "value": 42}}})");
    std::string configuration;
    {
        app::PluginOverlay plugin(&context);
        plugin.deviceOpened(camera);
        // Sets N to 9 in the running script, so the configuration text differs from the 42 in the
        // file. The file is written back to 42 afterwards, so a 9 seen later can only come from
        // the configuration.
        plugin.deviceScriptManager(camera)->deserializeScript("count",
                                                              R"({"parameters": {"N": {"type": "INT", "value": 9}}})");
        configuration = plugin.serialize(camera);
        plugin.deviceClosed(camera);
    }
    // The device's own file moved on since; the configuration is loaded before the device is announced.
    write(file("_overlay_count.json"), R"({"parameters": {"N": {"type": "INT", "value": 42}}})");
    app::PluginOverlay plugin(&context);
    // No script is running yet, so the plug-in has to hold this state until deviceOpened starts
    // count, and then prefer it to the file's values.
    plugin.deserialize(camera, configuration);
    plugin.deviceOpened(camera);
    EXPECT_THAT(plugin.deviceScriptManager(camera)->serializeScript("count"), HasSubstr("\"value\": 9"));
}

TEST_F(PluginOverlayTest, ConfigurationStateCarriesTheLoadedScriptsParameters)
{
    app::PluginOverlay plugin(&context);
    // With no script loaded the state is an empty JSON array, not an empty string.
    EXPECT_EQ(plugin.serialize(camera), "[]");
    app::ScriptManager* manager = plugin.deviceScriptManager(camera);
    // The test starts the script by hand, since deviceOpened is not called: switching on and
    // initializing are separate steps on the manager.
    manager->setEnabled("count", true);
    manager->initializeScript("count");
    const std::string state = plugin.serialize(camera);
    const json parsed = json::parse(state);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]["name"], "count");

    // The entry for an unknown script and the entry without a name are passed over, and the valid
    // one still takes effect.
    plugin.deserialize(camera, R"([{"name": "count", "state": {"parameters": {"N": {"type": "INT", "value": 9}}}},
                                   {"name": "nothing", "state": {}}, {"state": {}}])");
    EXPECT_THAT(manager->serializeScript("count"), HasSubstr("\"value\": 9"));
    // A name of the wrong JSON type is not skipped: the exception reaches the caller.
    EXPECT_THROW(plugin.deserialize(camera, R"([{"name": 5, "state": {}}])"), json::type_error);
}

TEST_F(PluginOverlayTest, PanelSwitchesTheSelectedScriptAndItsEditsReachTheScript)
{
    app::PluginOverlay plugin(&context);
    plugin.showPanel();
    ASSERT_EQ(context.panels.size(), 1u);
    RecordingPanel& panel = *context.panels[0];
    // Rows are found by position: the script list first, the switch second. at() throws if a row
    // is missing, and dynamic_cast gives null if the kind of row changed.
    auto* list = dynamic_cast<fakeview::List*>(panel.rowObjects.at(0).get());
    auto* enabled = dynamic_cast<fakeview::Switch*>(panel.rowObjects.at(1).get());
    ASSERT_TRUE(list && enabled);
    EXPECT_EQ(list->entries, (std::vector<std::wstring>{L"count", L"gray", L"inset", L"other"}));
    EXPECT_EQ(list->value(), L"count");
    EXPECT_FALSE(enabled->value());
    EXPECT_TRUE(panel.parameters.empty());

    // Through the panel, one switch does both steps: it enables the script and starts it, after
    // which the panel shows N and Mode.
    enabled->setValue(true);
    app::ScriptManager* manager = plugin.deviceScriptManager(camera);
    EXPECT_TRUE(manager->isEnabled("count"));
    ASSERT_EQ(panel.parameters.size(), 2u);
    auto n = std::dynamic_pointer_cast<helper::IntParameter>(panel.parameters[0]);
    auto mode = std::dynamic_pointer_cast<helper::listParameter>(panel.parameters[1]);
    ASSERT_TRUE(n && mode);
    n->setValue(77);
    mode->setValue(L"b");
    EXPECT_THAT(manager->serializeScript("count"), HasSubstr("77"));
    EXPECT_THAT(manager->serializeScript("count"), HasSubstr("\"b\""));

    enabled->setValue(false);
    EXPECT_FALSE(manager->isEnabled("count"));
    // onClose ran once, and the values went to the script's file for this device.
    const std::string state = manager->serializeScript("count");
    EXPECT_THAT(state, HasSubstr("closed1"));
    EXPECT_THAT(state, testing::Not(HasSubstr("closed2")));
    EXPECT_THAT(helper::readFile(file("_overlay_count.json").wstring()), HasSubstr("77"));

    // Switched on again: the saved values come back.
    enabled->setValue(true);
    EXPECT_THAT(manager->serializeScript("count"), HasSubstr("77"));

    // Another click on the ribbon item raises the same panel.
    plugin.showPanel();
    EXPECT_EQ(context.panels.size(), 1u);
    // Each of the two showPanel calls raises the panel, including the one that created it.
    EXPECT_EQ(panel.raised, 2);
}

TEST_F(PluginOverlayTest, ScriptNamesThatLeaveTheFolderAreRefused)
{
    // The flag says whether the name is accepted. Both kinds of slash, control characters, the
    // empty name and two dots in a row are refused, the latter even inside a word as in "x..y". A
    // single dot, a space and a colon are allowed.
    const std::pair<const wchar_t*, bool> names[] = {
        {L"mine", true},         {L"my script", true}, {L"grid.lua", true},   {L"a:b", true},
        {L"../evil", false},     {L"..", false},       {L"/etc/evil", false}, {L"sub/dir", false},
        {L"back\\slash", false}, {L"", false},         {L"bell\a", false},    {L"x..y", false},
    };
    for (const auto& [name, safe] : names) {
        EXPECT_EQ(app::PluginOverlay::isSafeScriptName(name), safe) << helper::toUtf8(name);
    }
}

TEST_F(PluginOverlayTest, NewScriptWritesTheTemplateOnlyForASafeName)
{
    app::PluginOverlay plugin(&context);
    // From the scripts folder this name leads to escaped.lua one level up, which is where the next
    // check looks.
    g_dialogs->typedName = L"../escaped";
    plugin.newScript();
    EXPECT_FALSE(fs::exists(app::LuaScript::scriptsFolder().parent_path() / "escaped.lua"));
    ASSERT_EQ(context.view->messages.size(), 1u);
    EXPECT_THAT(helper::toUtf8(context.view->messages[0]), HasSubstr("cannot be used as a script name"));

    g_dialogs->typedName = L"fresh";
    plugin.newScript();
    const fs::path created = app::LuaScript::scriptsFolder() / "fresh.lua";
    EXPECT_EQ(helper::readFile(created.wstring()),
              "function onInitialize()\n-- initialization code here\nend\n\nfunction onRender()\n-- rendering code "
              "here.\nend\n\nfunction onClose()\n-- deinitialization code here\nend\n");
    EXPECT_TRUE(g_dialogs->exits.empty()); // the restart was declined
    // The fixture does not clean the scripts folder, and the panel test expects exactly four
    // scripts there.
    fs::remove(created);

    // A write that fails is told, and no restart is offered for a script that is not there.
    const fs::path blocked = app::LuaScript::scriptsFolder() / "blocked.lua";
    // A directory takes the place of the script file, so opening it for writing fails. The entry
    // inside also keeps a plain remove from clearing the way.
    fs::create_directories(blocked / "inside");
    context.view->yesNoAnswer = true; // overwrite, and restart if asked
    g_dialogs->typedName = L"blocked";
    plugin.newScript();
    fs::remove_all(blocked);
    // Messages add up over the test: the refused name gave the first, the failed write gives the
    // second, and creating "fresh" gave none.
    ASSERT_EQ(context.view->messages.size(), 2u);
    EXPECT_THAT(helper::toUtf8(context.view->messages[1]), HasSubstr("The script could not be written"));
    EXPECT_TRUE(g_dialogs->exits.empty());
}

TEST_F(PluginOverlayTest, EditOpensTheScriptsOwnFileAndImportNeverReplaces)
{
    app::PluginOverlay plugin(&context);
    // Opening the panel selects the first script, count, which is the one editScript then opens.
    plugin.showPanel();
    plugin.editScript();
    EXPECT_EQ(g_dialogs->opened,
              (std::vector<std::wstring>{(app::LuaScript::scriptsFolder() / "count.lua").wstring()}));

    // Outside the scripts folder but with the name of an existing script, so the import collides
    // with count.lua.
    const fs::path outside = g_home->path() / "import" / "count.lua";
    fs::create_directories(outside.parent_path());
    write(outside, "-- another count");
    g_dialogs->chosenFile = outside.wstring();
    plugin.importScript();
    EXPECT_NE(helper::readFile((app::LuaScript::scriptsFolder() / "count.lua").wstring()), "-- another count");
    // The directory is remembered although the import itself was refused.
    EXPECT_EQ(plugin.getString(L"lastDirectory"), outside.parent_path().wstring());
    EXPECT_FALSE(log->texts("warning").empty());
}

TEST_F(PluginOverlayTest, ScriptsSeeTheViewAsTheGuiLastShowedItFromAnyThread)
{
    auto view = std::make_shared<lvtest::FakeLiveView>(800, 600);
    context.liveView = std::make_shared<app::LiveViewController>(view);
    app::LiveViewController& liveView = *context.liveView;
    app::PluginOverlay plugin(&context);
    app::ScriptManager* manager = plugin.deviceScriptManager(camera);
    manager->setEnabled("count", true);
    manager->initializeScript("count");
    // The same object the scripts of this camera call, so the test can ask it directly for what a
    // script would see.
    ScriptImpl::ScriptAppInterface& scripts = *plugin.deviceAppInterface(camera);

    // Before the GUI has painted the view the scripts see an unzoomed, unturned view.
    EXPECT_EQ(scripts.liveViewZoomFactor(), 1.0f);
    EXPECT_EQ(scripts.dataPointFromWindowPoint({3, 4}).x, 3.0f);

    liveView.setZoomAndPan(10, -20, 2.0f);
    liveView.setRotation(90.0f);
    // Rendering with the view is what passes its current zoom, rotation and mapping on to the
    // scripts.
    plugin.render(view.get(), camera, *view->graphics());
    EXPECT_EQ(scripts.liveViewZoomFactor(), 2.0f);
    EXPECT_EQ(scripts.liveViewAngle(), 90);
    // The controller's own mapping is the reference. The comparison is exact, so the scripts' copy
    // must compute the very same floats.
    const orvix::Vec2<float> expected = liveView.viewToImage({100, 50});
    EXPECT_EQ(scripts.dataPointFromWindowPoint({100, 50}).x, expected.x);
    EXPECT_EQ(scripts.dataPointFromWindowPoint({100, 50}).y, expected.y);

    // The GUI zooms and paints while a saving thread renders the overlays of a frame without a view.
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    std::thread saver([&] {
        // The saver draws on its own graphics object, never on the one the GUI loop uses. The
        // shared pointer is copied out and stays valid after the temporary view is gone.
        auto graphics = std::make_shared<lvtest::FakeLiveView>(64, 64)->graphicsObject;
        // Continues until the GUI loop is done and at least 50 renders were made. The GUI loop in
        // turn runs at least 200 steps and waits for those 50, so the two overlap even if one
        // thread starts late.
        while (!done.load() || renders.load() < 50) {
            plugin.render(nullptr, camera, *graphics);
            renders.fetch_add(1);
        }
    });
    for (int step = 0; step < 200 || renders.load() < 50; ++step) {
        liveView.setZoomFactor(step % 2 == 0 ? 4.0f : 0.5f);
        // Varies position and scale together: step 10 uses x = 10 and scale 1 + 10 % 7 = 4.
        liveView.setScaleAt({float(step % 800), 300}, 1.0f + float(step % 7));
        liveView.toggleFlipHorizontal();
        plugin.viewTransformChanged(camera, liveView.isFlipHorizontal(), false, liveView.zoom(), liveView.rotation());
        plugin.render(view.get(), camera, *view->graphics());
    }
    done.store(true);
    // Must come before the error check and before done and renders go out of scope, since the
    // thread captured them by reference.
    saver.join();
    EXPECT_TRUE(manager->errorSummary().empty()) << helper::toUtf8(manager->errorSummary());

    // A change the GUI has not passed on yet stays out of the scripts' view.
    const float shown = scripts.liveViewZoomFactor();
    liveView.setZoomFactor(shown * 2);
    EXPECT_EQ(scripts.liveViewZoomFactor(), shown);
}

TEST_F(PluginOverlayTest, HistogramIsReadOnlyWhenAScriptAsksForIt)
{
    // Reading a channel is what makes the device compute its histogram: painting alone must not read it.
    auto view = std::make_shared<lvtest::FakeLiveView>(800, 600);
    context.liveView = std::make_shared<app::LiveViewController>(view);
    auto histogram = std::make_shared<HistogramSpy>();
    context.histogram = histogram;
    app::PluginOverlay plugin(&context);
    app::ScriptManager* manager = plugin.deviceScriptManager(camera);
    manager->setEnabled("count", true);
    manager->initializeScript("count");
    auto frame = std::make_shared<lvtest::FakeLiveView>(64, 64)->graphicsObject;
    // Covers both ways of painting, the live view and a frame without a view, with a script that
    // never asks for the histogram.
    for (int i = 0; i < 3; ++i) {
        plugin.render(view.get(), camera, *view->graphics());
        plugin.render(nullptr, camera, *frame);
    }
    EXPECT_EQ(histogram->reads.load(), 0);

    manager->setEnabled("gray", true);
    manager->initializeScript("gray");
    // Drops the lines of the earlier renders. The count script still draws its own line in each
    // render, so the checks look for one matching call among several.
    view->driver->calls.clear();
    plugin.render(view.get(), camera, *view->graphics());
    // One script asking for one channel costs exactly one read.
    EXPECT_EQ(histogram->reads.load(), 1);
    EXPECT_THAT(view->driver->callsStarting("drawLine"), testing::Contains(HasSubstr("drawLine 5 0 0 0")));

    // Without a histogram the script sees empty bins.
    context.histogram.reset();
    view->driver->calls.clear();
    plugin.render(view.get(), camera, *view->graphics());
    EXPECT_THAT(view->driver->callsStarting("drawLine"), testing::Contains(HasSubstr("drawLine 0 0 0 0")));
    EXPECT_TRUE(manager->errorSummary().empty()) << helper::toUtf8(manager->errorSummary());
}

TEST_F(PluginOverlayTest, DrawImageInASavedOrRecordedFrameDrawsThatFrame)
{
    auto view = std::make_shared<lvtest::FakeLiveView>(800, 600);
    context.liveView = std::make_shared<app::LiveViewController>(view);
    app::PluginOverlay plugin(&context);
    app::ScriptManager* manager = plugin.deviceScriptManager(camera);
    manager->setEnabled("inset", true);
    manager->initializeScript("inset");

    // 64 x 32, left half red, right half blue (stored blue first). The script draws the frame at half size
    // centred on (16, 8): over [0, 32) x [0, 16), whose right half turns blue.
    const int w = 64, h = 32;
    std::vector<uint8_t> frame(size_t(w) * h * 3, 0);
    // Gives the three bytes of a pixel, blue at 0 and red at 2. For (24, 4) the offset is (4 * 64
    // + 24) * 3 = 840.
    auto at = [&](int x, int y) { return &frame[size_t(y * w + x) * 3]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            at(x, y)[x < w / 2 ? 2 : 0] = 255;
    // The graphics object is a temporary that is released at the end of this statement, before the
    // pixels are read back.
    plugin.render(nullptr, camera, *frameGraphics(frame, w, h));
    EXPECT_TRUE(manager->errorSummary().empty()) << helper::toUtf8(manager->errorSummary());
    struct Pixel {
        int x, y;
        bool blue;
    };
    // (24, 4) was red and shows the inset was drawn: at half size it takes its colour from x = 48,
    // in the blue half. (4, 4) lies in the inset's red half, while (24, 24) below it and (40, 4)
    // beside it must keep their original colours.
    for (const Pixel p : {Pixel{4, 4, false}, Pixel{24, 4, true}, Pixel{24, 24, false}, Pixel{40, 4, true}}) {
        EXPECT_EQ(at(p.x, p.y)[0], p.blue ? 255 : 0) << p.x << "," << p.y;
        EXPECT_EQ(at(p.x, p.y)[2], p.blue ? 0 : 255) << p.x << "," << p.y;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Created before the tests and destroyed after them, since it lives until main returns.
    QGuiApplication application(argc, argv); // QPainter on the frames
    ::testing::InitGoogleTest(&argc, argv);
    // The registered environment is set up and torn down inside this call, and a failed test makes
    // the exit code non-zero.
    return RUN_ALL_TESTS();
}
