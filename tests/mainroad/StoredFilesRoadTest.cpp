// The real program started on damaged and hostile stored files, and its saves hit by faults: it starts, shows its
// window, keeps every file it could not read whole beside itself byte for byte, tells the user once, and closes
// with exit code 0 without losing what the user stored.
#include "Road.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <map>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using nlohmann::json;

namespace mainroad {
namespace {

const std::string cameraName = "Stored-Cam";
const char* const virtualCameras = R"({"devices": [{"unique_name": "Stored-Cam", "serial": "SC01"}]})";
const std::string configurationNamingTheCamera = R"({"devices": [{"name": "Stored-Cam"}]})";

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

class StoredFiles : public Road {
protected:
    void SetUp() override
    {
        Road::SetUp();
        environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES", virtualCameras);
    }

    void write(const std::string& name, const std::string& content)
    {
        std::ofstream(userFolder() / name, std::ios::binary) << content;
    }

    // What a run of the program showed until its window closed.
    struct Run {
        bool shown = false;
        bool exited = false;
        int exitCode = -1;
        int errorBoxes = 0;
        QRect geometry;
    };

    // Starts the program, answers every box and dialog it shows until it stays with its main window alone, then
    // closes that window as the window manager does.
    Run startAndClose(const std::string& waitForLog = "Device Opened", const std::string& screenshot = {})
    {
        Run run;
        Program program(environment_);
        const WindowId window = waitForMainWindow(program);
        run.shown = window != 0;
        if (!run.shown) {
            return run;
        }
        if (!waitForLog.empty()) {
            waitFor([&] { return log().find(waitForLog) != std::string::npos || !program.running(); });
        }
        run.errorBoxes = answerEverything(program, window);
        run.geometry = x11_.geometry(window);
        if (!screenshot.empty()) {
            saveScreenshot(grab(window), screenshot.c_str());
        }
        x11_.requestClose(window);
        run.errorBoxes += answerUntilExit(program, window);
        run.exited = !program.running();
        run.exitCode = program.exitCode();
        return run;
    }

    // Answers every box of the close until the program has ended, however long the close takes to show them (its
    // saves run first); returns how many "Error" boxes it saw.
    int answerUntilExit(Program& program, WindowId mainWindow)
    {
        std::set<WindowId> errors;
        waitFor([&] {
            for (const WindowId w : x11_.topLevels(program.pid())) {
                if (w != mainWindow) {
                    noteBox(w, errors);
                    x11_.requestClose(w);
                }
            }
            return !program.running();
        });
        return int(errors.size());
    }

    // Counts an "Error" box once, and pictures the first one where a picture was asked for.
    void noteBox(WindowId w, std::set<WindowId>& errors)
    {
        if (x11_.title(w) == "Error" && errors.insert(w).second && !boxScreenshot_.empty()) {
            // Painted, the box shows its text: anti-aliased letters in many shades.
            waitFor([&] { return colourCount(grab(w)) > 8; }, std::chrono::seconds(10));
            saveScreenshot(grab(w), boxScreenshot_.c_str());
            boxScreenshot_.clear();
        }
    }

