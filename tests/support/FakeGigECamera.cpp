#include "support/FakeGigECamera.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {
const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";

// Whether the camera answers a register read on its control port (its address, port 3956): it is then ready for
// a controller, which a bound socket alone does not prove.
bool answersRegisterRead(in_addr_t address)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(3956);
    camera.sin_addr.s_addr = address;
    // GVCP READREG_CMD of the bootstrap register 0x0000 (version), acknowledge requested.
    const uint8_t request[] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00};
    bool answered = false;
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) ==
        ssize_t(sizeof request)) {
        pollfd p{fd, POLLIN, 0};
        uint8_t reply[64];
        answered = poll(&p, 1, 200) == 1 && recv(fd, reply, sizeof reply, 0) >= 8 && reply[2] == 0x00 &&
                   reply[3] == 0x81 && reply[6] == 0x12 && reply[7] == 0x34;
    }
    close(fd);
    return answered;
}
} // namespace

bool FakeGigECamera::available()
{
    return std::filesystem::exists(kFakeCamera);
}

FakeGigECamera::FakeGigECamera(const std::string& genicamFile) : FakeGigECamera(genicamFile, "127.0.0.1", {}) {}

FakeGigECamera::FakeGigECamera(const std::string& genicamFile, const std::string& address, const std::string& serial,
                               int lostPacketsPerThousand)
{
    const std::string lost = std::to_string(lostPacketsPerThousand);
    std::vector<const char*> argv{kFakeCamera, "-i", address.c_str()};
    if (!genicamFile.empty())
        argv.insert(argv.end(), {"-g", genicamFile.c_str()});
    if (!serial.empty())
        argv.insert(argv.end(), {"-s", serial.c_str()});
    if (lostPacketsPerThousand > 0)
        argv.insert(argv.end(), {"-r", lost.c_str()});
    argv.push_back(nullptr);
    const in_addr_t control = inet_addr(address.c_str());
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test killed by its time limit must not leave the camera serving the port to the next run.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        execv(kFakeCamera, const_cast<char**>(argv.data()));
        _exit(127);
    }
    if (pid_ < 0)
        pid_ = -1;
    else if (!waitUntil([control] { return answersRegisterRead(control); }, std::chrono::milliseconds(5000)))
        stop();
}

FakeGigECamera::~FakeGigECamera()
{
    stop();
}

void FakeGigECamera::freeze()
{
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void FakeGigECamera::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string fakeCameraUnavailable()
{
    if (!FakeGigECamera::available())
        return "arv-fake-gv-camera-0.8 is not installed";
    if (fakeCamerasRunning() > 0)
        return "another fake GigE camera runs on this computer";
    return {};
}

int fakeCamerasRunning()
{
    // A camera in another network namespace (another test's private one) serves another loopback: not ours to
    // count. One whose namespace cannot be read (another user's) may share ours.
    std::error_code error;
    const auto ownNetwork = std::filesystem::read_symlink("/proc/self/ns/net", error);
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text;
        if (!cmdline || !std::getline(cmdline, text) || text.find("arv-fake-gv-camera") == std::string::npos)
            continue;
        std::error_code unreadable;
        const auto network = std::filesystem::read_symlink(entry.path() / "ns" / "net", unreadable);
        if (!unreadable && !ownNetwork.empty() && network != ownNetwork)
            continue;
        ++n;
    }
    return n;
}

UdpListener::UdpListener()
{
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

UdpListener::~UdpListener()
{
    if (fd_ >= 0)
        close(fd_);
}

std::vector<uint8_t> UdpListener::receive(std::chrono::milliseconds limit)
{
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, int(limit.count())) != 1)
        return {};
    std::vector<uint8_t> data(2048);
    ssize_t n = recv(fd_, data.data(), data.size(), 0);
    data.resize(n > 0 ? size_t(n) : 0);
    return data;
}

} // namespace testsupport
