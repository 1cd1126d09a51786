// The MP4 writer's colour conversion: whole frames of one layout and size into YUV 4:2:0 (swscale, bilinear),
// sliced over threads by swscale itself. Every slice computes its output rows exactly as one whole-frame pass
// does, so the result does not depend on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace vynmedia {

class Yuv420Converter {
public:
    Yuv420Converter() = default;
    ~Yuv420Converter();
    Yuv420Converter(const Yuv420Converter&) = delete;
    Yuv420Converter& operator=(const Yuv420Converter&) = delete;

    // threads: 0 picks one per usable processor for large frames and one for small ones. BGR24 frames are
    // always converted in one pass (sliced, swscale's direct path for them gives other bytes).
    bool open(int width, int height, AVPixelFormat from, int threads = 0);
    // data: a frame of the opened size and layout; dst: an allocated, writable yuv420p frame of that size.
    bool convert(const uint8_t* data, size_t pitch, AVFrame* dst, std::string& error);

private:
    SwsContext* sws_ = nullptr;
    AVFrame* source_ = nullptr;
    int width_ = 0, height_ = 0;
    AVPixelFormat from_ = AV_PIX_FMT_NONE;
};

} // namespace vynmedia
