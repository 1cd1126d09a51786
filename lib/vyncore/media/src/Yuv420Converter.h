// The MP4 writer's colour conversion: whole frames of one layout and size into YUV 4:2:0 (BT.601, limited range,
// bilinear). BGRa8 frames of even size, what the program records, are converted by loops of our own: swscale
// took 7 ms of a processor for a 1080p frame (one fifth of the cores a loaded two-core machine gives a 30 fps
// recording) and its slice threads competed with the encoder's; ours take 1 ms on one thread (with AVX2, else
// under 3). They give the very bytes of swscale's exactly rounded bilinear conversion (pixel pairs across, 1 3 3 1
// down). Other layouts go through swscale with that rounding, sliced over threads by swscale itself. Every slice or
// band computes its output rows exactly as one whole-frame pass does, so the result does not depend on the number
// of threads.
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

    // threads: 0 picks one per usable processor for large frames and one for small ones (for our own BGRa8 loops
    // only frames beyond 4 MP are split). BGR24 frames are always converted in one pass (sliced, swscale's direct
    // path for them gives other bytes).
    bool open(int width, int height, AVPixelFormat from, int threads = 0);
    // data: a frame of the opened size and layout; dst: an allocated, writable yuv420p frame of that size.
    bool convert(const uint8_t* data, size_t pitch, AVFrame* dst, std::string& error);

private:
    // Our own BGRa8 loops: chroma rows [first, end) with the luma rows they cover.
    void convertBgra(const uint8_t* data, size_t pitch, AVFrame* dst, int firstChromaRow, int endChromaRow) const;

    SwsContext* sws_ = nullptr;
    bool own_ = false; // BGRa8 of even size, converted by our loops
    unsigned bands_ = 1;
    AVFrame* source_ = nullptr;
    int width_ = 0, height_ = 0;
    AVPixelFormat from_ = AV_PIX_FMT_NONE;
};

} // namespace vynmedia
