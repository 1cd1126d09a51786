#pragma once
#include <cstdint>

namespace kelpix {

// Describes one frame in memory without owning it: valid only while the described buffer lives.
// Picture row r starts at data + r * stride, or at data + (height - 1 - r) * stride when bottom_up is set.
// The all-zero descriptor means "no image".
struct image_descriptor {
    int32_t format = 0; // an orvix::PixelFormat value
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0; // bytes from one stored row to the next
    bool bottom_up = false;
    uint8_t* data = nullptr;
    bool vendor_format = false; // the frame came in one of the camera library's own pixel-format codes
    // When the camera captured the frame (where it tells), else when it arrived, on the steady clock; 0 when
    // unknown, as for an image that is no camera frame. A copy made of the frame keeps its time.
    int64_t capture_ns = 0;
};

static_assert(sizeof(void*) != 8 || sizeof(image_descriptor) == 48, "frame descriptors are 48 bytes");

// Address of picture row r (0 = top), honouring the bottom-up flag.
inline uint8_t* picture_row(const image_descriptor& d, uint32_t r)
{
    const uint32_t stored = d.bottom_up ? d.height - 1 - r : r;
    return d.data + static_cast<std::size_t>(stored) * d.stride;
}

} // namespace kelpix
