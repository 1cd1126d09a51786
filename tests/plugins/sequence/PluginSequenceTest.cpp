// The image sequence plug-in: file names, when frames are saved, the overwrite questions, prefixes, the
// settings file and the dialogs.
#include "../CaptureContext.h"

#include "plugins/sequence/PluginSequence.h"

#include "ImageUtil/Image.h"
#include "device/save_image_thread.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "orvix_gui/input_manager.h"
#include "view_interfaces/ILiveView.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>

#include <sched.h>
#include <sys/mount.h>

namespace {

using app::ImageSequence2;
using app::PluginSequence;

// 5 March 2026, 14:07:09.042 UTC.
constexpr int64_t kMorning = 1772719629042;

// Fixture with one loaded plug-in and one open device. The tests set options on ws, the workspace
// the plug-in itself uses for that device, push frames through feed() and then read what the
// context recorded: saves, questions, messages and toasts. Time comes from nowMs alone, so no test
// has to wait for an interval.
class PluginSequenceTest : public CaptureTest {
protected:
    void SetUp() override
    {
        // The expected names hold local time. With the zone fixed to UTC, kMorning reads 14-07-09
        // on every machine; tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        CaptureTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so it has to be looked for
        // here before the context and the device are used.
        if (HasFatalFailure())
            return;
        plugin = std::make_shared<PluginSequence>(&context);
        plugin->onLoad();
        plugin->deviceOpened(device());
        ws = plugin->activeWorkspace();
        // Replaces the workspace's clock. The lambda holds this, so the workspace must not ask for
        // the time after the fixture is gone.
        ws->clock = [this] { return nowMs.load(); };
        folder = home->path() / "shots";
        std::filesystem::create_directories(folder);
        ws->setTargetDirectory(folder.wstring());
        // 8 x 4 pixels in rows of 32 bytes, four bytes a pixel. The descriptor only points into
        // pixels; whoever resizes that vector has to build the frame again.
        frame = {2, 8, 4, 32, false, pixels.data(), false};
    }
    // Gives up the test's own hold on the workspace first, then unloads and destroys the plug-in
    // while the context it was built with is still there. The plug-in is null when SetUp returned
    // early.
    void TearDown() override
    {
        ws.reset();
        if (plugin)
            plugin->onUnload();
        plugin.reset();
        CaptureTest::TearDown();
    }
    // Delivers each frame at the current time and moves the clock afterwards. So feed(20, 1000)
    // gives frames at 0 to 19 s and leaves the clock at 20 s; with a step of 0 all frames share
    // one millisecond.
    void feed(int count = 1, int64_t stepMs = 0)
    {
        for (int i = 0; i < count; ++i) {
            plugin->frameReceived(device(), frame);
            nowMs += stepMs;
        }
    }
    // Bare file names in the order the saves were asked for. They come from the context's record
    // and not from the folder, so tests that need the files on disk create them with touch().
    std::vector<std::string> savedNames()
    {
        std::vector<std::string> names;
        for (const auto& s : context.saved)
            names.push_back(std::filesystem::path(s.file).filename().string());
        return names;
    }
    std::string nextName() { return std::filesystem::path(ws->sequenceFilename()).filename().string(); }
    // The temporary stream closes at the end of the statement, so the file is on disk when this
    // returns.
    void touch(const std::string& name) { std::ofstream(folder / name) << "earlier"; }

