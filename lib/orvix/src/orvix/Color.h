#pragma once
#include <cstdint>

namespace orvix {

// Four bytes in memory order r, g, b, a: read as a little-endian 32-bit number, a is the top byte.
struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    friend bool operator==(const Color&, const Color&) = default;

    // 0xAABBGGRR, the colour's bytes read as one little-endian number.
    constexpr uint32_t value() const
    {
        return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
    }
};

} // namespace orvix
