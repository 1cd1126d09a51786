/*
 * Saves and loads camera configurations as JSON files through the model, then compares the files,
 * the open cameras, the log and the recorded events. Two kinds of file are covered: the default
 * one, which start-up loads, and files the user chooses, which can embed device, filter and
 * plug-in state. The cameras are fakes, so a test can decide what state they give out, when they
 * are lost and how long they take to open. The failure cases establish what has to survive: the
 * open cameras, the previous file or the broken one.
 */
#include "ModelFixture.h"

#include "helper/FileUtil.h"
#include "support/Polling.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Configuration = Model;

// A missing or malformed file makes parse() throw, which gtest reports as a failure of the test.
json readJson(const fs::path& p)
{
    std::ifstream in(p);
    return json::parse(in);
}

void writeText(const fs::path& p, const std::string& text)
{
    // The unnamed stream closes at the end of the statement, so the text is written before the
    // model reads the file. Earlier content is replaced.
    std::ofstream(p) << text;
}

TEST_F(Configuration, TheDefaultFileHoldsNamesAndViewTransformsOnly)
{
    auto a = open(L"VC-1 11");
    open(L"VC-2 22");
    model->set_transform(a->deviceInfo(), true, false, 2.5f, 90.0f, 1, 2);
    model->imageType() = L".png";
    model->saveDefaultConfiguration();
    EXPECT_TRUE(model->getDevices().empty()) << "saving the default configuration closes the cameras";
    const json saved = readJson(userFile("configuration.json"));
    EXPECT_EQ(saved["settings"], json::parse(R"({"config_directory": "", "image_directory": "",
                                                 "image_type": ".png", "state_directory": ""})"));
    ASSERT_EQ(saved["devices"].size(), 2u);
    // Compared as a whole object, so an extra key such as state, filter or plugins would fail the
    // test.
    EXPECT_EQ(saved["devices"][0], json::parse(R"({"name": "VC-1 11", "scrollZoom": {"changed": true, "zoom": 2.5,
        "rotation": 90.0, "horizontal_flip": true, "vertical_flip": false, "scroll_x": 1.0, "scroll_y": 2.0}})"));
    EXPECT_EQ(saved["devices"][1]["name"], "VC-2 22");
    // Counting the keys guards the second camera in the same way without spelling out its
    // transform.
    EXPECT_EQ(saved["devices"][1].size(), 2u);

    // Start-up reopens both from their settings files, with their transforms, and starts them.
    events.clear();
    model->loadDefaultConfiguration();
    ASSERT_EQ(model->getDevices().size(), 2u);
    auto& reopened = fake(model->getDevices()[0]);
    EXPECT_EQ(reopened.loadedState, R"({"Gain":3})");
    EXPECT_TRUE(reopened.flip.changed);
    EXPECT_EQ(reopened.flip.rotation, 90.0f);
    EXPECT_TRUE(reopened.running);
    // The order is part of the contract: a camera is selected and opened, then the plug-in hears
    // of it, and only then does it start. The second camera follows when the first is done.
    EXPECT_EQ(events, (std::vector<std::string>{"selected VC-1 11", "opened VC-1 11", "rec.deviceOpened VC-1 11",
                                                "starting VC-1 11", "selected VC-2 22", "opened VC-2 22",
                                                "rec.deviceOpened VC-2 22", "starting VC-2 22"}));
    EXPECT_EQ(model->imageType(), L".png");
}

TEST_F(Configuration, AUserFileEmbedsStateFiltersAndPluginsAndLoadsThemBack)
{
    auto a = open(L"VC-1 11");
    plugin->state = R"({"kept": 1})";
    // savedState is what the fake gives out when the model saves, loadedState what it received on
    // opening. Matching texts at both ends show that the state went through the file unchanged.
    fake(a).savedState = R"({"Width":320})";
    const auto path = (home.path() / "mine.json").wstring();
    ASSERT_TRUE(model->save_configuration(path, true));
    json saved = readJson(path);
    EXPECT_EQ(saved["devices"][0]["state"], json::parse(R"({"Width":320})"));
    EXPECT_TRUE(saved["devices"][0]["filter"].is_array());
    EXPECT_EQ(saved["devices"][0]["plugins"], json::parse(R"([{"name": "rec", "state": {"kept": 1}}])"));

    // A device state the library cannot make is left out; the rest is still saved.
    fake(a).savedState.clear();
    ASSERT_TRUE(model->save_configuration(path, true));
    saved = readJson(path);
    EXPECT_FALSE(saved["devices"][0].contains("state"));
    EXPECT_TRUE(saved["devices"][0].contains("plugins"));

    // Writes the state into the file again, because the save before left it out and the load below
    // needs it.
    fake(a).savedState = R"({"Width":320})";
    ASSERT_TRUE(model->save_configuration(path, true));
    model->closeAllDevices();
    events.clear();
    ASSERT_TRUE(model->load_configuration(path, true, {}));
    EXPECT_EQ(fake(model->selectedDevice()).loadedState, R"({"Width":320})");
    EXPECT_EQ(events, (std::vector<std::string>{"selected VC-1 11", R"(rec.deserialize VC-1 11 {"kept":1})",
                                                "opened VC-1 11", "rec.deviceOpened VC-1 11", "starting VC-1 11"}))
        << "plug-in state arrives before the plug-in hears of the camera";

    // Without embedded state the settings file is used, with a note in the log.
    saved["devices"][0].erase("state");
    writeText(path, saved.dump());
    // The camera is still open from the load before, so this load also has to cope with one that
    // is in use.
    ASSERT_TRUE(model->load_configuration(path, true, {}));
    EXPECT_EQ(log->texts("warning"), std::vector<std::string>{"load_configuration: device state is not embedded."});
    EXPECT_EQ(fake(model->selectedDevice()).loadedState, R"({"Gain":3})");
}