    std::shared_ptr<PluginSequence> plugin;
    std::shared_ptr<ImageSequence2> ws;
    // Atomic because a test may feed frames from a second thread while the first one reads the
    // clock.
    std::atomic<int64_t> nowMs{kMorning};
    std::filesystem::path folder;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(8 * 4 * 4, 128);
    kelpix::image_descriptor frame;
};

TEST_F(PluginSequenceTest, FileNamesFollowTheSettings)
{
    struct Case {
        bool index, stamp;
        const wchar_t* format;
        bool millis;
        const wchar_t* type;
        const char* expected;
    };
    // The type is matched by its exact spelling: "PNG" gives .png, but "png" is not recognised and
    // ends up as .tiff. Milliseconds are padded to three digits, so 42 becomes -042.
    const Case cases[] = {
        {true, false, L"HH-MM-SS", false, L"PNG", "Image_7.png"},
        {true, true, L"HH-MM-SS", false, L"BMP", "Image_7 14-07-09.bmp"},
        {true, true, L"YY-MM-DD HH-MM-SS", true, L"JPG", "Image_7 2026-03-05 14-07-09-042.jpg"},
        {false, true, L"HH-MM-SS", false, L"TIFF", "Image 14-07-09.tiff"},
        {true, false, L"HH-MM-SS", false, L"JPEG", "Image_7.jpg"},
        {true, false, L"HH-MM-SS", false, L"png", "Image_7.tiff"},
    };
    // Set once for all cases: asking for the next name does not use up the index, so each name
    // that shows one shows 7.
    ws->setIndex(7);
    for (const Case& c : cases) {
        ws->setIndexEnabled(c.index);
        ws->setTimestampEnabled(c.stamp);
        ws->setTimestampFormat(c.format);
        ws->setMillisecs(c.millis);
        ws->setImageFiletype(c.type);
        EXPECT_EQ(nextName(), c.expected);
    }
    // A fresh workspace: the first name, in the Pictures folder.
    ImageSequence2 fresh(&context, {});
    EXPECT_EQ(std::filesystem::path(fresh.sequenceFilename()), home->path() / "Pictures" / "Image_0.bmp");
}

TEST_F(PluginSequenceTest, FramesAreSavedAtTheIntervalUntilTheRunEnds)
{
    // Every 20 s: the first image one interval after the start, no frame between.
    plugin->startSequence();
    ASSERT_TRUE(ws->isRunning());
    EXPECT_EQ(ws->timeToNextMs(), 20000);
    // Frames at 0 to 19 s are all too early for an interval of 20 s.
    feed(20, 1000);
    EXPECT_TRUE(context.saved.empty());
    // This frame arrives at exactly 20 s and is due. The clock then stands at 20.5 s and the next
    // image is due at 40 s, which leaves the 19500 ms checked below.
    feed(1, 500);
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"Image_0.bmp"}));
    EXPECT_EQ(ws->timeToNextMs(), 19500);
    plugin->requestSingleImage(); // ignored while a run goes on
    EXPECT_FALSE(ws->isSingleShot());
    plugin->stopSequence();
    EXPECT_FALSE(ws->isRunning());

    // Interval 0 saves every frame; three frames end the run and the index moves on by three.
    context.saved.clear();
    ws->setIntervallSeconds(0);
    ws->setEndAfterFramesEnabled(true);
    ws->setEndFrames(3);
    ws->setIndex(10);
    context.answer = true;
    plugin->startSequence();
    // Five frames are offered and three taken. The third ends the run, so the last two leave no
    // file and the index stops at 10 + 3 = 13.
    feed(5, 40);
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"Image_10.bmp", "Image_11.bmp", "Image_12.bmp"}));
    EXPECT_FALSE(ws->isRunning());
    EXPECT_EQ(ws->index(), 13);

    // Single images count on; the time limit is checked at due frames.
    context.saved.clear();
    plugin->requestSingleImage();
    // The first frame uses up the request; the second shows that nothing more is saved without a
    // new one.
    feed(2);
    plugin->requestSingleImage();
    feed(2);
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"Image_13.bmp", "Image_14.bmp"}));
    ws->setEndAfterFramesEnabled(false);
    ws->setEndAfterTimeEnabled(true);
    ws->setEndTimeSeconds(2);
    ws->setIntervallSeconds(1);
    plugin->startSequence();
    EXPECT_EQ(ws->summaryText(), L"After 0 minutes and 2 seconds.");
    // Frames at 0, 0.5, 1, 1.5, 2 and 2.5 s after the start. Those at 1 s and 2 s are due, and by
    // then the limit of 2 s is reached. The record still holds the two single images, hence four
    // in all.
    feed(6, 500);
    EXPECT_FALSE(ws->isRunning());
    EXPECT_EQ(context.saved.size(), 4u); // at 1 s and 2 s after the start
    EXPECT_EQ(ws->summaryText(), L"After 0 minutes and 2 seconds.");
    plugin->processTimeouts(); // the stop's refresh reaches the GUI thread without trouble
}

