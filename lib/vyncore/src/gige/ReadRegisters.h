// GVCP register reads over a socket of their own: they need no open device and no control of the camera, and
// they wait only as long as the caller allows, not Aravis's retries.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vyncore {

struct GvcpAnswer {
    uint16_t status = 0;          // the camera's GVCP status; 0 when it read every register
    std::vector<uint32_t> values; // one per register asked for, when status is 0
};

// Sends READREG for the registers (at most 135, each 4-byte aligned) to the camera's control address (IPv4 and
// port in host order), repeated up to tries times, waiting timeoutMs for each answer. Any answer proves the
// camera alive, also one that refuses the read; nullopt when none came. Blocks the calling thread.
std::optional<GvcpAnswer> readRegisters(uint32_t address, uint16_t port, const std::vector<uint32_t>& registers,
                                        int timeoutMs, int tries);

} // namespace vyncore
