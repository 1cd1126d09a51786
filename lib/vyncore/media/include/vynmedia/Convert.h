#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vynmedia {

struct ImageView {
    uint32_t pixelFormat;
    int width;
    int height;
    size_t pitch; // bytes from one row to the next
    const uint8_t* data;
};

struct MutableImageView {
    uint32_t pixelFormat;
    int width;
    int height;
    size_t pitch;
    uint8_t* data;
};

// Destination formats every convertible source can be turned into.
// Mono8, Mono16, BGR8, BGRa8, BGRa16 (and the library's own codes with the same layouts).
bool canConvert(uint32_t from, uint32_t to);

// Converts src into dst; width and height must match and both pitches must hold a row.
// Rows beyond dst's pitch are never touched. Large frames are split into row bands over a few threads;
// the result is the same as a single-threaded run.
bool convertImage(const ImageView& src, const MutableImageView& dst, std::string& error);

} // namespace vynmedia