TEST_F(PluginSequenceTest, NamesStayUniqueWithinASecond)
{
    ws->setIndexEnabled(false);
    ws->setTimestampEnabled(true);
    ws->setIntervallSeconds(0);
    plugin->startSequence();
    // The clock stands still, so all three frames would get the same name. The second and third
    // take -1 and -2; once the clock reaches the next second, the plain name is free again.
    feed(3);
    nowMs += 1000;
    feed(1);
    plugin->stopSequence();
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"Image 14-07-09.bmp", "Image 14-07-09-1.bmp",
                                                      "Image 14-07-09-2.bmp", "Image 14-07-10.bmp"}));
}

TEST_F(PluginSequenceTest, ARunStoppedByHandLetsTheNextNumberOn)
{
    ws->setIntervallSeconds(0);
    plugin->startSequence();
    feed(3);
    plugin->stopSequence();
    // The index moves on with each image, not just when a frame limit ends the run.
    EXPECT_EQ(ws->index(), 3);
    for (const auto& name : savedNames())
        touch(name); // as the saver wrote them

    // The next run numbers on past the files it left: nothing to overwrite, nothing to ask.
    context.saved.clear();
    // With No as the answer, an unexpected question would also keep the run from starting, so both
    // checks below would notice it.
    context.answer = false;
    plugin->startSequence();
    EXPECT_TRUE(context.questions.empty());
    ASSERT_TRUE(ws->isRunning());
    feed(2);
    plugin->stopSequence();
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"Image_3.bmp", "Image_4.bmp"}));
    EXPECT_EQ(ws->index(), 5);
}

TEST_F(PluginSequenceTest, ARunThatMayOverwriteFilesAsksFirst)
{
    const std::vector<std::string> earlierRun = {"Image_0.bmp", "Image_1.bmp", "Image_2.bmp", "Image_3.bmp",
                                                 "Image_4.bmp"};
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* example; // the file the question names; none when it is not asked
    };
    // The index is 5 and the run has no frame limit, so any number from 5 up clashes, 50 included,
    // while 4 does not. The extension is compared without regard to case, the prefix with it.
    // Numbers are written without padding, so Image_05 is not a name of the run.
    const Case cases[] = {
        {"an empty folder", {}, nullptr},
        {"an earlier run below the index", earlierRun, nullptr},
        {"the first name of the run", {"Image_4.bmp", "Image_5.bmp"}, "Image_5.bmp"},
        {"a later name of the run", {"Image_8.bmp"}, "Image_8.bmp"},
        {"a number the run reaches later", {"Image_50.bmp"}, "Image_50.bmp"},
        {"the extension in capitals", {"Image_5.BMP"}, "Image_5.BMP"},
        {"other prefixes", {"MyImage_5.bmp", "Image2_5.bmp", "image_5.bmp", "Other.bmp"}, nullptr},
        {"other extensions", {"Image_5.png", "Image_5.bmp.txt", "Image_5"}, nullptr},
        {"names the run never writes", {"Image_05.bmp", "Image_5 14-07-09.bmp", "Image 14-07-09.bmp"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder; files of the case before would otherwise raise
        // the question again.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& f : c.files)
            touch(f);
        ws->setIndex(5);
        context.questions.clear();
        context.answer = false;
        plugin->startSequence();
        if (c.example) {
            EXPECT_EQ(context.questions,
                      std::vector<std::wstring>{L"Warning: There are files in the directory " + folder.wstring() +
                                                L"\\, e.g. " + helper::toWide(c.example) +
                                                L" that may be overwritten while saving the image sequence. "
                                                L"Continue?"});
        } else {
            EXPECT_TRUE(context.questions.empty()) << helper::toUtf8(context.questions.front());
        }
        // The answer is No, so a run that had to ask does not start and one that did not ask is
        // running.
        EXPECT_EQ(ws->isRunning(), c.example == nullptr);
        plugin->stopSequence();
    }

    // A single image gives one name, a run that ends after three images three.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ws->setIndex(5);
    // The index is 5, so the single image takes Image_5 and leaves this file alone. A run without
    // a limit would reach 6 and have to ask.
    touch("Image_6.bmp");
    context.questions.clear();
    plugin->requestSingleImage();
    EXPECT_TRUE(context.questions.empty());
    EXPECT_TRUE(ws->isSingleShot());
    feed();
    touch("Image_8.bmp"); // the index is at 6 now: the run gives 6 and 7
    ws->setEndAfterFramesEnabled(true);
    ws->setEndFrames(2);
    // The run would write Image_6 and Image_7. Image_6 exists, and the answer is still No from the
    // cases above, so nothing starts and the index stays at 6 for the second try.
    plugin->startSequence();
    EXPECT_EQ(context.questions.size(), 1u) << "Image_6 is the first name of the run";
    std::filesystem::remove(folder / "Image_6.bmp");
    plugin->startSequence();
    EXPECT_EQ(context.questions.size(), 1u) << "Image_8 is beyond the run's two images";
    EXPECT_TRUE(ws->isRunning());
    plugin->stopSequence();
    ws->setEndAfterFramesEnabled(false);

    // After a Yes single images stop asking; every start still asks.
    touch("Image_" + std::to_string(ws->index()) + ".bmp");
    context.questions.clear();
    context.answer = true;
    // Image_6 exists, so this asks once and gets a Yes. The next single image meets an existing
    // Image_7 without a second question, whereas the start further down asks again for Image_8.
    plugin->requestSingleImage();
    feed();
    touch("Image_" + std::to_string(ws->index()) + ".bmp");
    plugin->requestSingleImage();
    feed();
    EXPECT_EQ(context.questions.size(), 1u);
    touch("Image_" + std::to_string(ws->index()) + ".bmp");
    plugin->startSequence();
    EXPECT_EQ(context.questions.size(), 2u);
    plugin->stopSequence();
}

// A fresh account has no Pictures folder: the first image makes it. A folder the user chose is never made; the
// message names it.
TEST_F(PluginSequenceTest, TheDefaultFolderIsMadeWhenFirstNeededAndAnyOtherIsNamed)
{
    const std::filesystem::path pictures = home->path() / "Pictures";
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single image" : "run");
        std::filesystem::remove_all(pictures);
        context.saved.clear();
        // Takes the default path from a throwaway workspace, so the target is the one folder that
        // may be created and not just a path that looks like it.
        ws->setTargetDirectory(ImageSequence2(&context, {}).targetDirectory());
        // With no interval the first frame of a run is due at once, so one feed() gives one image
        // for the run as well as for the single image.
        ws->setIntervallSeconds(0);
        single ? plugin->requestSingleImage() : plugin->startSequence();
        EXPECT_TRUE(ws->isRunning());
        EXPECT_TRUE(std::filesystem::is_directory(pictures));
        feed();
        plugin->stopSequence();
        ASSERT_EQ(context.saved.size(), 1u);
        EXPECT_EQ(std::filesystem::path(context.saved[0].file).parent_path(), pictures);
    }
    EXPECT_TRUE(context.messages.empty());

    const std::filesystem::path gone = home->path() / "gone";
    ws->setTargetDirectory(gone.wstring());
    plugin->startSequence();
    plugin->requestSingleImage();
    EXPECT_FALSE(ws->isRunning());
    EXPECT_FALSE(std::filesystem::exists(gone));
    const std::wstring text =
        L"Error: The image sequence could not start: the target folder does not exist.\n" + gone.wstring();
    // The start and the single image are refused separately, each with its own copy of the same
    // text.
    EXPECT_EQ(context.messages, (std::vector<std::wstring>{text, text}));
}