    // Closes every other window of the program until none came for quiet; returns how many "Error" boxes it saw.
    int answerEverything(Program& program, WindowId mainWindow,
                         std::chrono::milliseconds quiet = std::chrono::seconds(3))
    {
        std::set<WindowId> errors;
        auto lastSeen = std::chrono::steady_clock::now();
        waitFor([&] {
            if (!program.running()) {
                return true;
            }
            for (const WindowId w : x11_.topLevels(program.pid())) {
                if (w == mainWindow) {
                    continue;
                }
                noteBox(w, errors);
                x11_.requestClose(w);
                lastSeen = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - lastSeen > quiet;
        });
        return int(errors.size());
    }

    // Where the next "Error" box is pictured; empty for none.
    std::string boxScreenshot_;
};

// One stored file and what it holds; the configuration names the present camera unless the case replaces it.
struct HostileFile {
    const char* label;
    std::string file;
    std::string content;
};

std::vector<HostileFile> hostileFiles()
{
    const std::string stateFile = cameraName + ".json";
    const std::string filterFile = cameraName + "_BrightnessContrast_.json";
    return {
        {"configuration truncated", "configuration.json", R"({"devices": [{"name": "Stored-Cam", "scrollZo)"},
        {"configuration of wrong types", "configuration.json",
         R"({"devices": [{"name": "Stored-Cam", "scrollZoom": 7}]})"},
        {"configuration of numbers beyond double", "configuration.json",
         R"({"devices": [{"name": "Stored-Cam", "scrollZoom": {"zoom": 1, "rotation": -1e999, "scroll_x": 1e400}}]})"},
        {"configuration of invalid UTF-8", "configuration.json", "{\"devices\": [{\"name\": \"\xff\xfe\"}]}"},
        {"configuration nested deeply", "configuration.json",
         R"({"devices": [{"name": "Stored-Cam", "scrollZoom": {"a": )" + nested(100000) + "}}]}"},
        {"configuration with plug-ins nested deeply", "configuration.json",
         R"({"devices": [{"name": "Stored-Cam", "plugins": )" + nested(100000) + "}]}"},
        {"configuration of a million devices", "configuration.json",
         [] {
             std::string text = R"({"devices": [)";
             for (int i = 0; i < 1000000; ++i) {
                 text += R"({"name": "Cam-)" + std::to_string(i) + "\"},";
             }
             return text + R"({"name": "Stored-Cam"}]})";
         }()},
        {"window settings truncated", "window_settings.json", R"({"language": "en-US", "position-size": {)"},
        {"window settings nested deeply", "window_settings.json", R"({"language": )" + nested(100000) + "}"},
        {"window settings of wrong types", "window_settings.json",
         R"({"language": 5, "position-size": {"position": {"x": "a", "y": null}}})"},
        {"camera state truncated", stateFile, R"({"format": "vyncore-device-state", "features": {"Gain)"},
        {"camera state of wrong types", stateFile, R"([1, 2, 3])"},
        {"camera state nested deeply", stateFile, R"({"features": )" + nested(100000) + "}"},
        {"filter file truncated", filterFile, R"({"parameters": {"Brigh)"},
        {"filter file of wrong types", filterFile, R"({"parameters": {"Brightness": {"value": [1, 2]}}})"},
        {"filter file nested deeply", filterFile, R"({"parameters": )" + nested(100000) + "}"},
    };
}

TEST_F(StoredFiles, EveryDamagedFileIsKeptBesideWhileTheProgramStartsAndTellsTheUserOnce)
{
    for (const HostileFile& hostile : hostileFiles()) {
        SCOPED_TRACE(hostile.label);
        fs::remove_all(userFolder());
        fs::create_directories(userFolder());
        write("configuration.json", configurationNamingTheCamera);
        // A copy kept by an earlier start stays as it is.
        write(hostile.file + ".broken", "kept before");
        write(hostile.file, hostile.content);

        // A large file takes a loaded machine seconds to read: the boxes are answered once it was kept.
        const Run run = startAndClose("Kept the damaged file as");
        ASSERT_TRUE(run.shown) << log();
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0) << log();
        EXPECT_EQ(readText(userFolder() / (hostile.file + ".broken")), "kept before");
        EXPECT_TRUE(readText(userFolder() / (hostile.file + ".1.broken")) == hostile.content)
            << "the damaged file is not kept byte for byte\n"
            << log();
        EXPECT_EQ(run.errorBoxes, 1) << "the user is told once\n" << log();
        // Whatever was written in its place is whole.
        if (fs::exists(userFolder() / hostile.file)) {
            EXPECT_FALSE(json::parse(readText(userFolder() / hostile.file), nullptr, false).is_discarded());
        }
    }
}

// The plug-ins' files that the start with the camera open reads.
std::vector<std::string> plugInFiles()
{
    return {cameraName + "_avi-settings.json",
            cameraName + "_sequence2.json",
            cameraName + "_roiFormat.json",
            cameraName + "histogram2.json",
            "measure-config-" + cameraName + ".json",
            "measure-appearance.json",
            "measure-settings.json",
            "overlay-settings.json"};
}

TEST_F(StoredFiles, EveryPlugInFileNotReadWholeIsKeptBesideAndNamedInOneBox)
{
    const std::vector<std::pair<const char*, std::string>> damages = {
        {"truncated", R"({"parameters": {"Quality": {"type": 1, "val)"},
        {"a list", "[]"},
        {"wrong types", R"({"parameters": 5, "microscopes": [{"name": 5}], "selected-microscope": []})"},
        {"too deep", R"({"parameters": )" + nested(1000) + "}"},
        // Beyond what any plug-in file may hold.
        {"too large", R"({"parameters": {}, "x": ")" + std::string(std::size_t{5} << 20, 'x') + "\"}"},
    };
    for (const auto& [label, content] : damages) {
        SCOPED_TRACE(label);
        fs::remove_all(userFolder());
        fs::create_directories(userFolder());
        write("configuration.json", configurationNamingTheCamera);
        for (const std::string& file : plugInFiles()) {
            write(file, content);
        }
        if (std::string(label) == "truncated") {
            boxScreenshot_ = "plugin_files_kept_box";
        }
        const Run run = startAndClose("Device Opened");
        ASSERT_TRUE(run.shown) << log();
        EXPECT_EQ(run.exitCode, 0) << log();
        EXPECT_EQ(run.errorBoxes, 1) << "one box names every file kept\n" << log();
        for (const std::string& file : plugInFiles()) {
            SCOPED_TRACE(file);
            EXPECT_TRUE(readText(userFolder() / (file + ".broken")) == content) << "not kept byte for byte\n" << log();
            // What the close wrote in its place holds the defaults, whole.
            const std::string written = readText(userFolder() / file);
            EXPECT_FALSE(written.empty());
            EXPECT_TRUE(json::parse(written, nullptr, false).is_object()) << written.substr(0, 200);
        }
    }
}

