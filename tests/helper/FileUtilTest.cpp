/*
 * Checks how the file helpers read, replace, set aside and refuse files, and how they bound the
 * nesting of JSON text. File tests work in a temporary folder with the log captured, and judge the
 * result by the bytes on disk, the folder's listing, the log and the lists of messages meant for
 * the user. Those lists live in the helper and outlast a single call; a take function returns one
 * and empties it, so tests call it before the step they judge. The refused folder is shared state
 * too and has to be lifted again.
 */
#include "helper/FileUtil.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads without helper::readFile, so that checks of the disk do not rest on the code under test. A
// file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives bare names in whatever order the directory yields them, so tests that expect several names
// sort first.
std::vector<fs::path> listing(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path().filename());
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so the folder and the captured log are not shared
// between tests.
class FileUtil : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::LogCapture log;
};

TEST_F(FileUtil, WriteThenReadReturnsTheBytesUnchanged)
{
    const fs::path p = dir.path() / "a.txt";
    // The s suffix keeps the text after the embedded zero byte, which a plain C string would cut
    // off. The \r\n shows that line ends are not translated.
    const std::string content = "line 1\r\nline 2\n\0binary\xFF"s;
    helper::writeFile(p.wstring(), content);
    EXPECT_EQ(helper::readFile(p.wstring()), content);
    // An empty string is valid content here and leaves a file of 0 bytes; writeDocumentFile
    // refuses it.
    helper::writeFile(p.wstring(), "");
    EXPECT_TRUE(fs::exists(p));
    EXPECT_EQ(fs::file_size(p), 0u);
    EXPECT_EQ(helper::readFile(p.wstring()), "");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(listing(dir.path()), std::vector<fs::path>{"a.txt"}) << "no temporary file may stay behind";
}

TEST_F(FileUtil, ReadOfMissingFileLogsOnceAndGivesEmptyText)
{
    const fs::path p = dir.path() / "missing.json";
    EXPECT_EQ(helper::readFile(p.wstring()), "");
    EXPECT_EQ(log.texts("info"), std::vector<std::string>{"Failed to load file '" + p.string() + "'"});
}

TEST_F(FileUtil, WriteIntoMissingFolderThrowsOpenError)
{
    const fs::path p = dir.path() / "no" / "such.txt";
    try {
        helper::writeFile(p.wstring(), "x");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Missing parent folders are not created, and the message ends with the system's own error
        // text.
        EXPECT_EQ(std::string(e.what()), "Failed to open for write : " + p.string() + ": No such file or directory");
    }
}

TEST_F(FileUtil, FailedWriteKeepsThePreviousFile)
{
    const fs::path p = dir.path() / "settings.json";
    helper::writeFile(p.wstring(), "old content");

    // A file size limit makes the write fail halfway, like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Lowering just the soft limit leaves the hard one in place, so the old value can be restored
    // without privileges.
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for all files the process writes, so the error is stored and checked after
    // the old limit is back.
    std::string error;
    helper::takeWriteFailures();
    try {
        // 64 KiB runs into the limit of 1024 bytes. With SIGXFSZ ignored the write fails with an
        // error instead of ending the process.
        helper::writeFile(p.wstring(), std::string(64 * 1024, 'x'));
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(error, "Failed to write to : " + p.string() + ": File too large");
    EXPECT_EQ(helper::takeWriteFailures(), std::vector<std::string>{error}) << "kept for telling the user once";
    EXPECT_TRUE(helper::takeWriteFailures().empty());
    EXPECT_EQ(slurp(p), "old content");
    EXPECT_EQ(listing(dir.path()), std::vector<fs::path>{"settings.json"});
}

TEST_F(FileUtil, WriteOverAFolderFailsAndKeepsIt)
{
    const fs::path p = dir.path() / "folder";
    fs::create_directory(p);
    fs::path inside = p / "keep.txt";
    // The file inside would be lost if the folder were removed to make room for the new file.
    std::ofstream(inside) << "k";
    EXPECT_THROW(helper::writeFile(p.wstring(), "x"), std::runtime_error);
    EXPECT_EQ(slurp(inside), "k");
    EXPECT_EQ(listing(dir.path()), std::vector<fs::path>{"folder"});
}

TEST_F(FileUtil, WriteKeepsPermissionsAndFollowsSymlinks)
{
    const fs::path real = dir.path() / "real.txt";
    helper::writeFile(real.wstring(), "one");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir.path() / "link.txt";
    fs::create_symlink(real, link);
    // Writing through the link must change its target. Replacing the link itself would leave
    // real.txt at "one" and put an ordinary file in the link's place.
    helper::writeFile(link.wstring(), "two");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "two");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileUtil, DamagedFilesAreKeptUnderNamesNoEarlierCopyHas)
{
    const fs::path p = dir.path() / "state.json";
    helper::takeKeptDamagedFiles();
    for (const char* content : {"first", "second", "third"}) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the next call. The file is made anew each round because keeping it moves it away.
        std::ofstream(p) << content;
        helper::keepDamagedFile(p, "device settings");
    }
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(slurp(dir.path() / "state.json.broken"), "first");
    EXPECT_EQ(slurp(dir.path() / "state.json.1.broken"), "second");
    EXPECT_EQ(slurp(dir.path() / "state.json.2.broken"), "third");
    EXPECT_EQ(helper::takeKeptDamagedFiles().size(), 3u);
    EXPECT_TRUE(helper::keepDamagedFile(p, "device settings").empty()) << "nothing to keep";
}

