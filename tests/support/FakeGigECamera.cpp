#include "support/FakeGigECamera.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {
const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";

// A GVCP command (READREG or WRITEREG, acknowledge requested) to the camera at address on its control port (3956);
// the acknowledge's first value, or none when no successful acknowledge came within 200 ms.
std::optional<uint32_t> command(in_addr_t address, uint16_t code, const std::vector<uint32_t>& words)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(3956);
    camera.sin_addr.s_addr = address;
    const size_t length = words.size() * 4;
    std::vector<uint8_t> request{0x42, 0x01, uint8_t(code >> 8), uint8_t(code), uint8_t(length >> 8), uint8_t(length),
                                 0x12, 0x34};
    for (uint32_t w : words)
        request.insert(request.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    std::optional<uint32_t> value;
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) ==
        ssize_t(request.size())) {
        pollfd p{fd, POLLIN, 0};
        uint8_t reply[64];
        const uint16_t answer = code + 1;
        if (poll(&p, 1, 200) == 1 && recv(fd, reply, sizeof reply, 0) >= 12 && reply[0] == 0 && reply[1] == 0 &&
            reply[2] == uint8_t(answer >> 8) && reply[3] == uint8_t(answer) && reply[6] == 0x12 && reply[7] == 0x34)
            value = uint32_t(reply[8]) << 24 | uint32_t(reply[9]) << 16 | uint32_t(reply[10]) << 8 | reply[11];
    }
    close(fd);
    return value;
}

constexpr uint16_t kReadRegister = 0x0080, kWriteRegister = 0x0082;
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
    control_ = control;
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
    // Ready for a controller once it answers a register read (the version), which a bound socket alone does not prove.
    else if (!waitUntil([control] { return command(control, kReadRegister, {0x0000}).has_value(); },
                        std::chrono::milliseconds(5000)))
        stop();
}

FakeGigECamera::~FakeGigECamera()
{
    stop();
}

void FakeGigECamera::freeze()
{
    if (pid_ <= 0 || frozen_.exchange(true))
        return;
    ::kill(pid_, SIGSTOP);
    // kill returns with the stop only pending: until every thread of the camera has stopped, its control thread
    // still answers, and on a loaded machine that takes a while. The stop of all of them is reported to us.
    int status = 0;
    pid_t waited = -1;
    do
        waited = waitpid(pid_, &status, WUNTRACED);
    while (waited < 0 && errno == EINTR);
    if (waited == pid_ && !WIFSTOPPED(status)) {
        frozen_ = false;
        pid_ = -1; // it ended instead, and is reaped: its number may be another process's by now
    }
}

void FakeGigECamera::thaw()
{
    if (pid_ > 0 && frozen_.exchange(false))
        ::kill(pid_, SIGCONT);
}

Thaw::Thaw(FakeGigECamera& camera, std::chrono::milliseconds after)
    : thread_([this, &camera, after] {
          std::unique_lock lock(mutex_);
          cv_.wait_for(lock, after, [this] { return thawed_; });
          camera.thaw();
      })
{
}

void Thaw::now()
{
    {
        std::lock_guard lock(mutex_);
        thawed_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool FakeGigECamera::waitUntilReleased(std::chrono::milliseconds limit) const
{
    // The control channel privilege register: zero while no program controls the camera.
    constexpr uint32_t kControlChannelPrivilege = 0x0a00;
    const in_addr_t control = control_;
    return pid_ <= 0 || waitUntil([control] { return command(control, kReadRegister, {kControlChannelPrivilege}) == 0u; },
                                  limit);
}

void FakeGigECamera::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::optional<uint32_t> readCameraRegister(const std::string& address, uint32_t reg)
{
    return command(inet_addr(address.c_str()), kReadRegister, {reg});
}

bool writeCameraRegister(const std::string& address, uint32_t reg, uint32_t value)
{
    return command(inet_addr(address.c_str()), kWriteRegister, {reg, value}).has_value();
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
