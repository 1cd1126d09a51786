/*
 * Tests the parts that plug-ins build on: workspaces per camera, the lookup of open devices, the
 * defaults of PluginBase, and settings files with their names. Small workspace and plug-in types
 * make the callbacks visible, and contexts with a scripted list of devices take the application's
 * place. The file tests write into temporary folders and read the log and the list of kept damaged
 * files to see how a failure was handled. DeviceFileNames gets its cameras from a table, so camera
 * and expected name share an index.
 */
#include "FakeDevice.h"
#include "PluginFixture.h"

#include "helper/FileUtil.h"
#include "helper/ParameterContainer.h"
#include "plugin_framework/PluginHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// A workspace that counts how often it was given a camera and lets a test report a change as if
// its settings had been edited.
struct Counter : app::Plugin::IWorkspace {
    Counter(app::Plugin::PluginContext* c, vyn::DeviceInfo d) : IWorkspace(c, std::move(d)) {}
    void setDevice(const vyn::DeviceInfo& info) override
    {
        // The base keeps the camera that getDevice() returns, so counting alone would lose it.
        IWorkspace::setDevice(info);
        ++setDeviceCalls;
    }
    // The plug-in that made the workspace is expected to have set this callback. The call should
    // arrive in its requestUpdate.
    void change() { changedCallback(this); }
    int setDeviceCalls = 0;
};

// A second workspace type, used only to ask for a camera's workspace with the wrong type.
struct Other : app::Plugin::IWorkspace {
    Other(app::Plugin::PluginContext* c, vyn::DeviceInfo d) : IWorkspace(c, std::move(d)) {}
};

// Leaves everything but loading, unloading and requestUpdate to PluginBase, so the tests see the
// defaults of the base class.
struct Bare : app::Plugin::PluginBase {
    using PluginBase::PluginBase;
    void onLoad() override {}
    void onUnload() override {}
    void requestUpdate(app::Plugin::IWorkspace* w) override { updated.push_back(w); }
    std::vector<app::Plugin::IWorkspace*> updated;
};

using Workspaces = TwoCameras;

TEST_F(Workspaces, OnePerCameraCreatedOnFirstUseAndReportingChanges)
{
    NullContext context;
    Bare plugin(&context, "bare");
    auto a = plugin.getWorkspace<Counter>(first);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->setDeviceCalls, 1) << "setDevice runs before the caller gets the workspace";
    EXPECT_EQ(a->context, &context);
    // Another device-information object of the same camera finds the same workspace.
    const auto again = devices();
    // The comparison is of pointers: the camera decides which workspace is found, not the object
    // that describes it.
    EXPECT_EQ(plugin.getWorkspace<Counter>(again[0]), a);
    EXPECT_NE(plugin.getWorkspace<Counter>(second), a);
    // Asking with another workspace type gives nothing and replaces nothing.
    EXPECT_FALSE(plugin.getWorkspace<Other>(first));
    EXPECT_EQ(plugin.getWorkspace<Counter>(first), a);

    a->change();
    // Exactly one element: creating the workspaces above must not have counted as a change.
    EXPECT_EQ(plugin.updated, std::vector<app::Plugin::IWorkspace*>{a.get()});

    // Removing it leaves the holder's workspace usable; the next request makes a new one.
    plugin.removeWorkspace(first);
    // The second removal finds nothing and must do no harm.
    plugin.removeWorkspace(first);
    EXPECT_EQ(a->getDevice().uniqueName(), "VC-1 11");
    // Holding on to the old workspace makes this comparison sound, since a new object cannot be
    // given the same address while the old one lives.
    EXPECT_NE(plugin.getWorkspace<Counter>(first), a);

    // setWorkspace moves a workspace to another camera.
    plugin.setWorkspace(second, a);
    // The second camera already had a workspace from the request above, so this also shows that
    // setWorkspace replaces one.
    EXPECT_EQ(plugin.getWorkspace<Counter>(second), a);
    EXPECT_EQ(a->getDevice().uniqueName(), "VC-2 22");
}

TEST_F(Workspaces, GetWorkspaceIsSafeFromManyThreads)
{
    NullContext context;
    Bare plugin(&context, "bare");
    std::vector<std::shared_ptr<Counter>> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        // Even threads ask for the first camera and odd ones for the second, so four threads
        // compete for each. Every thread writes a slot of its own, and the vector does not grow,
        // so the results need no lock.
        threads.emplace_back([&, i] { got[i] = plugin.getWorkspace<Counter>(i % 2 ? second : first); });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Slots 0 and 1 are the references for their cameras: got[5], for instance, must be the same
    // pointer as got[1].
    for (size_t i = 2; i < got.size(); ++i) {
        EXPECT_EQ(got[i], got[i % 2]);
    }
}

