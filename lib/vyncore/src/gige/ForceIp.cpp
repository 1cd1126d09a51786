#include "gige/ForceIp.h"

#include "Api.h"
#include "gige/AddressText.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace vyncore {

namespace {

constexpr uint16_t kGvcpPort = 3956;

std::mutex g_destinationMutex;
std::optional<sockaddr_in> g_destination; // TEST ONLY override

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

std::vector<sockaddr_in> broadcastDestinations()
{
    {
        std::lock_guard lock(g_destinationMutex);
        if (g_destination)
            return {*g_destination};
    }
    std::vector<sockaddr_in> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET)
            continue;
        uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        uint32_t m = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        if ((a >> 24) == 127)
            continue;
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_port = htons(kGvcpPort);
        d.sin_addr.s_addr = htonl(a | ~m);
        out.push_back(d);
    }
    freeifaddrs(list);
    return out;
}

} // namespace

std::vector<uint8_t> forceIpPacket(const ForceIpRequest& r, uint16_t requestId)
{
    std::vector<uint8_t> b(8 + 56, 0);
    b[0] = 0x42; // GVCP key
    b[1] = 0x01; // acknowledge requested
    put16(b, 2, 0x0004);
    put16(b, 4, 56);
    put16(b, 6, requestId);
    put16(b, 8 + 2, uint16_t(r.mac >> 32));
    put32(b, 8 + 4, uint32_t(r.mac));
    put32(b, 8 + 20, r.address);
    put32(b, 8 + 36, r.mask);
    put32(b, 8 + 52, r.gateway);
    return b;
}

void sendForceIp(const ForceIpRequest& request)
{
    static std::atomic<uint16_t> nextId{1};
    uint16_t id = nextId.fetch_add(1);
    if (id == 0) // 0 is no valid request id
        id = nextId.fetch_add(1);
    const std::vector<uint8_t> packet = forceIpPacket(request, id);
    const auto destinations = broadcastDestinations();
    if (destinations.empty())
        fail(VYN_ERROR_DEVICE_ERROR, "No network adapter to send the force-IP command from");
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        fail(VYN_ERROR_DEVICE_ERROR, "Cannot open a UDP socket for the force-IP command");
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int sent = 0;
    for (const sockaddr_in& d : destinations)
        if (sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&d), sizeof d) ==
            ssize_t(packet.size()))
            ++sent;
    close(s);
    if (sent == 0)
        fail(VYN_ERROR_DEVICE_ERROR, "The force-IP command could not be sent on any network adapter");
}

std::string ipSettingsProblem(uint32_t address, uint32_t mask, uint32_t gateway)
{
    const uint32_t inverted = ~mask;
    if ((inverted & (inverted + 1)) != 0)
        return "The subnet mask " + ipv4Text(mask) + " is not contiguous";
    if (mask == 0 || inverted < 3)
        return "The subnet mask " + ipv4Text(mask) + " leaves no room for hosts";
    if (address == 0 || (address >> 24) == 0)
        return "The address " + ipv4Text(address) + " is not a host address";
    if ((address >> 24) == 127)
        return "The address " + ipv4Text(address) + " is a loopback address";
    if ((address >> 28) >= 0xE)
        return "The address " + ipv4Text(address) + " is a multicast or reserved address";
    if ((address & inverted) == 0)
        return "The address " + ipv4Text(address) + " is the network address of its subnet";
    if ((address & inverted) == inverted)
        return "The address " + ipv4Text(address) + " is the broadcast address of its subnet";
    if (gateway != 0) {
        if ((gateway & mask) != (address & mask))
            return "The gateway " + ipv4Text(gateway) + " is outside the subnet of " + ipv4Text(address);
        if (gateway == address || (gateway & inverted) == 0 || (gateway & inverted) == inverted)
            return "The gateway " + ipv4Text(gateway) + " is no other host of the subnet";
    }
    return {};
}

} // namespace vyncore

extern "C" VYN_API bool vyn_test_set_gvcp_destination(const char* address, uint16_t port)
{
    using namespace vyncore;
    return guarded(false, [&] {
        std::lock_guard lock(g_destinationMutex);
        if (!address) {
            g_destination.reset();
            return true;
        }
        auto a = parseIpv4(address);
        if (!a || (*a >> 24) != 127)
            fail(VYN_ERROR_INVALID_PARAMETER, std::string("'") + address + "' is no loopback address");
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_port = htons(port);
        d.sin_addr.s_addr = htonl(*a);
        g_destination = d;
        return true;
    });
}