TEST_F(Configuration, ABrokenDefaultFileIsKeptAndChangesNothing)
{
    // text is the whole content of the file, error the beginning of the one error it must log.
    struct Case {
        std::string text, error;
    };
    // Each case breaks one thing: the syntax, a type, a value or a limit. Devices are numbered
    // from 1 in the messages, so the bare text after one good element is device 2. In the last
    // case 34 characters stand before the filler and 3 after it, hence the limit plus 37 bytes.
    const std::vector<Case> cases = {
        {"{ not json", "load_configuration error: [json.exception.parse_error.101]"},
        {R"({"settings": {"image_directory": 5}})",
         R"(load_configuration error: "settings"/"image_directory" is not a string)"},
        {R"({"settings": {"image_type": "/../x.exe"}})",
         R"(load_configuration error: "settings"/"image_type" is no image type: /../x.exe)"},
        {R"({"devices": [{"name": "VC-1 11", "scrollZoom": {"zoom": 0}}]})",
         "load_configuration error: device 'VC-1 11': zoom must be a positive number"},
        {R"({"devices": [{"name": "VC-1 11", "scrollZoom": {"rotation": "left"}}]})",
         "load_configuration error: device 'VC-1 11': [json.exception.type_error.302]"},
        {R"([1, 2])", "load_configuration error: the root is not an object but array"},
        {R"({"devices": [{"name": "VC-1 11", "scrollZoom": )" + std::string(100000, '[') + std::string(100000, ']') +
             "}]}",
         "load_configuration error: the file nests deeper than 100 levels"},
        {[] {
             std::string text = R"({"devices": [)";
             for (int i = 0; i < 257; ++i) {
                 text += R"({"name": "VC-1 11"},)";
             }
             // The empty object after the last comma keeps the JSON valid and makes 257 + 1 = 258
             // elements. It has no name, yet the expected error is the one about the count, so the
             // count has to be checked first.
             return text + "{}]}";
         }(),
         "load_configuration error: more than 256 devices"},
        {R"({"devices": "VC-1 11"})", R"(load_configuration error: "devices" is not a list but string)"},
        {R"({"devices": [{"name": "VC-1 11"}, "VC-2 22"]})",
         R"(load_configuration error: device 2 is not an object with a "name" text)"},
        {R"({"devices": [{"name": 7}]})", R"(load_configuration error: device 1 is not an object with a "name" text)"},
        {R"({"devices": [{"serial": "11"}]})",
         R"(load_configuration error: device 1 is not an object with a "name" text)"},
        {R"({"settings": {"image_directory": ")" + std::string(helper::maxConfigurationFileBytes, 'x') + "\"}}",
         "load_configuration error: the file holds " + std::to_string(helper::maxConfigurationFileBytes + 37) +
             " bytes, more than the"},
    };
    const fs::path file = userFile("configuration.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One model runs through all the cases, so the log and the renamed file of the case before
        // have to go first.
        log->clear();
        // The += works on a copy and adds no separator, which gives configuration.json.broken and
        // leaves file as it is. In the first round there is nothing to remove, which is no error.
        fs::remove(fs::path(file) += ".broken");
        writeText(file, c.text);
        model->loadDefaultConfiguration();
        EXPECT_TRUE(model->getDevices().empty());
        EXPECT_EQ(model->imageType(), L".bmp");
        ASSERT_EQ(log->texts("error").size(), 1u);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the message begins with c.error.
        EXPECT_EQ(log->texts("error")[0].rfind(c.error, 0), 0u) << log->texts("error")[0];
        // The original name is free again and the full text is found under the new one, so the
        // file was moved aside, and a later save cannot overwrite what the user had.
        EXPECT_FALSE(fs::exists(file));
        std::ifstream kept(fs::path(file) += ".broken");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.text);
    }
}