// A folder where a stored file should be cannot be read, like a file without permission or on a failing disk:
// what it holds is no damage to keep aside, so it stays where it is, and the one box says why it was not read.
TEST_F(StoredFiles, StoredFilesThatCannotBeReadStayWhereTheyAreAndAreToldInTheOneBox)
{
    const std::vector<std::string> unreadable = {"window_settings.json", cameraName + "_roiFormat.json",
                                                 "measure-config-" + cameraName + ".json", "overlay-settings.json"};
    write("configuration.json", configurationNamingTheCamera);
    for (const std::string& file : unreadable) {
        fs::create_directories(userFolder() / file);
        write(file + "/inside", "the user's");
    }
    write(cameraName + "_avi-settings.json", "[]"); // damaged: kept aside, in the same box
    boxScreenshot_ = "unreadable_files_box";
    const Run run = startAndClose("Device Opened");
    ASSERT_TRUE(run.shown) << log();
    EXPECT_EQ(run.exitCode, 0) << log();
    EXPECT_EQ(run.errorBoxes, 1) << "one box names every file, and the close tells them no more\n" << log();
    EXPECT_NE(log().find("the file cannot be read: it is a folder"), std::string::npos) << log();
    for (const std::string& file : unreadable) {
        SCOPED_TRACE(file);
        EXPECT_EQ(readText(userFolder() / file / "inside"), "the user's");
        EXPECT_FALSE(fs::exists(userFolder() / (file + ".broken")));
        EXPECT_NE(log().find("The file " + (userFolder() / file).string() + " could not be read; it stays as it is"),
                  std::string::npos)
            << log();
    }
    EXPECT_EQ(readText(userFolder() / (cameraName + "_avi-settings.json.broken")), "[]");
}

TEST_F(StoredFiles, WindowGeometryBeyondTheScreensIsFittedToThem)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"huge size", R"({"x": 10, "y": 10}, "size": {"x": 32767, "y": 40000})"},
        {"size of 1e30", R"({"x": 10, "y": 10}, "size": {"x": 1e30, "y": 1e30})"},
        {"far position", R"({"x": 100000, "y": -100000}, "size": {"x": 1100, "y": 800})"},
    };
    for (const auto& [label, positionSize] : cases) {
        SCOPED_TRACE(label);
        write("configuration.json", configurationNamingTheCamera);
        write("window_settings.json",
              R"({"language": "en-US", "position-size": {"maximized": false, "position": )" + positionSize + "}}");
        const Run run = startAndClose("Device Opened", std::string("stored_geometry_") + label[0]);
        ASSERT_TRUE(run.shown) << log();
        EXPECT_EQ(run.exitCode, 0) << log();
        EXPECT_EQ(run.errorBoxes, 0);
        EXPECT_TRUE(screen.contains(QPoint(run.geometry.center().x(), run.geometry.top() + 8)))
            << "the title bar is out of reach at " << run.geometry.x() << "," << run.geometry.y();
        EXPECT_LE(run.geometry.width(), std::max(screen.width(), 1024));
        EXPECT_LE(run.geometry.height(), std::max(screen.height(), 768));
    }
}