TEST_F(Workspaces, OpenControllerIsTheOpenDeviceOfTheSameCamera)
{
    struct Open : NullContext {
        // The two vectors hold different pointer types, so the result is built element by element
        // from iterators.
        std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override { return {open.begin(), open.end()}; }
        std::vector<std::shared_ptr<app::IDeviceController>> open;
    } context;
    auto firstOpen = std::make_shared<FakeDevice>();
    firstOpen->info = first;
    // The match comes last, behind a null pointer and a device whose information was never set, so
    // the search has to get past both.
    context.open = {nullptr, std::make_shared<FakeDevice>(), firstOpen};
    EXPECT_EQ(context.openController(devices()[0]), firstOpen) << "another object of the same camera";
    EXPECT_FALSE(context.openController(second)) << "not open";
    // The list holds a device without information, so a plain comparison could take it for a
    // match.
    EXPECT_FALSE(context.openController(vyn::DeviceInfo())) << "an empty device is never open";
}

// A unique name is unique per interface only: a USB3 Vision camera named like a virtual one is another camera.
TEST_F(Workspaces, OpenControllerTellsCamerasOfOneNameOnTwoInterfacesApart)
{
    // One camera is listed under "devices" and the other on "usb_bus". The two must come out under
    // the same unique name, which the size check below confirms.
    configure(R"({"aravis":true,"devices":[{"model":"AV-2000","serial":"0042","unique_name":"AV-2000-0042"}],
                 "usb_bus":[{"vendor_id":6834,"product_id":2,"interfaces":[[239,5],[239,5]],"open_error":-3,
                             "location":"2-1.4","manufacturer":"Acme Vision","product":"AV-2000","serial":"0042"}]})");
    std::vector<vyn::DeviceInfo> named;
    for (const auto& device : devices()) {
        if (device.uniqueName() == "AV-2000-0042")
            named.push_back(device);
    }
    ASSERT_EQ(named.size(), 2u);
    // If both had the same interface, the loop below could not show what tells them apart.
    ASSERT_FALSE(named[0].getInterface() == named[1].getInterface());
    struct Open : NullContext {
        std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override { return {open.begin(), open.end()}; }
        std::vector<std::shared_ptr<app::IDeviceController>> open;
    };
    // Each of the two is opened in turn, so a lookup that simply took the first camera of that
    // name would fail in one of the rounds.
    for (size_t opened : {0u, 1u}) {
        Open context;
        auto device = std::make_shared<FakeDevice>();
        device->info = named[opened];
        context.open = {device};
        EXPECT_EQ(context.openController(named[opened]), device) << opened;
        EXPECT_FALSE(context.openController(named[1 - opened])) << opened;
    }
}

TEST(PluginBase, APluginThatOverridesOnlyLoadAndUnloadHasNothingToSave)
{
    NullContext context;
    Bare plugin(&context, "bare");
    EXPECT_EQ(plugin.identifier(), "bare");
    EXPECT_EQ(plugin.serialize(vyn::DeviceInfo()), "");
    EXPECT_EQ(plugin.serialize_global(), "");
    // The default ignores the text, so even one that cannot be parsed must not throw.
    plugin.deserialize(vyn::DeviceInfo(), "not even json");
    plugin.deviceOpened(vyn::DeviceInfo());
    plugin.frameReceived(vyn::DeviceInfo(), kelpix::image_descriptor{});
}

class ParameterFiles : public ::testing::Test {
protected:
    ParameterFiles()
    {
        // 7 and "start" are the values the tests look for whenever a load must change nothing.
        params.addInt(L"Count", 0, 100, 7);
        params.addString(L"Name", L"start");
    }
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    helper::ParameterContainer params;
};

TEST_F(ParameterFiles, SaveAndLoadRoundTrip)
{
    const auto path = (dir.path() / "settings.json").wstring();
    // Saved before the values change, so the load has to bring back 7 and "start" over 42 and
    // "changed".
    helper::saveParametersFile(params, path);
    params.setInt(L"Count", 42);
    params.setString(L"Name", L"changed");
    helper::loadParametersFile(params, path);
    EXPECT_EQ(params.getInt(L"Count"), 7);
    EXPECT_EQ(params.getString(L"Name"), L"start");
    EXPECT_TRUE(log.texts("error").empty());
}