TEST_F(FileUtil, StoredFilesThatCannotBeReadWholeAreKeptAndNamedOnce)
{
    // reason is the start of the expected explanation. readerTakesIt is what the reader would
    // answer, so the too deep and too large cases fail because of the limits, not the reader.
    struct Case {
        const char* label;
        std::string content;
        bool readerTakesIt;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"truncated", R"({"a": )", false, "it was not read whole"},
        {"refused by its reader", "[]", false, "it was not read whole"},
        {"too deep", std::string(101, '[') + std::string(101, ']'), true, "the file nests deeper than 100 levels"},
        {"too large", "\"" + std::string(2000, 'x') + "\"", true, "the file holds 2002 bytes, more than the 1000"},
        {"throwing reader", "throw", true, "thrown by the reader"},
    };
    const fs::path p = dir.path() / "plug-in.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        helper::takeKeptDamagedFiles();
        log.clear();
        // A copy left from the previous case would push the next one to the name
        // plug-in.json.1.broken.
        fs::remove(dir.path() / "plug-in.json.broken");
        std::ofstream(p, std::ios::binary) << c.content;
        bool called = false;
        const bool whole = helper::loadStoredFile(p, "plug-in settings", 1000, [&](const std::string& text) {
            called = true;
            if (text == "throw") {
                throw std::runtime_error("thrown by the reader");
            }
            return c.readerTakesIt && text == c.content;
        });
        EXPECT_FALSE(whole);
        // rfind with position 0 tests for a prefix. Reasons that begin with "the file" come from
        // the depth and size limits, which are checked before the reader is called; for the others
        // the reader must have run.
        EXPECT_EQ(called, c.reason.rfind("the file", 0) != 0) << "a refused file reaches no reader";
        EXPECT_FALSE(fs::exists(p));
        EXPECT_EQ(slurp(dir.path() / "plug-in.json.broken"), c.content);
        EXPECT_EQ(helper::takeKeptDamagedFiles(), std::vector<std::string>{p.string() + " -> plug-in.json.broken"});
        ASSERT_EQ(log.texts("error").size(), 1u);
        EXPECT_EQ(log.texts("error")[0].rfind(
                      "Failed to load the plug-in settings file '" + p.string() + "': " + c.reason, 0),
                  0u)
            << log.texts("error")[0];
    }

    // A missing file is no fault, and a whole one stays where it is.
    EXPECT_TRUE(helper::loadStoredFile(p, "plug-in settings", 1000, [](const std::string&) { return false; }));
    std::ofstream(p) << "{}";
    EXPECT_TRUE(helper::loadStoredFile(p, "plug-in settings", 1000, [](const std::string& t) { return t == "{}"; }));
    EXPECT_TRUE(fs::exists(p));
    EXPECT_TRUE(helper::takeKeptDamagedFiles().empty());
}

