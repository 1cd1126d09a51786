#pragma once
// A program a test runs beside itself and ends the hard way, its standard output on a pipe.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // args[0] is the program. The environment is this process's, without the names in unset and with the
    // NAME=VALUE entries of set.
    explicit ChildProcess(std::vector<std::string> args, const std::vector<std::string>& set = {},
                          const std::vector<std::string>& unset = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line the child wrote; empty once it closed its output or the limit passed.
    std::string readLine(std::chrono::milliseconds limit);
    // Reads lines until one is line; false when the output ended or the limit passed first.
    bool readUntil(const std::string& line, std::chrono::milliseconds limit);
    // SIGKILL, and waits for the end.
    void kill();

private:
    // The next line, or none once the output ended or the time passed.
    std::optional<std::string> nextLine(std::chrono::steady_clock::time_point end);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// This test program again, running only the current test, with the extra environment entries (a test tells
// itself from its child by them) and without a GoogleTest report of its own.
ChildProcess currentTestAgain(const std::vector<std::string>& set);

} // namespace testsupport