TEST_F(StoredFiles, ConfiguredCamerasThatAreNotThereStayInTheConfiguration)
{
    const json absent = {{"name", "Gone-Cam"}, {"scrollZoom", {{"zoom", 2.0}}}, {"filter", json::array()}};
    write("configuration.json", json{{"devices", {{{"name", cameraName}}, absent}}}.dump());
    boxScreenshot_ = "stored_cameras_not_found";
    const Run run = startAndClose();
    ASSERT_TRUE(run.shown) << log();
    EXPECT_EQ(run.exitCode, 0) << log();
    EXPECT_EQ(run.errorBoxes, 1) << "the user is told which cameras were not found";
    EXPECT_NE(log().find("device 'Gone-Cam' was not found; it stays in the configuration."), std::string::npos)
        << log();
    const json saved = json::parse(readText(userFolder() / "configuration.json"));
    ASSERT_EQ(saved["devices"].size(), 2u) << saved.dump();
    EXPECT_EQ(saved["devices"][0]["name"], cameraName);
    EXPECT_EQ(saved["devices"][1], absent);
}

TEST_F(StoredFiles, ACameraLostWhileRunningStaysInTheConfiguration)
{
    environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES",
                        R"({"devices": [{"unique_name": "Stored-Cam", "serial": "SC01", "lose_after_frames": 60}]})");
    write("configuration.json", configurationNamingTheCamera);
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitFor([&] { return log().find("Device Lost") != std::string::npos; })) << log();
    answerEverything(program, window);
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0);
    const json saved = json::parse(readText(userFolder() / "configuration.json"));
    ASSERT_EQ(saved["devices"].size(), 1u) << saved.dump();
    EXPECT_EQ(saved["devices"][0]["name"], cameraName);
}

// The text of one camera's entry as the program writes the configuration: pretty, inside "devices".
std::string entryText(const json& entry)
{
    const std::string whole = json{{"devices", {entry}}}.dump(4);
    const auto begin = whole.find("[\n") + 2;
    return whole.substr(begin, whole.rfind("\n    ]") - begin);
}

TEST_F(StoredFiles, AClosingSignalDuringTheStartKeepsTheCamerasTheLoadDidNotReach)
{
    // Two cameras that fail to open: the signal ends the first box, and the close it asks for runs in that box's
    // event loop or in the second box's, while the load is still at one of them.
    environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES", R"({"devices": [
        {"unique_name": "Cam-A", "serial": "SA01"},
        {"unique_name": "Cam-B", "serial": "SB01", "fail": "open"},
        {"unique_name": "Cam-C", "serial": "SC01", "fail": "open"},
        {"unique_name": "Cam-D", "serial": "SD01"},
        {"unique_name": "Cam-E", "serial": "SE01"}]})");
    json configured = {{"settings", {{"image_type", ".png"}, {"image_directory", "/tmp/pictures"}}}, {"devices", {}}};
    for (const char* name : {"Cam-A", "Cam-B", "Cam-C", "Cam-D", "Gone-Cam", "Cam-E"}) {
        configured["devices"].push_back(
            {{"name", name}, {"scrollZoom", {{"zoom", 1.75}, {"rotation", 90}, {"scroll_x", -12.5}}}});
    }
    write("configuration.json", configured.dump(4));
    Program program(environment_);
    ASSERT_NE(waitForMainWindow(program), 0u) << log();
    ASSERT_TRUE(waitFor([&] { return !x11_.topLevels(program.pid(), "Error").empty() || !program.running(); }))
        << log();
    // No box is answered: an answer could reach the first box before the signal does, and the close would then
    // come in the second box's loop or after the load, as the machine's speed decides. The close rejects the boxes.
    ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();

    const std::string text = readText(userFolder() / "configuration.json");
    const json saved = json::parse(text, nullptr, false);
    ASSERT_TRUE(saved.is_object()) << text;
    std::set<std::string> names;
    for (const json& entry : saved["devices"]) {
        names.insert(entry.value("name", ""));
    }
    // Cam-B failed to open before the close and leaves the configuration as a failed camera always did.
    for (const json& entry : configured["devices"]) {
        const std::string name = entry["name"];
        if (name == "Cam-A" || name == "Cam-B") {
            continue;
        }
        SCOPED_TRACE(name);
        EXPECT_EQ(names.count(name), 1u) << text << log();
        EXPECT_NE(text.find(entryText(entry)), std::string::npos) << "not kept byte for byte\n" << text;
    }
    EXPECT_EQ(names.count("Cam-A"), 1u) << "the camera opened before the close is saved too\n" << text;
    EXPECT_EQ(saved["settings"]["image_type"], ".png");
}