TEST_F(ParameterFiles, MissingBrokenAndUnwritableFiles)
{
    helper::loadParametersFile(params, (dir.path() / "missing.json").wstring());
    EXPECT_EQ(params.getInt(L"Count"), 7);
    // A missing file is the normal first start, so nothing may be logged at any level.
    EXPECT_TRUE(log.lines().empty());

    const auto unwritable = dir.path() / "no folder" / "settings.json";
    helper::saveParametersFile(params, unwritable.wstring());
    // Saving does not create the folder, so the write fails. That is logged as one error with the
    // path and is not thrown.
    EXPECT_EQ(log.texts("error"),
              std::vector<std::string>{"Failed to save ParameterContainer to file: " + unwritable.string()});
    EXPECT_FALSE(std::filesystem::exists(unwritable));

    // A broken file changes nothing and never throws.
    const auto broken = dir.path() / "broken.json";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the load opens it.
    std::ofstream(broken) << "{ \"parameters\": [";
    helper::loadParametersFile(params, broken.wstring());
    EXPECT_EQ(params.getInt(L"Count"), 7);
}

TEST_F(ParameterFiles, AFileNotReadWholeIsKeptAndTheValuesStayAsTheyWere)
{
    struct Case {
        const char* label;
        std::string content;
    };
    // Most cases carry a Count of 42 next to the damage, so a load that applied values as it went
    // would leave 42 instead of 7. In the last case the text of Name alone has the permitted
    // number of bytes, and what surrounds it takes the file over the limit.
    const std::vector<Case> cases = {
        {"truncated", R"({"parameters": {"Count": {"value": 42}, "Name": {"va)"},
        {"a list", "[]"},
        {"no parameters", R"({"Count": 42})"},
        {"wrong types", R"({"parameters": {"Count": {"value": 42}, "Name": {"value": 5}}})"},
        {"parameters of the wrong type", R"({"parameters": [42, "changed"]})"},
        {"too deep",
         R"({"parameters": {"Count": {"value": 42}, "x": )" + std::string(200, '[') + std::string(200, ']') + "}}"},
        {"too large", R"({"parameters": {"Count": {"value": 42}, "Name": {"value": ")" +
                          std::string(helper::maxSettingsFileBytes, 'x') + "\"}}}"},
    };
    const auto path = dir.path() / "camera_avi-settings.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // += works on a copy, so path itself keeps its name. The file kept by the previous case is
        // removed, so the one read below must come from this case.
        fs::remove(fs::path(path) += ".broken");
        // Taking the list also empties it. Without this, the count of one below could include
        // files that were kept earlier.
        helper::takeKeptDamagedFiles();
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_FALSE(app::loadDeviceSettings(params, path.wstring()));
        EXPECT_EQ(params.getInt(L"Count"), 7) << "no mix of stored and default values";
        EXPECT_EQ(params.getString(L"Name"), L"start");
        // The damaged file is moved aside, so the next save cannot overwrite what the user had in
        // it.
        EXPECT_FALSE(fs::exists(path));
        std::ifstream kept(fs::path(path) += ".broken", std::ios::binary);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both contents, which are
        // very long in the last case.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == c.content) << "kept byte for byte";
        EXPECT_EQ(helper::takeKeptDamagedFiles().size(), 1u) << "named for the box";
    }
    // A file without a parameter added since is whole: the new one keeps its default.
    std::ofstream(path) << R"({"parameters": {"Count": {"type": 1, "value": 42}}})";
    // Name is absent here but nothing is damaged. That counts as success, and the file stays where
    // it is.
    EXPECT_TRUE(app::loadDeviceSettings(params, path.wstring()));
    EXPECT_EQ(params.getInt(L"Count"), 42);
    EXPECT_TRUE(fs::exists(path));
}

