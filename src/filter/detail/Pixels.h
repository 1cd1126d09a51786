#pragma once
#include <cstdint>
#include <cstring>

#include "ImageUtil/image_descriptor.h"

namespace filter::detail {

inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// Gray value of 8-bit B, G, R (weights sum to 256).
inline uint8_t luma(uint32_t b, uint32_t g, uint32_t r)
{
    return static_cast<uint8_t>((27 * b + 150 * g + 79 * r) >> 8);
}

// Stored row y of a frame, as the same-format filters walk it (row order kept).
inline const uint8_t* stored_row(const kelpix::image_descriptor& d, uint32_t y)
{
    return d.data + static_cast<std::size_t>(y) * d.stride;
}
inline uint8_t* stored_row_out(const kelpix::image_descriptor& d, uint32_t y)
{
    return d.data + static_cast<std::size_t>(y) * d.stride;
}

} // namespace filter::detail