TEST_F(PluginSequenceTest, FramesGoOnWhileTheQuestionIsOpen)
{
    touch("Image_0.bmp");
    // The single image below uses number 0 and moves the index to 1. This second file is what
    // makes the later start ask, and without a question whileAsking would not run.
    touch("Image_1.bmp");
    ws->setIntervallSeconds(0);
    plugin->requestSingleImage(); // asks, and the Yes arms one image
    feed();
    context.saved.clear();
    bool frameDone = false;
    context.whileAsking = [&] {
        // The frame thread must not wait for the user's answer.
        auto other = std::async(std::launch::async, [&] { feed(); });
        // The wait only decides what frameDone records. The future from std::async also waits in
        // its destructor, so the frame thread has finished before this callback returns.
        frameDone = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Nor may the GUI thread's own work stall on the workspace meanwhile.
        plugin->updateUI();
        ws->setJpgQuality(50);
    };
    context.answer = false;
    plugin->startSequence();
    EXPECT_TRUE(frameDone);
    EXPECT_FALSE(ws->isRunning());
}

TEST_F(PluginSequenceTest, PrefixesArePlainFileNamesAlsoWhenRead)
{
    // Refused are the empty name, the two dot names, anything with a slash or backslash, and a
    // control character such as a tab. A space inside the name is fine.
    const std::pair<const wchar_t*, bool> prefixes[] = {
        {L"Image", true},  {L"shot 1", true}, {L"", false},         {L".", false},    {L"..", false},
        {L"../up", false}, {L"a/b", false},   {L"/tmp/abs", false}, {L"a\\b", false}, {L"tab\there", false},
    };
    // The check leaves nothing behind and takes nothing else with it.
    const std::filesystem::path kept = userData() / "tmp" / "Image";
    std::filesystem::create_directories(kept.parent_path());
    std::ofstream(kept) << "the user's";
    for (const auto& [prefix, valid] : prefixes) {
        EXPECT_EQ(ImageSequence2::isValidFilenamePrefix(prefix, userData().wstring()), valid) << helper::toUtf8(prefix);
        // A refused prefix leaves the one before it in place. That is why "shot 1", the last valid
        // entry, is still set after the loop.
        EXPECT_EQ(ws->setFilenamePrefix(prefix), valid);
    }
    EXPECT_EQ(ws->filenamePrefix(), L"shot 1");
    EXPECT_EQ(helper::readFile(kept.wstring()), "the user's");
    // Just the user's file is left in the folder, with its content unchanged, although the prefix
    // "Image" that was checked has the same name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kept.parent_path()), {}), 1);

    // From the configuration and from the settings file.
    plugin->deserialize(device(), R"({"parameters":{"filenamePrefix":{"type":5,"value":"../../evil"}}})");
    // Unlike the setter, reading a bad prefix does not keep "shot 1" but goes back to the default.
    EXPECT_EQ(ws->filenamePrefix(), L"Image");
    // Two bad settings in one file: a prefix that is a path, and the index switched off while the
    // time stamp is off too. Loading corrects each by itself.
    helper::writeFile(ws->settingsPath(), R"({"parameters":{"filenamePrefix":{"type":5,"value":"/etc/x"},)"
                                          R"("indexEnabled":{"type":3,"value":false}}})");
    ws->loadSettings();
    EXPECT_EQ(ws->filenamePrefix(), L"Image");
    EXPECT_TRUE(ws->indexEnabled()); // names without index and time stamp would all be one
}

