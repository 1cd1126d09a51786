/*
 * Runs a program with its standard output on a pipe and hands that output back line by line. The
 * constructor builds the environment and spawns; nextLine collects bytes in pending_ and cuts
 * lines from it, and both reading functions go through it. Killing also reaps the child, and the
 * destructor does so before it closes the pipe.
 */
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(std::vector<std::string> args, const std::vector<std::string>& set,
                           const std::vector<std::string>& unset)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Matches a bare name or a NAME=VALUE entry, so one test serves both lists. With "A=1" in
        // set, an inherited "A=0" is dropped while "AB=0" stays.
        const auto named = [&](const std::string& s) { return s == name || s.rfind(name + "=", 0) == 0; };
        if (std::none_of(unset.begin(), unset.end(), named) && std::none_of(set.begin(), set.end(), named))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    // The pointers lead into the strings themselves, so args and environment must stay unchanged
    // until the spawn returns.
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (auto& t : texts)
            list.push_back(t.data());
        list.push_back(nullptr);
        return list;
    };
    int fds[2];
    // Both ends close on exec; the copy that dup2 makes as standard output does not carry the flag
    // and stays open in the child.
    if (args.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv = pointers(args), envp = pointers(environment);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, read would never report the end of the output.
    close(fds[1]);
    out_ = fds[0];
}

ChildProcess::~ChildProcess()
{
    kill();
    if (out_ >= 0)
        close(out_);
}

std::optional<std::string> ChildProcess::nextLine(std::chrono::steady_clock::time_point end)
{
    for (;;) {
        // Lines already buffered are handed out even after the time has passed. From "a\nb" the
        // caller gets "a", and "b" waits for its newline.
        if (const size_t nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string ChildProcess::readLine(std::chrono::milliseconds limit)
{
    return nextLine(std::chrono::steady_clock::now() + limit).value_or("");
}

bool ChildProcess::readUntil(const std::string& line, std::chrono::milliseconds limit)
{
    // One deadline covers all the lines together, so a chatty child cannot extend the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (auto next = nextLine(end); next; next = nextLine(end))
        if (*next == line)
            return true;
    return false;
}

void ChildProcess::kill()
{
    // A pid of -1 or 0 would make the system call signal a whole set of processes instead of one
    // child.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

ChildProcess currentTestAgain(const std::vector<std::string>& set)
{
    // Must be called from within a running test, as the filter is built from that test's names.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    return ChildProcess({std::filesystem::read_symlink("/proc/self/exe").string(),
                         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                        set, {"GTEST_OUTPUT"});
}

} // namespace testsupport
