#pragma once

#include "support/Polling.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testsupport {

// Aravis's fake GigE Vision camera ("GV01") as a process serving on 127.0.0.1 while the object lives; its
// registers described by the given GenICam file instead of its own when one is named.
class FakeGigECamera {
public:
    static bool available();
    explicit FakeGigECamera(const std::string& genicamFile = {});
    // Served on another of this computer's IPv4 addresses, with its own serial number when one is named, losing
    // that many of every thousand stream packets it sends.
    FakeGigECamera(const std::string& genicamFile, const std::string& address, const std::string& serial,
                   int lostPacketsPerThousand = 0);
    ~FakeGigECamera();
    FakeGigECamera(const FakeGigECamera&) = delete;
    FakeGigECamera& operator=(const FakeGigECamera&) = delete;

    bool running() const { return pid_ > 0; }
    void stop();
    // Stops the process without ending it (SIGSTOP): the camera goes silent as a hung or unplugged one does,
    // its socket still bound. Returns once the camera no longer answers. Any thread.
    void freeze();
    // Lets a frozen camera answer again (SIGCONT). Any thread.
    void thaw();
    // Waits until no program holds the camera's control channel any more: a connection let go of ends on a thread
    // of its own, and a camera killed before it ended would hold the next open of its name for the transport's
    // retries. Whether it was let go of within the limit.
    bool waitUntilReleased(std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;

private:
    pid_t pid_ = -1;
    uint32_t control_ = 0; // the address it serves on, in network order
    std::atomic<bool> frozen_{false};
};

// Lets a frozen camera answer again when now() is called, or after the delay (three seconds unless told): should the
// program wait on the camera after all, the camera answers again in time for the test to end.
class Thaw {
public:
    explicit Thaw(FakeGigECamera& camera, std::chrono::milliseconds after = std::chrono::milliseconds(3000));
    ~Thaw() { now(); }
    Thaw(const Thaw&) = delete;
    Thaw& operator=(const Thaw&) = delete;
    void now();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool thawed_ = false;
    std::thread thread_;
};

// Fake cameras running in this test's network namespace, ours included. Tests of other checkouts on the same
// computer may run one of their own on the same loopback port, which then answers for the one a test kills.
int fakeCamerasRunning();

// Why a test cannot have a fake camera of its own: the program is not installed, or another fake camera already
// serves the fixed loopback port (another checkout's test), which would answer for the one the test kills. Empty
// when it can.
std::string fakeCameraUnavailable();

// A register of the GigE Vision camera at that IPv4 address, read on its control port; none when it did not
// answer.
std::optional<uint32_t> readCameraRegister(const std::string& address, uint32_t reg);
// Writes a register of the camera at that address; whether the camera acknowledged the write (a camera whose
// control channel another program holds ignores or refuses it).
bool writeCameraRegister(const std::string& address, uint32_t reg, uint32_t value);

// A UDP socket bound to 127.0.0.1 on a free port, receiving what the code under test sends there.
class UdpListener {
public:
    UdpListener();
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    uint16_t port() const { return port_; }
    // The next datagram, or an empty one when none came within the limit.
    std::vector<uint8_t> receive(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

} // namespace testsupport