TEST_F(PluginSequenceTest, ImagesAreTurnedLikeTheirOwnDeviceAndFailuresAreNotToasted)
{
    app::FlipState turned;
    turned.rotation = 90;
    turned.horizontal_flip = true;
    // Tells the plug-in how this device's view is turned. The save below has to carry these values
    // even though the device is no longer selected.
    plugin->viewTransformChanged(device(), true, false, 1.0f, 90);
    context.selected.reset(); // another device, or none, is selected: the frame still is this device's
    ws->requestSingleImage();
    feed();
    ASSERT_EQ(context.saved.size(), 1u);
    EXPECT_EQ(context.saved[0].transform.rotation, 90);
    EXPECT_TRUE(context.saved[0].transform.horizontal_flip);
    EXPECT_EQ(context.saved[0].quality, 100);
    // The toast is not shown from the frame path; it appears when the GUI thread's pass runs.
    plugin->processTimeouts();
    EXPECT_EQ(context.toasts, (std::vector<std::wstring>{L"Saved to sequence:\nImage_0.bmp"}));

    context.acceptSaves = false; // the save worker refused it: the host tells the user, no toast
    ws->requestSingleImage();
    feed();
    plugin->processTimeouts();
    EXPECT_EQ(context.toasts.size(), 1u);
}