TEST_F(Configuration, ABrokenUserFileLeavesTheOpenCamerasAlone)
{
    open(L"VC-1 11");
    const auto path = home.path() / "broken.json";
    writeText(path, R"({"devices": "x", "settings": []})");
    // The file has to be checked before any camera is closed, otherwise a refused file would cost
    // the user the camera that is open.
    EXPECT_FALSE(model->load_configuration(path.wstring(), true, {}));
    EXPECT_EQ(model->getDevices().size(), 1u);
    EXPECT_TRUE(fs::exists(path)) << "a file the user chose is never renamed";
}

TEST_F(Configuration, ElementsThatCannotBeOpenedAreSkippedInAChosenFile)
{
    const auto path = home.path() / "chosen.json";
    writeText(path, R"({"settings": {"image_type": "", "image_directory": "/pics"},
        "devices": ["a string", {"no": "name"}, {"name": 7}, {"name": "not connected"}, {"name": "VC-2 22"},
                    {"name": "VC-2 22"}]})");
    // Six elements give one camera: three have no usable name, one names a camera that is not
    // connected, and the last repeats one already open. The load still succeeds, whereas in the
    // default file an element without a name text makes the whole file count as broken.
    EXPECT_TRUE(model->load_configuration(path.wstring(), false, {}));
    EXPECT_EQ(model->getDevices().size(), 1u);
    EXPECT_EQ(model->imageType(), L".bmp") << "an empty value keeps the member";
    EXPECT_EQ(model->imageDirectory(), L"/pics");
    EXPECT_EQ(log->texts("error"), std::vector<std::string>{"load_configuration: device name not valid"});
    EXPECT_EQ(log->texts("warning"),
              (std::vector<std::string>{
                  "load_configuration: device 'not connected' was not found; it stays in the configuration.",
                  "load_configuration: device 'VC-2 22' is already opened."}));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(model->devicesNotFound(), std::vector<std::string>{"not connected"});
}

TEST_F(Configuration, CamerasNotFoundOrLostStayInTheSavedConfigurationUntilOpenedAgain)
{
    // Carries a zoom and a filter list although no camera of that name can be opened, so only a
    // copy of the stored element can reproduce it in the later save.
    const json absent = json::parse(R"({"name": "not connected", "scrollZoom": {"zoom": 3.0}, "filter": []})");
    // nlohmann turns a braced list of pairs that begin with a text into an object and other lists
    // into an array, so this is one object whose devices are an array of three.
    writeText(userFile("configuration.json"),
              json{{"devices", {absent, {{"name", "VC-1 11"}}, {{"name", "VC-2 22"}}}}}.dump());
    model->loadDefaultConfiguration();
    ASSERT_EQ(model->getDevices().size(), 2u);
    // Setting the flag alone changes nothing in the model; update() is the call that notices the
    // loss and drops the camera from the open ones.
    fake(model->getDevices().front()).lost = true;
    model->update();
    ASSERT_EQ(model->getDevices().size(), 1u);
    model->saveDefaultConfiguration();
    json saved = readJson(userFile("configuration.json"));
    ASSERT_EQ(saved["devices"].size(), 3u) << saved.dump();
    // Open cameras are written first and the remembered ones after them, here the one missing at
    // the load before the one lost later.
    EXPECT_EQ(saved["devices"][0]["name"], "VC-2 22");
    EXPECT_EQ(saved["devices"][1], absent) << "kept as the user stored it";
    EXPECT_EQ(saved["devices"][2]["name"], "VC-1 11") << "the lost camera";

    // Back at the next start, the lost camera is saved once, as an open camera.
    model->loadDefaultConfiguration();
    EXPECT_EQ(model->getDevices().size(), 2u);
    model->saveDefaultConfiguration();
    saved = readJson(userFile("configuration.json"));
    std::vector<std::string> names;
    for (const auto& element : saved["devices"]) {
        names.push_back(element["name"]);
    }
    // VC-1 11 is open again and comes after VC-2 22, because the file listed it last. Had it also
    // stayed among the remembered cameras, it would appear twice.
    EXPECT_EQ(names, (std::vector<std::string>{"VC-2 22", "VC-1 11", "not connected"}));
}

TEST_F(Configuration, APlugInStateThatCannotBeSavedFailsTheSaveAndLeavesTheFile)
{
    open(L"VC-1 11");
    const auto path = home.path() / "set-up.json";
    writeText(path, "previous");
    plugin->state = "{ not json";
    // The save has to fail before it touches the file, or the earlier text would be gone.
    EXPECT_FALSE(model->save_configuration(path.wstring(), true));
    EXPECT_NE(model->lastSaveError().find("the state of the plug-in 'rec' cannot be saved"), std::string::npos)
        << model->lastSaveError();
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
    plugin->state = R"({"ok": 1})";
    EXPECT_TRUE(model->save_configuration(path.wstring(), true));
    // A save that succeeds also clears the message left by the failed one.
    EXPECT_TRUE(model->lastSaveError().empty());
}