// A file that exists but cannot be read may hold all the user stored: it is neither kept aside nor replaced, and the
// user is told once why it was not read.
TEST_F(FileUtil, StoredFilesThatCannotBeReadAreLeftAsTheyAreAndToldOnce)
{
    const fs::path p = dir.path() / "plug-in.json";
    // As root, a file without read permission is read all the same; the thread then checks permissions as nobody
    // (its file-system user), in a folder that nobody may write, so that a rename would still succeed.
    fs::permissions(dir.path(), fs::perms::all);
    // make puts the obstacle in place, and snapshot reduces it to a string, so that equal strings
    // before and after mean it was left alone.
    struct Case {
        const char* label;
        std::function<void()> make;
        std::function<std::string()> snapshot;
        std::string reason;
        bool asNobody;
    };
    const std::vector<Case> cases = {
        {"a folder in its place", [&] { fs::create_directories(p / "inside"); },
         [&] { return std::string(fs::is_directory(p / "inside") ? "folder" : "gone"); }, "it is a folder", false},
        {"no permission to read",
         [&] {
             std::ofstream(p) << R"({"kept": true})";
             fs::permissions(p, fs::perms::none);
         },
         [&] { return slurp(p); }, "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        const std::string before = c.snapshot();
        helper::takeKeptDamagedFiles();
        log.clear();
        // Two failed attempts must still leave a single entry for the user, which the check of
        // takeUnreadableFiles below relies on.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // setfsuid returns the previous id whether or not it changes anything, and -1 is not a
            // valid id, so that call merely reads the current one. Either way previous can be
            // handed back afterwards. The id belongs to the calling thread.
            const uid_t previous = c.asNobody ? ::setfsuid(65534) : ::setfsuid(-1);
            bool called = false;
            const bool whole = helper::loadStoredFile(p, "plug-in settings", 1000, [&](const std::string&) {
                called = true;
                return true;
            });
            ::setfsuid(previous);
            // Checked after the file-system user is restored, so that whatever follows a failure
            // runs with the usual rights.
            EXPECT_FALSE(whole);
            EXPECT_FALSE(called);
        }
        EXPECT_EQ(c.snapshot(), before);
        EXPECT_FALSE(fs::exists(dir.path() / "plug-in.json.broken"));
        EXPECT_TRUE(helper::takeKeptDamagedFiles().empty());
        EXPECT_EQ(helper::takeUnreadableFiles(), std::vector<std::string>{p.string() + ": " + c.reason})
            << "told once, with the reason";
        ASSERT_FALSE(log.texts("error").empty());
        EXPECT_EQ(log.texts("error")[0], "Failed to load the plug-in settings file '" + p.string() +
                                             "': the file cannot be read: " + c.reason);

        // Nor does the save at close replace it; the user knows why already.
        helper::takeWriteFailures();
        try {
            helper::writeFile(p.wstring(), "{}");
            // ADD_FAILURE records the failure and goes on, so the checks and cleanup below still
            // run.
            ADD_FAILURE() << "the write went through";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Failed to write to : " + p.string() + ": it could not be read, so it is left as it is");
        }
        EXPECT_EQ(c.snapshot(), before);
        // Unlike other failed writes, this refusal is not queued for the user, who was given the
        // reason when the file could not be read.
        EXPECT_TRUE(helper::takeWriteFailures().empty());

        // Once it can be read again, it is read and written as any file.
        fs::remove_all(p);
        std::ofstream(p) << "{}";
        EXPECT_TRUE(
            helper::loadStoredFile(p, "plug-in settings", 1000, [](const std::string& t) { return t == "{}"; }));
        // The same path was refused above; the write passes now that the file has been read whole.
        helper::writeFile(p.wstring(), "[]");
        EXPECT_EQ(slurp(p), "[]");
        fs::remove(p);
    }
}

TEST_F(FileUtil, AnEmptyDocumentNeverReplacesTheFile)
{
    const fs::path p = dir.path() / "measure-config.json";
    std::ofstream(p) << "good";
    helper::takeWriteFailures();
    // Empty text counts as a document that could not be made, so it is reported as a failed write
    // and the old file stays.
    EXPECT_THROW(helper::writeDocumentFile(p.wstring(), ""), std::runtime_error);
    EXPECT_EQ(slurp(p), "good");
    EXPECT_EQ(listing(dir.path()), std::vector<fs::path>{"measure-config.json"}) << "no temporary file is left";
    EXPECT_EQ(helper::takeWriteFailures(),
              std::vector<std::string>{"Failed to write to : " + p.string() + ": the content could not be made"});
    helper::writeDocumentFile(p.wstring(), "{}");
    EXPECT_EQ(slurp(p), "{}");
}

