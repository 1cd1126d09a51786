/*
 * Reads camera registers with GVCP READREG requests over a UDP socket that lives for one call.
 * readRegisters builds the datagram, sends it and polls for an acknowledgement with the same
 * request id until the time of that try is up, then tries again under a fresh id. Numbers travel
 * big-endian both ways, and get16 and get32 decode the reply. The id counter is the only state
 * that outlives a call.
 */
#include "gige/ReadRegisters.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace vyncore {

namespace {

uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t get32(const uint8_t* p)
{
    // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would
    // reach the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr uint16_t kReadRegCmd = 0x0080;
constexpr uint16_t kReadRegAck = 0x0081;
constexpr size_t kMaxRegisters = 135; // the 540 bytes a GVCP packet may carry

} // namespace

std::optional<GvcpAnswer> readRegisters(uint32_t address, uint16_t port, const std::vector<uint32_t>& registers,
                                        int timeoutMs, int tries)
{
    if (registers.empty() || registers.size() > kMaxRegisters)
        return std::nullopt;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(port);
    camera.sin_addr.s_addr = htonl(address);
    // Connected, so that only the camera's datagrams arrive here.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) != 0) {
        close(fd);
        return std::nullopt;
    }
    // Shared by concurrent calls, so that reads running at the same time carry different ids; it
    // wraps from 0xFFFF to 0.
    static std::atomic<uint16_t> nextId{0x4000};
    std::optional<GvcpAnswer> answer;
    for (int attempt = 0; attempt < tries && !answer; ++attempt) {
        uint16_t id = nextId.fetch_add(1);
        if (id == 0) // 0 is no valid request id
            id = nextId.fetch_add(1);
        // The length field counts the payload without the header: two registers make a packet of
        // 16 bytes with a length of 8.
        std::vector<uint8_t> request(8 + 4 * registers.size());
        const uint16_t length = uint16_t(4 * registers.size());
        const uint8_t header[8] = {0x42,
                                   0x01,
                                   kReadRegCmd >> 8,
                                   kReadRegCmd & 0xff,
                                   uint8_t(length >> 8),
                                   uint8_t(length),
                                   uint8_t(id >> 8),
                                   uint8_t(id)};
        std::copy(header, header + 8, request.begin());
        for (size_t i = 0; i < registers.size(); ++i)
            for (int b = 0; b < 4; ++b)
                request[8 + 4 * i + size_t(b)] = uint8_t(registers[i] >> (24 - 8 * b));
        if (send(fd, request.data(), request.size(), 0) != ssize_t(request.size()))
            continue; // e.g. the port refused the last datagram: the next try says more
        // One deadline covers the whole try, so datagrams that do not match use up its time and do
        // not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            // A timeout (0) and an error (-1) both end this try.
            if (poll(&p, 1, int(left.count())) != 1)
                break;
            uint8_t reply[8 + 4 * kMaxRegisters];
            const ssize_t n = recv(fd, reply, sizeof reply, 0);
            // The size is tested first, so that the header fields are read only from bytes that
            // arrived.
            if (n < 8 || get16(reply + 2) != kReadRegAck || get16(reply + 6) != id)
                continue; // an error from the socket, or the answer to an earlier try
            GvcpAnswer a;
            a.status = get16(reply);
            if (a.status == 0 && size_t(n) >= 8 + 4 * registers.size())
                for (size_t i = 0; i < registers.size(); ++i)
                    a.values.push_back(get32(reply + 8 + 4 * i));
            else if (a.status == 0)
                a.status = 0x8000; // a short answer: alive, but without the values
            answer = std::move(a);
            break;
        }
    }
    close(fd);
    return answer;
}

} // namespace vyncore