TEST_F(StoredFiles, ClosingSignalsSaveAndExitLikeTheWindowsClose)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove(userFolder() / "window_settings.json");
        write("configuration.json", configurationNamingTheCamera);
        Program program(environment_);
        ASSERT_NE(waitForMainWindow(program), 0u) << log();
        ASSERT_TRUE(waitFor([&] { return log().find("Device Opened") != std::string::npos; })) << log();
        ASSERT_EQ(::kill(pid_t(program.pid()), signal), 0);
        ASSERT_TRUE(program.waitForExit()) << log();
        EXPECT_EQ(program.exitCode(), 0) << log();
        EXPECT_TRUE(fs::exists(userFolder() / "window_settings.json"));
        const json saved = json::parse(readText(userFolder() / "configuration.json"));
        ASSERT_EQ(saved["devices"].size(), 1u) << saved.dump();
    }
}

TEST_F(StoredFiles, TemporaryFilesOfAKilledSaveAreRemovedAtTheNextStart)
{
    // A process id that no process has now.
    pid_t gone = 4000000;
    while (::kill(gone, 0) == 0 || errno != ESRCH) {
        --gone;
    }
    const std::string stale = "configuration.json.tmp" + std::to_string(gone) + "_0";
    write(stale, R"({"devices": [)");
    write("notes.tmp7", "not ours");
    write("configuration.json", configurationNamingTheCamera);
    const Run run = startAndClose();
    ASSERT_TRUE(run.shown) << log();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(userFolder() / stale));
    EXPECT_TRUE(fs::exists(userFolder() / "notes.tmp7"));
}

TEST_F(StoredFiles, AUserFolderThatCannotHoldTheLogStillStartsAndWritesNothingThere)
{
    fs::create_directories(userFolder() / "log.txt");
    write("configuration.json", configurationNamingTheCamera);
    write("measure-appearance.json", "[]"); // damaged, yet left as it is: nothing could replace it
    const auto listing = [this] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(userFolder())) {
            files[entry.path().string()] = entry.is_directory() ? "<folder>" : readText(entry.path());
        }
        return files;
    };
    const auto before = listing();
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << "the program ended before its window: " << program.exitCode();
    EXPECT_EQ(answerEverything(program, window), 1) << "the user is told that nothing will be saved";
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(listing(), before) << "the camera's and the plug-ins' files, the scripts: none is written";
}

// Mounts need a private mount namespace of the test's own; where the machine gives none, the test skips.
class SaveFaults : public StoredFiles {
protected:
    void SetUp() override
    {
        StoredFiles::SetUp();
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
        }
        fs::remove_all(userFolder());
        fs::create_directories(userFolder());
        if (::mount("tmpfs", userFolder().c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
        }
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_) {
            ::umount2(userFolder().c_str(), MNT_DETACH);
        }
        StoredFiles::TearDown();
    }
    bool mounted_ = false;
};

TEST_F(SaveFaults, AReadOnlyFolderStartsTellsOnceAndLeavesEveryFileAsItWas)
{
    write("configuration.json", configurationNamingTheCamera);
    write("window_settings.json", R"({"language": "en-US", "position-size": {"maximized": false,
        "position": {"x": 30, "y": 40}, "size": {"x": 1100, "y": 800}}})");
    const std::string window = readText(userFolder() / "window_settings.json");
    ASSERT_EQ(::mount("tmpfs", userFolder().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const Run run = startAndClose("", "read_only_folder");
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errorBoxes, 1) << "told once, at start";
    EXPECT_EQ(readText(userFolder() / "configuration.json"), configurationNamingTheCamera);
    EXPECT_EQ(readText(userFolder() / "window_settings.json"), window);
}

TEST_F(SaveFaults, AFullDiskKeepsTheOldFilesAndTellsTheReasonOnce)
{
    write("configuration.json", configurationNamingTheCamera);
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitFor([&] { return log().find("Device Opened") != std::string::npos; })) << log();
    answerEverything(program, window);
    // Fill what is left of the small disk.
    {
        std::ofstream filler(userFolder() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    std::FILE* top = std::fopen((userFolder() / "filler2").c_str(), "wb");
    while (top != nullptr && std::fputc('x', top) != EOF && std::fflush(top) == 0) {
    }
    if (top != nullptr) {
        std::fclose(top);
    }
    x11_.requestClose(window);
    boxScreenshot_ = "stored_full_disk";
    const int boxes = answerUntilExit(program, window);
    ASSERT_FALSE(program.running()) << "the close did not end\n" << log();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(boxes, 1) << "the failed saves are told once";
    EXPECT_EQ(readText(userFolder() / "configuration.json"), configurationNamingTheCamera);
    for (const auto& entry : fs::directory_iterator(userFolder())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "a partial file is left: " << entry.path();
    }
}

} // namespace
} // namespace mainroad