// Cameras named as users' cameras are: ordinary names, names a file name cannot hold, names that differ only there.
class DeviceFileNames : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        if (HasFatalFailure())
            return;
        nlohmann::json list = nlohmann::json::array();
        // The cameras are configured in the table's order, and the tests rely on cameras[i]
        // belonging to cases[i].
        for (const Case& c : cases)
            list.push_back({{"model", "VC"}, {"serial", "1"}, {"unique_name", c.uniqueName}});
        configure(nlohmann::json{{"devices", list}}.dump());
        cameras = devices();
        // Fatal, because the tests index cameras by the table's positions.
        ASSERT_EQ(cameras.size(), std::size(cases));
    }

    // A fileName that ends in "~" is only the beginning of the expected name, as the hash after it
    // is not spelled out in the table.
    struct Case {
        std::string uniqueName;
        std::wstring fileName;   // the base every plug-in names the device's files with
        std::wstring legacyName; // the overlay and measurement files' base before
    };
    // "~" and a hash follow a name that had to be changed; the hash is FNV-1a of the unique name.
    static inline const Case cases[] = {
        {"DMK 33UX264 4711", L"DMK 33UX264 4711", L"DMK 33UX264 4711"},
        {"A_B", L"A_B", L"A_B"},
        {"A:B", L"A_B~", L"A_B"},
        {"A/B", L"A_B~", L"A_B"},
        {"Cam<1>:\"/\\?*", L"Cam_1_______~", L"Cam_1_______"},
        {"tab\there", L"tab_here~", L"tab\there"},
        {"..", L"..~", L".."},
    };
    std::vector<vyn::DeviceInfo> cameras;
};

TEST_F(DeviceFileNames, OrdinaryNamesKeepTheirFilesAndDistinctNamesNeverShareOne)
{
    std::set<std::wstring> seen;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.uniqueName);
        ASSERT_EQ(cameras[i].uniqueName(), c.uniqueName);
        const std::wstring name = app::deviceFileName(cameras[i]);
        if (c.fileName.back() == L'~') {
            EXPECT_EQ(name.substr(0, c.fileName.size()), c.fileName);
            // For "A:B" the table has the four characters of "A_B~", so the whole name must have
            // twelve.
            EXPECT_EQ(name.size(), c.fileName.size() + 8) << "eight hex digits";
        } else {
            EXPECT_EQ(name, c.fileName);
        }
        // The older names could clash: "A_B", "A:B" and "A/B" all gave "A_B". The hash in the
        // current names keeps the three apart.
        EXPECT_EQ(app::legacyDeviceFileName(cameras[i]), c.legacyName);
        EXPECT_EQ(name, helper::deviceFileBaseName(c.uniqueName)) << "the capture plug-ins' name, unchanged";
        // insert reports false when the name is already in the set, that is, when an earlier
        // camera of the table got the same one.
        EXPECT_TRUE(seen.insert(name).second) << "shared with another camera";
    }
}

TEST_F(DeviceFileNames, AFileUnderTheOlderNameIsReadUntilTheCurrentOneExists)
{
    testsupport::TempDir dir;
    // The caller decides how a base name becomes a path, so deviceFileToRead can try the current
    // and the older name without knowing the folder or the ending.
    const auto pathFor = [&dir](const std::wstring& base) { return dir.path() / (base + L"_overlays.json"); };
    const vyn::DeviceInfo& ordinary = cameras[0];
    const vyn::DeviceInfo& odd = cameras[2]; // "A:B"
    // Nothing stored: the current name, where the next save writes.
    EXPECT_EQ(app::deviceFileToRead(odd, pathFor), pathFor(app::deviceFileName(odd)));
    std::ofstream(pathFor(L"A_B")) << "{}";
    // The current name has no file yet, so the older one is used.
    EXPECT_EQ(app::deviceFileToRead(odd, pathFor), pathFor(L"A_B"));
    std::ofstream(pathFor(app::deviceFileName(odd))) << "{}";
    // Both files exist now and the current one wins, so a later save is not hidden by the older
    // file.
    EXPECT_EQ(app::deviceFileToRead(odd, pathFor), pathFor(app::deviceFileName(odd)));
    // An ordinary name has one file name only.
    std::ofstream(pathFor(L"DMK 33UX264 4711")) << "{}";
    EXPECT_EQ(app::deviceFileToRead(ordinary, pathFor), pathFor(L"DMK 33UX264 4711"));
}

TEST(AskQuestion, WithoutAnApplicationContextNobodyIsAsked)
{
    std::wstring value = L"kept";
    // The refusal must also leave the caller's text alone, since a caller may go on using it.
    EXPECT_FALSE(helper::askQuestion(L"Title", L"Label", value));
    EXPECT_EQ(value, L"kept");
}

} // namespace
