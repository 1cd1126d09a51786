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

// True when convertImage() can turn `from` into `to`: any known format into itself (a row copy), and every
// format except the unconverted library codes into Mono8, Mono16, BGR8, BGRa8 or BGRa16 (or the library's
// own mono codes of the same layout). Mosaics and packed layouts are never produced.
bool canConvert(uint32_t from, uint32_t to);

// Converts src into dst. Width and height must match, both must be positive, and each pitch must hold a row
// (minimumPitch). Only the first minimumPitch bytes of each of dst's rows are written.
// Rules: 8 -> 16 bits multiplies by 257; n bits -> 16 repeats the top bits below (full range);
// 16 or n bits -> 8 takes the top 8 bits. Bayer mosaics are demosaiced bilinearly, borders mirrored, so every
// pixel is written. Alpha is opaque unless the source has alpha. Colour -> grey uses BT.601 luma weights;
// YUV/YCbCr is read as full-range BT.601. Large frames are split into row bands over every processor the
// process may use (rowbands/RowBands.h, shared with concurrent callers) with the same result as a
// single-threaded run. Runs on the calling thread (plus those helpers).
bool convertImage(const ImageView& src, const MutableImageView& dst, std::string& error);

namespace detail {
// Demosaiced frames whose output is larger than this many bytes are stored past the caches (by default half of
// the last-level cache, 16 MiB where the system does not tell its size), or larger than half of it when the
// conversion runs on one thread; the result is the same either way.
size_t streamingStoresAbove();
// For tests and benchmarks: 0 streams every such frame, SIZE_MAX none. Returns the previous value.
size_t setStreamingStoresAbove(size_t bytes);
} // namespace detail

} // namespace vynmedia
