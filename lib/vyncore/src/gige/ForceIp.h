// The GigE Vision FORCEIP command: gives a camera, found by its MAC address, a temporary address, also when it
// sits outside every subnet of this computer and so answers broadcasts only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyncore {

struct ForceIpRequest {
    uint64_t mac = 0;
    uint32_t address = 0, mask = 0, gateway = 0;
};

// The GVCP packet: 8 header bytes (key 0x42, flags, command 0x0004, length 56, request id) and 56 bytes of
// payload, big-endian.
std::vector<uint8_t> forceIpPacket(const ForceIpRequest& request, uint16_t requestId);

// Sends the packet to the directed broadcast address of every IPv4 subnet of this computer except loopback,
// port 3956, or only to the destination set for tests. Fails when it went out nowhere.
void sendForceIp(const ForceIpRequest& request);

// Checks what a camera cannot work with: a mask that is not contiguous, an address that is no host of its subnet
// (network or broadcast address, 0.0.0.0, loopback, multicast and above) and a gateway outside the subnet.
// Returns the reason, empty when the settings are sound.
std::string ipSettingsProblem(uint32_t address, uint32_t mask, uint32_t gateway);

} // namespace vyncore