TEST_F(Configuration, ALoadCannotBeReenteredFromItsProgressCallback)
{
    writeText(userFile("configuration.json"), R"({"devices": [{"name": "VC-1 11"}, {"name": "VC-3 33"}]})");
    int nested = 0;
    ASSERT_TRUE(model->load_configuration(userFile("configuration.json").wstring(), false, [&] {
        // Only the first call tries the inner load, since the log is later expected to hold
        // exactly one warning.
        if (nested++ == 0) {
            EXPECT_TRUE(model->isLoadingConfiguration());
            EXPECT_FALSE(model->load_configuration(userFile("configuration.json").wstring(), false, {}));
        }
    }));
    // The refused inner load must not disturb the outer one: both cameras are open, and the flag
    // is down once the outer load has returned.
    EXPECT_FALSE(model->isLoadingConfiguration());
    EXPECT_EQ(model->getDevices().size(), 2u);
    EXPECT_EQ(log->texts("warning"),
              std::vector<std::string>{"load_configuration: a configuration is being loaded already."});
}

// Each camera of a load with progress opens off the loading thread, which keeps calling the progress meanwhile (the
// window answers through it): an open that waits (for the camera's last connection to end) ends while the load
// ticks. A load ended meanwhile (the window closed) keeps nothing of the camera that was opening.
TEST_F(Configuration, ALoadWithProgressTicksWhileACameraOpensAndAnEndedLoadKeepsNothingOfIt)
{
    writeText(userFile("configuration.json"), R"({"devices": [{"name": "VC-1 11"}, {"name": "VC-2 22"}]})");
    const std::wstring path = userFile("configuration.json").wstring();
    // Counted on the loading thread and read on the thread that opens the camera, hence atomic.
    std::atomic<int> ticks{0};
    const auto ticked = [&](int n) {
        return testsupport::waitUntil([&] { return ticks.load() >= n; }, std::chrono::seconds(10));
    };
    // The camera does not finish opening until three more ticks have come than at its start. If
    // the load stood still meanwhile, the wait would run out after ten seconds and fail the test.
    factory->prepare = [&](FakeDevice& d) { d.whileOpeningByName = [&] { EXPECT_TRUE(ticked(ticks.load() + 3)); }; };
    ASSERT_TRUE(model->load_configuration(path, false, [&] { ++ticks; }));
    ASSERT_EQ(model->getDevices().size(), 2u);
    EXPECT_TRUE(fake(model->getDevices()[1]).running);

    std::atomic<bool> opening{false}, ended{false};
    factory->prepare = [&](FakeDevice& d) {
        // Holds the camera in its opening until the load has been ended, so the abort is certain
        // to fall into that time.
        d.whileOpeningByName = [&] {
            opening = true;
            EXPECT_TRUE(testsupport::waitUntil([&] { return ended.load(); }, std::chrono::seconds(10)));
        };
    };
    events.clear();
    EXPECT_FALSE(model->load_configuration(path, false, [&] {
        // The first flag waits until a camera is opening, and exchange() lets just one call abort
        // although the progress keeps being called. ended turns true shortly before the abort, but
        // the loading thread is still inside this callback and cannot take over the camera in
        // between.
        if (opening && !ended.exchange(true)) {
            model->abortConfigurationLoad();
        }
    }));
    EXPECT_TRUE(ended);
    // The two cameras from the first load are gone as well, since this load was replacing them.
    EXPECT_TRUE(model->getDevices().empty());
    // A camera that joins the model begins with a "selected" event, so a count of 0 shows that
    // this one never got that far.
    EXPECT_EQ(std::count(events.begin(), events.end(), "selected VC-1 11"), 0) << "the camera that opened was added";
}

TEST_F(Configuration, AFailedSaveReportsAndKeepsTheOldFile)
{
    const auto path = home.path() / "missing folder" / "c.json";
    EXPECT_FALSE(model->save_configuration(path.wstring(), false));
    ASSERT_EQ(log->texts("error").size(), 1u);
    EXPECT_EQ(log->texts("error")[0].rfind("save_configuration: Failed to save file. what(): ", 0), 0u);
    // With no camera open a save still succeeds, and devices is written as an empty list, not left
    // out or null.
    EXPECT_TRUE(model->save_configuration((home.path() / "empty.json").wstring(), false));
    EXPECT_EQ(readJson(home.path() / "empty.json")["devices"], json::array());
}

} // namespace
