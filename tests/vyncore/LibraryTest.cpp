#include "VyncoreTest.h"

#include "support/TempHome.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TEST_F(VyncoreTest, VersionTextFollowsTheInOutLengthRule)
{
    size_t len = 2;
    char small[2];
    EXPECT_FALSE(vyn_get_version_info(small, &len, 0));
    EXPECT_EQ(lastCode(), VYN_ERROR_BUFFER_TOO_SMALL);
    std::string text(len, '\0');
    size_t len2 = len;
    ASSERT_TRUE(vyn_get_version_info(text.data(), &len2, 0));
    EXPECT_EQ(len2, len);
    EXPECT_EQ(std::strlen(text.c_str()), len - 1);
    EXPECT_NE(text.find("vyncore"), std::string::npos);
    EXPECT_EQ(lastCode(), 0);
}

TEST_F(VyncoreTest, LastErrorIsPerThread)
{
    EXPECT_FALSE(vyn_get_version_info(nullptr, nullptr, 0));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(lastMessage().empty());

    // Another thread's success does not clear this thread's error.
    std::thread([] {
        size_t l = 64;
        char b[64];
        EXPECT_TRUE(vyn_get_version_info(b, &l, 0));
        EXPECT_EQ(lastCode(), 0);
    }).join();
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
}

// A message longer than the last error's room keeps its start, cut between characters and ended by "...", and
// the length rule holds for it as for any.
TEST_F(VyncoreTest, ALongLastErrorIsCutBetweenCharacters)
{
    useVirtualDevices();
    OpenDevice d;
    std::string name;
    while (name.size() < 5000)
        name += "\xc3\xa9"; // two bytes of UTF-8 each
    VYN_PROPERTY* p = nullptr;
    EXPECT_FALSE(vyn_propmap_find(d.map, name.c_str(), &p));
    const std::string message = lastMessage();
    size_t length = 0;
    EXPECT_FALSE(vyn_get_last_error(nullptr, nullptr, &length));
    EXPECT_EQ(length, message.size() + 1);
    EXPECT_LT(message.size(), 4096u);
    EXPECT_GT(message.size(), 4000u);
    ASSERT_GE(message.size(), 5u);
    EXPECT_EQ(message.substr(message.size() - 3), "...");
    EXPECT_EQ(message.substr(message.size() - 5, 2), "\xc3\xa9") << "cut inside a character";
}

namespace {
// The program named first in args run to its end, its output and errors together; its wait status.
int runToEnd(const std::vector<std::string>& args, const std::string& outputFile, std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    std::ostringstream text;
    text << std::ifstream(outputFile).rdbuf();
    output = text.str();
    return status;
}

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}
} // namespace

// A client may keep its handles in a static object, released by the static's destructor after the main thread's
// thread_local objects have ended, or in a thread_local object made before the thread's first call, released
// after the library's objects of that thread. The last error those releases clear (after a failed call, which
// left a message) is as sound then: the child that does both ends cleanly under valgrind, or in a build with
// AddressSanitizer, which watches it itself.
TEST(LastError, IsSafeToTouchAtTheEndOfAThreadAndOfTheProgram)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "valgrind cannot run a ThreadSanitizer build; the AddressSanitizer build runs this test";
#endif
    std::vector<std::string> args{VYNCORE_STATIC_HANDLE_CHILD};
#if !defined(__SANITIZE_ADDRESS__)
    if (!onPath("valgrind"))
        GTEST_SKIP() << "valgrind is not installed, and this is no AddressSanitizer build";
    args.insert(args.begin(), {"valgrind", "--error-exitcode=99", "-q"});
#endif
    testsupport::TempDir dir;
    std::string output;
    const int status = runToEnd(args, (dir.path() / "output.txt").string(), output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
    EXPECT_EQ(output, "No device is open\nNo device is open\n") << "both calls failed, and nothing else was told";
}

TEST_F(VyncoreTest, HandlesCountReferencesAndOutliveTheirMakers)
{
    useVirtualDevices();
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    ASSERT_EQ(vyn_devenum_ref(e), e);
    vyn_devenum_unref(e);
    ASSERT_TRUE(vyn_devenum_update_device_list(e));
    VYN_DEVICE_INFO* info = nullptr;
    ASSERT_TRUE(vyn_devenum_get_devinfo(e, 0, &info));
    vyn_devenum_unref(e); // the device info lives on
    VYN_DEVICE_INFO* copy = vyn_devinfo_ref(info);
    EXPECT_EQ(copy, info);
    vyn_devinfo_unref(info);
    EXPECT_STRNE(vyn_devinfo_get_unique_name(copy), "");
    EXPECT_EQ(lastCode(), 0);
    vyn_devinfo_unref(copy);
    for (auto* null : {(void*)vyn_devinfo_ref(nullptr), (void*)vyn_devitf_ref(nullptr), (void*)vyn_propmap_ref(nullptr),
                       (void*)vyn_sink_ref(nullptr), (void*)vyn_display_ref(nullptr)})
        EXPECT_EQ(null, nullptr);
    vyn_grabber_unref(nullptr);
    vyn_imagebuffer_unref(nullptr);
    vyn_bufferpool_unref(nullptr);
    vyn_videowriter_unref(nullptr);
    vyn_proplist_unref(nullptr);
    EXPECT_EQ(lastCode(), 0);
    EXPECT_EQ(vyn_devitf_get_display_name(nullptr), nullptr);
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_HANDLE);

    // A pooled buffer outlives its pool; while the pool lives, a returned buffer is handed out again.
    VYN_BUFFER_POOL* pool = nullptr;
    vyn_bufferpool_config cfg{1, 0, nullptr, nullptr, nullptr, nullptr};
    ASSERT_TRUE(vyn_bufferpool_create(&pool, &cfg));
    vyn_image_type t{VYN_PIXELFORMAT_MONO8, 64, 64};
    VYN_IMAGE_BUFFER *a = nullptr, *b = nullptr;
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &t, nullptr, &a));
    void* memory = vyn_imagebuffer_get_ptr(a);
    vyn_imagebuffer_unref(a);
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &t, nullptr, &b));
    EXPECT_EQ(vyn_imagebuffer_get_ptr(b), memory);
    vyn_bufferpool_unref(pool);
    EXPECT_NE(vyn_imagebuffer_get_ptr(b), nullptr);
    vyn_imagebuffer_unref(b);
}