// The images go to the real save worker, in a folder on a small disk of the test's own (a tmpfs in a private
// mount namespace) that holds only a few of them.
class FullDisk : public PluginSequenceTest {
protected:
    // The base fixture makes the folder and the workspace first, since the small disk is mounted
    // over that folder. A skip leaves SetUp at once, but TearDown still runs and has to cope with
    // whatever was not set up.
    void SetUp() override
    {
        PluginSequenceTest::SetUp();
        if (HasFatalFailure())
            return;
        // Only this thread and the threads it starts from now on (the save worker) see the mount.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace here (unshare -m is not allowed): " << std::strerror(errno);
        // An image takes 54 + 64 * 64 * 3 = 12342 bytes. With pages of 4 KiB that is four pages,
        // or 16 KiB, so at most four images fit into 64 KiB.
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
        // Set only after the mount succeeded, so that TearDown unmounts nothing that was never
        // mounted.
        mounted = true;
        // Has to come after the namespace change. A thread inherits the mounts of the thread that
        // starts it, so an earlier worker would write into the plain folder underneath and never
        // fill the disk.
        worker = std::make_unique<app::save_image_thread>();
        context.writer = [this](const kelpix::image_descriptor& image, const app::FlipState&, const vyn::DeviceInfo&,
                                const std::wstring& file, int quality,
                                const std::function<void(const std::wstring&)>& written) {
            // The worker writes later, on its own thread, so it gets a copy that no longer depends
            // on the fixture's pixels. Rows are copied one at a time because the copy may have a
            // different pitch from the frame.
            auto copy = std::make_shared<ImageUtil::Image>(image.width, image.height, orvix::RGB32);
            for (uint32_t r = 0; r < image.height; ++r)
                std::memcpy(static_cast<uint8_t*>(copy->data()) + r * copy->pitch(), kelpix::picture_row(image, r),
                            image.width * 4);
            return worker->save_img(copy, file, quality, [this, written](const std::string& error) {
                // The plug-in hears the result before the count goes up. A test that sees answers
                // catch up with the saves can therefore rely on every result having been passed
                // on.
                written(helper::toWide(error));
                ++answers;
            });
        };
        // 64 x 64 pixels: a BMP of 12 KiB, so that the disk fills after a few.
        pixels.assign(64 * 64 * 4, 77);
        // Assigning the larger picture may have moved the vector's memory, so the descriptor from
        // the base SetUp can no longer be used. A row is 64 * 4 = 256 bytes.
        frame = {2, 64, 64, 256, false, pixels.data(), false};
        ws->setIntervallSeconds(0);
    }
    void TearDown() override
    {
        // The worker goes first: its callbacks use this fixture and the plug-in, and it writes to
        // the folder that is unmounted next. MNT_DETACH lets the unmount succeed even if something
        // there is still open.
        worker.reset();
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
        PluginSequenceTest::TearDown();
    }
    // One frame, then the worker's answer to it and the GUI thread's pass.
    void feedAndWait()
    {
        // Remembered to tell whether this frame led to a save. If the run did not take it, there
        // is no answer to wait for and no GUI pass to make.
        const size_t queued = context.saved.size();
        feed();
        ASSERT_TRUE(eventually([&] { return answers == context.saved.size(); })) << "the worker never answered";
        if (context.saved.size() > queued)
            plugin->processTimeouts();
    }
    // Directory order is not defined, so the names are sorted. toastedFiles() sorts the same way,
    // which lets the two lists be compared directly.
    std::vector<std::string> filesOnDisk() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Each toast is a fixed first line followed by the file name. rfind with position 0 tests for
    // that beginning, and the rest after the line break is the name.
    std::vector<std::string> toastedFiles()
    {
        std::vector<std::string> names;
        for (const auto& toast : context.toasts) {
            const std::string text = helper::toUtf8(toast);
            EXPECT_EQ(text.rfind("Saved to sequence:\n", 0), 0u) << text;
            names.push_back(text.substr(text.find('\n') + 1));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    bool mounted = false;
    std::unique_ptr<app::save_image_thread> worker;
    // Counted up in the worker's callback and read by the test thread, hence atomic.
    std::atomic<size_t> answers{0};
};

TEST_F(FullDisk, TheFirstImageNotWrittenStopsTheSequenceWithOneBox)
{
    plugin->startSequence();
    // The bound only keeps the test from running on if the disk never fills; with room for at most
    // four images the run should stop long before 40.
    for (int i = 0; i < 40 && ws->isRunning(); ++i)
        feedAndWait();
    ASSERT_FALSE(ws->isRunning()) << "the disk never filled up";
    const size_t queued = context.saved.size();
    feed(5); // the camera goes on: nothing more is queued
    EXPECT_EQ(context.saved.size(), queued);

    // A toast for every file written, and for no other; none half written.
    const std::vector<std::string> written = filesOnDisk();
    EXPECT_GE(written.size(), 1u);
    EXPECT_EQ(toastedFiles(), written);
    // A 54-byte header and 64 rows of 64 * 3 = 192 bytes, which need no padding as 192 is a
    // multiple of four. A file cut short by the full disk would be smaller.
    for (const auto& name : written)
        EXPECT_EQ(std::filesystem::file_size(folder / name), 54u + 64 * 64 * 3) << name;

    // feedAndWait() takes each answer before the next frame, so the save that failed is the last
    // one recorded.
    const std::string failed = std::filesystem::path(context.saved.back().file).filename().string();
    ASSERT_EQ(context.messages.size(), 1u);
    const std::string box = helper::toUtf8(context.messages[0]);
    EXPECT_EQ(box.rfind("Error: The image sequence stopped: the image " + failed +
                            " could not be saved in the folder " + folder.string() + ".\n",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("No space left on device"), std::string::npos) << box;

    // The disk is full now: a new run whose images are queued before the first answer is told once too.
    context.toasts.clear();
    plugin->startSequence();
    ASSERT_TRUE(ws->isRunning());
    // No GUI pass happens between these frames, so several saves can be queued and fail before the
    // run is stopped.
    feed(4);
    ASSERT_TRUE(eventually([&] { return answers == context.saved.size(); }));
    plugin->processTimeouts();
    feed(2);
    plugin->processTimeouts();
    EXPECT_FALSE(ws->isRunning());
    EXPECT_TRUE(context.toasts.empty());
    // One box from the first run and one from this run, however many of its images failed.
    EXPECT_EQ(context.messages.size(), 2u);
    EXPECT_EQ(filesOnDisk(), written);
}

TEST_F(PluginSequenceTest, AKeptWorkspaceNeverOverwritesNewerSettings)
{
    ws->setFilenamePrefix(L"First");
    const auto path = ws->settingsPath();
    // The test still holds ws, so the old workspace outlives the closing of its device. Closing
    // writes the settings, which the new workspace then reads.
    plugin->deviceClosed(device());
    EXPECT_NE(helper::readFile(path).find("First"), std::string::npos);
    plugin->deviceOpened(device());
    auto second = plugin->activeWorkspace();
    EXPECT_NE(second, ws);
    EXPECT_EQ(second->filenamePrefix(), L"First");
    second->setFilenamePrefix(L"Second");
    second.reset();
    ws.reset();
    plugin->onUnload(); // the live workspace saves; the kept one does not
    plugin.reset();
    EXPECT_NE(helper::readFile(path).find("Second"), std::string::npos);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), userData());
}

TEST_F(PluginSequenceTest, TheDialogsShowAndChangeTheSelectedDevicesSettings)
{
    plugin->onShowSequenceSettingsDialog();
    plugin->onShowSequenceTimerDialog();
    ASSERT_EQ(context.docks.size(), 2u);
    auto& settings = *context.docks[0];
    auto& timer = *context.docks[1];
    auto* index = settings.row<fakeview::Switch>(L"SequenceSettings/Param/IndexEnabled");
    auto* stamps = settings.row<fakeview::Switch>(L"SequenceSettings/Param/TimeStampEnabled");
    auto* type = settings.row<fakeview::List>(L"SequenceSettings/Param/ImageFileType");
    auto* quality = settings.row<fakeview::Range>(L"SequenceSettings/Param/JpegQuality");
    auto* prefix = settings.row<fakeview::Text>(L"SequenceSettings/Param/PrefixFilename");
    // A row that is missing or of another kind gives a null pointer; this stops the test before
    // one is used.
    ASSERT_TRUE(index && stamps && type && quality && prefix);
    EXPECT_EQ(prefix->text, L"Image");
    EXPECT_EQ(type->text, L"BMP");

    index->setValue(false); // one of the two stays on
    EXPECT_TRUE(stamps->value());
    EXPECT_FALSE(ws->indexEnabled());
    EXPECT_TRUE(ws->timestampEnabled());
    stamps->setValue(false);
    EXPECT_TRUE(index->value());
    EXPECT_TRUE(ws->indexEnabled());

    type->select(L"JPG");
    EXPECT_TRUE(quality->enabled);
    type->select(L"PNG");
    EXPECT_FALSE(quality->enabled);
    EXPECT_EQ(ws->imageFiletype(), L"PNG");

    prefix->setValue(L"../up");
    EXPECT_FALSE(prefix->valid);
    EXPECT_EQ(ws->filenamePrefix(), L"Image");

    // Seconds are 0 to 59 in the workspace, whatever the row offers.
    auto* seconds = settings.rows[11].get();
    // The row is taken by position, so its label is checked first. If rows are added or moved,
    // this fails here and not in some puzzling way further down.
    ASSERT_EQ(seconds->label, L"SequenceSettings/Param/Seconds");
    // The row accepts 60, the workspace limits it to 59, and the row shows the corrected value
    // only after the dialog is updated.
    dynamic_cast<fakeview::Range*>(settings.rowObjects[11].get())->setValue(60);
    plugin->updateSettingsDialog();
    EXPECT_EQ(seconds->value, 59);

    auto* next = timer.row<fakeview::Text>(L"SequenceTimer/NextSequenceFile");
    auto* start = dynamic_cast<fakeview::Push*>(timer.rowObjects[4].get());
    auto* stop = dynamic_cast<fakeview::Push*>(timer.rowObjects[5].get());
    ASSERT_TRUE(next && start && stop);
    plugin->updateTimerDialog();
    EXPECT_EQ(next->text, L"Image_0.png");
    EXPECT_TRUE(start->enabled);
    EXPECT_FALSE(stop->enabled);
    app::fireEvent(start->onPressed, start);
    // The press is followed by a GUI pass before the state is checked, so work it left for the GUI
    // thread is done as well.
    plugin->processTimeouts();
    EXPECT_TRUE(ws->isRunning());
    EXPECT_FALSE(settings.viewEnabled);
    EXPECT_FALSE(start->enabled);
    EXPECT_TRUE(stop->enabled);
    // The interval is 59 s since the seconds row was changed above. Moving on by 57501 ms leaves
    // 1499 ms, which the timer shows as 1 second.
    nowMs += 59000 - 1499;
    plugin->updateTimerDialog();
    EXPECT_EQ(timer.row<fakeview::Text>(L"SequenceTimer/ParamTimeToNext")->text, L"1 SequenceTimer/ShortcutSeconds");
    app::fireEvent(stop->onPressed, stop);
    EXPECT_FALSE(ws->isRunning());
    EXPECT_TRUE(settings.viewEnabled);

    // Closing one dialog drops the plug-in's pointer to that one only; the timer dialog stays
    // open.
    settings.closeView();
    EXPECT_EQ(plugin->settingsDialog(), nullptr);
    EXPECT_EQ(plugin->timerDialog(), &timer);
}

// A live view whose keyboard reports chosen key strokes, and a desktop that says whether a text field has the keys.
struct KeyInput : orvix::input_manager {
    bool is_key_down(int) override { return false; }
    // Reports exactly one stroke for the chosen key and none for any other, on every call, so hit
    // has to be set before each keyHit().
    int key_hits(int key) override { return key == hit ? 1 : 0; }
    orvix::MouseState mouse_state() override { return {}; }
    int hit = 0;
};
// Only inputManager() matters to the test; the other members are there because the interface asks
// for them.
struct KeyView : app::ILiveView {
    orvix::Vec2<float> size() override { return {640, 480}; }
    void setFocus(bool) override {}
    orvix::IGui* gui() override { return nullptr; }
    void setSelected(bool) override {}
    std::shared_ptr<orvix::input_manager> inputManager() override { return input; }
    void keyUp(int) override {}
    void keyDown(int) override {}
    bool isPanning() override { return false; }
    std::shared_ptr<KeyInput> input = std::make_shared<KeyInput>();
};

TEST_F(PluginSequenceTest, TheHotkeyArmsOneImageUnlessTextIsTyped)
{
    struct Case {
        const wchar_t* hotkey;
        int key;
        bool typing, armed;
    };
    // Each hotkey is tried with its own key and with the other one's: 57 arms for Space, 28 for
    // Enter. The last case has the right key but a text field has the keyboard, so nothing is
    // armed.
    const Case cases[] = {
        {L"Space", 57, false, true},  {L"Space", 28, false, false}, {L"Enter", 28, false, true},
        {L"Enter", 57, false, false}, {L"Space", 57, true, false},
    };
    KeyView view;
    for (const Case& c : cases) {
        SCOPED_TRACE(helper::toUtf8(c.hotkey) + " " + std::to_string(c.key));
        ws->setHotkey(c.hotkey);
        view.input->hit = c.key;
        context.typing = c.typing;
        plugin->keyHit(&view);
        EXPECT_EQ(ws->isRunning(), c.armed);
        // No frame is fed here, so an armed image would stay armed and make the next case look
        // armed too.
        ws->stopSequence();
    }
}

} // namespace