TEST_F(FileUtil, NothingIsWrittenBelowARefusedFolder)
{
    const fs::path refused = dir.path() / "Vantrel 4";
    fs::create_directories(refused / "scripts");
    std::ofstream(refused / "configuration.json") << "damaged";
    // The extra "." and the trailing separator show that the folder is compared in a normalised
    // form, not as typed.
    helper::refuseWritesUnder(refused / "." / "");
    // The refusal outlasts the test's own objects, so a destructor lifts it even when an exception
    // ends the test early.
    struct Restore {
        ~Restore() { helper::refuseWritesUnder({}); }
    } restore;

    EXPECT_TRUE(helper::writesRefused(refused));
    EXPECT_TRUE(helper::writesRefused(refused / "scripts" / "a.lua"));
    // The folder x does not exist, so the ".." has to be resolved in the path text alone.
    EXPECT_TRUE(helper::writesRefused(dir.path() / "x" / ".." / "Vantrel 4" / "b.json"));
    EXPECT_FALSE(helper::writesRefused(dir.path() / "Vantrel 42" / "b.json")) << "a name that only begins alike";
    EXPECT_FALSE(helper::writesRefused(dir.path() / "other.json"));

    helper::takeWriteFailures();
    EXPECT_THROW(helper::writeFile((refused / "window_settings.json").wstring(), "{}"), std::runtime_error);
    EXPECT_EQ(helper::takeWriteFailures().size(), 1u);
    // Setting a damaged file aside would rename it within the refused folder, so that is refused
    // too: an empty result, and the file stays.
    EXPECT_TRUE(helper::keepDamagedFile(refused / "configuration.json", "configuration").empty());
    EXPECT_EQ(slurp(refused / "configuration.json"), "damaged");
    auto names = listing(refused);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"configuration.json", "scripts"}));

    helper::writeFile((dir.path() / "other.json").wstring(), "{}");
    EXPECT_EQ(slurp(dir.path() / "other.json"), "{}");
}

TEST_F(FileUtil, OnlyTemporaryFilesOfEndedWritersAreRemoved)
{
    pid_t gone = 4000000;
    // Signal 0 sends nothing and just asks whether the process exists. An error other than ESRCH,
    // such as missing permission, still means that it does, so the search goes on downwards until
    // an id is free.
    while (::kill(gone, 0) == 0 || errno != ESRCH) {
        --gone;
    }
    const std::string ended = "configuration.json.tmp" + std::to_string(gone) + "_12";
    // The parent process is still running, so its temporary file may be in use and must stay.
    const std::string running = "configuration.json.tmp" + std::to_string(::getppid()) + "_3";
    // The last four names differ from the pattern of ".tmp", a process id, "_" and a number: no
    // id, an id that is not a number, nothing after the underscore, and no ".tmp" at all.
    for (const std::string& name : {ended, running, "photo.tmp"s, "a.tmpx_1"s, "b.tmp12_"s, "keep.json"s}) {
        std::ofstream(dir.path() / name) << "x";
    }
    helper::removeStaleTempFiles(dir.path());
    auto names = listing(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"a.tmpx_1", "b.tmp12_", running, "keep.json", "photo.tmp"}));
}

TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings)
{
    struct Case {
        std::string text;
        std::size_t limit;
        bool exceeds;
    };
    // A depth equal to the limit is allowed: object, array, object is 3 and passes at 3 but not at
    // 2. An escaped quote does not end a string, while the quote after an escaped backslash does,
    // so the brackets after "\\" count. Surplus closing brackets must not wrap the depth below
    // zero, which would look like a huge one.
    const std::vector<Case> cases = {
        {"", 0, false},
        {"[]", 1, false},
        {"[[]]", 1, true},
        {R"({"a": [{"b": 1}]})", 3, false},
        {R"({"a": [{"b": 1}]})", 2, true},
        {R"(["[[[[[", "\"[[[["])", 1, false},
        {R"(["\\", [[]]])", 2, true},
        {std::string(100000, '[') + std::string(100000, ']'), helper::maxJsonNesting, true},
        {std::string(helper::maxJsonNesting, '{'), helper::maxJsonNesting, false},
        {"]]]][", 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helper::jsonNestingExceeds(c.text, c.limit), c.exceeds) << c.text.substr(0, 40) << " " << c.limit;
    }
    // The values a parse would make, from above: the bound holds what parsing a file may take.
    const std::pair<std::string, std::size_t> counted[] = {
        {"1", 1},
        {"[1, 2, 3]", 4},
        {R"({"a": [1, "x,y[{"], "b": {}})", 6},
        {"[" + std::string(999, '0') + "]", 2},
        {std::string(5, '[') + std::string(5, ']'), 6},
    };
    // The expected counts equal one plus the opening brackets plus the commas outside strings. The
    // object with "a" and "b" has 3 brackets and 2 such commas, giving 6 for its 5 real values, so
    // the figure may be too high but not too low.
    for (const auto& [text, values] : counted) {
        EXPECT_EQ(helper::measureJson(text).values, values) << text.substr(0, 40);
    }
}

} // namespace
