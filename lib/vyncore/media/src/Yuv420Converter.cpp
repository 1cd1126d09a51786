#include "Yuv420Converter.h"

#include "BayerKernels.h"
#include "RowKernel.h"
#include "Yuv420Kernels.h"

#include <rowbands/RowBands.h>
#include <threadmarks/LibraryAccess.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vynmedia {
namespace {
using namespace detail;

// Below this many pixels a frame converts faster on one thread than handed out in slices.
constexpr int64_t kThreadedPixels = 1 << 18;
// Our own loops take a 1080p frame in under 3 ms: split only frames far larger, where a 20 MP frame would
// otherwise hold the frame thread for 30 ms.
constexpr int64_t kOwnThreadedPixels = 1 << 22;
constexpr int kOwnSmallest = 16;
// Exact rounding: swscale's quicker vertical filter truncates each tap and puts a tenth of the chroma a step low.
constexpr int kSwsFlags = SWS_BILINEAR | SWS_ACCURATE_RND;

// Luma in two roundings, as swscale's: first to 1/64 of a step, then to a step; from pixel x on.
VYN_ROW_KERNEL void lumaRow(const uint8_t* __restrict in, uint8_t* __restrict out, int width, int x = 0)
{
    for (; x < width; ++x) {
        const int b = in[4 * x], g = in[4 * x + 1], r = in[4 * x + 2];
        const int fine = (kRy * r + kGy * g + kBy * b + kLumaBias) >> 9;
        out[x] = static_cast<uint8_t>((fine + 32) >> 6);
    }
}

// Colour differences of each pixel pair of a row, in 1/64 of a step (128 added); from pair x on.
VYN_ROW_KERNEL void chromaPairs(const uint8_t* __restrict in, int32_t* __restrict u, int32_t* __restrict v, int pairs,
                                int x = 0)
{
    for (; x < pairs; ++x) {
        const int b = in[8 * x] + in[8 * x + 4], g = in[8 * x + 1] + in[8 * x + 5], r = in[8 * x + 2] + in[8 * x + 6];
        u[x] = (kRu * r + kGu * g + kBu * b + kChromaBias) >> 10;
        v[x] = (kRv * r + kGv * g + kBv * b + kChromaBias) >> 10;
    }
}

// The rows in AVX2 where the processor has it, each finished by the plain loop.
void lumaOf(const uint8_t* in, uint8_t* out, int width)
{
#ifdef VYN_YUV_AVX2
    if (haveAvx2())
        return lumaRow(in, out, width, lumaRowAvx2(in, out, width));
#endif
    lumaRow(in, out, width);
}

void pairsOf(const uint8_t* in, int32_t* u, int32_t* v, int pairs)
{
#ifdef VYN_YUV_AVX2
    if (haveAvx2())
        return chromaPairs(in, u, v, pairs, chromaPairsAvx2(in, u, v, pairs));
#endif
    chromaPairs(in, u, v, pairs);
}

// One chroma row from the pairs of the four rows around it, weighted 1 3 3 1.
VYN_ROW_KERNEL void chromaRow(const int32_t* __restrict above, const int32_t* __restrict upper,
                              const int32_t* __restrict lower, const int32_t* __restrict below, uint8_t* __restrict out,
                              int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = static_cast<uint8_t>(std::clamp((above[x] + 3 * (upper[x] + lower[x]) + below[x] + 256) >> 9, 0, 255));
}
} // namespace

void Yuv420Converter::convertBgra(const uint8_t* data, size_t pitch, AVFrame* dst, int firstChromaRow,
                                  int endChromaRow) const
{
    const int pairs = width_ / 2;
    const auto row = [&](int y) { return data + static_cast<size_t>(std::clamp(y, 0, height_ - 1)) * pitch; };
    // The pairs of four rows in turn: row y in place y & 3.
    std::vector<int32_t> u(4 * static_cast<size_t>(pairs)), v(u.size());
    const auto place = [&](std::vector<int32_t>& plane, int y) { return plane.data() + ((y + 4) & 3) * size_t(pairs); };
    const auto fill = [&](int y) { pairsOf(row(y), place(u, y), place(v, y), pairs); };
    const int first = 2 * firstChromaRow;
    fill(first - 1);
    fill(first);
    fill(first + 1);
    for (int j = firstChromaRow; j < endChromaRow; ++j) {
        const int y = 2 * j;
        fill(y + 2);
        lumaOf(row(y), dst->data[0] + static_cast<size_t>(y) * dst->linesize[0], width_);
        lumaOf(row(y + 1), dst->data[0] + static_cast<size_t>(y + 1) * dst->linesize[0], width_);
        chromaRow(place(u, y - 1), place(u, y), place(u, y + 1), place(u, y + 2),
                  dst->data[1] + static_cast<size_t>(j) * dst->linesize[1], pairs);
        chromaRow(place(v, y - 1), place(v, y), place(v, y + 1), place(v, y + 2),
                  dst->data[2] + static_cast<size_t>(j) * dst->linesize[2], pairs);
        if (j + 1 < endChromaRow)
            fill(y + 3);
    }
}

Yuv420Converter::~Yuv420Converter()
{
    sws_freeContext(sws_);
    av_frame_free(&source_);
}

bool Yuv420Converter::open(int width, int height, AVPixelFormat from, int threads)
{
    if (threads <= 0)
        threads = int64_t(width) * height >= kThreadedPixels ? static_cast<int>(rowbands::usable_processors()) : 1;
    // swscale's direct BGR24 path gives other bytes when sliced: it stays one pass.
    if (from == AV_PIX_FMT_BGR24)
        threads = 1;
    width_ = width, height_ = height, from_ = from;
    // Frames of a few rows swscale filters otherwise (its filter does not fit them): those stay with it.
    own_ =
        from == AV_PIX_FMT_BGRA && width % 2 == 0 && height % 2 == 0 && width >= kOwnSmallest && height >= kOwnSmallest;
    if (own_) {
        const unsigned asked = threads > 0                                     ? static_cast<unsigned>(threads)
                               : int64_t(width) * height >= kOwnThreadedPixels ? rowbands::threads()
                                                                               : 1u;
        bands_ = std::clamp(asked, 1u, static_cast<unsigned>(height / 2));
        return true;
    }
    source_ = av_frame_alloc();
    sws_ = sws_alloc_context();
    return source_ && sws_ && av_opt_set_int(sws_, "srcw", width, 0) >= 0 &&
           av_opt_set_int(sws_, "srch", height, 0) >= 0 && av_opt_set_int(sws_, "src_format", from, 0) >= 0 &&
           av_opt_set_int(sws_, "dstw", width, 0) >= 0 && av_opt_set_int(sws_, "dsth", height, 0) >= 0 &&
           av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
           av_opt_set_int(sws_, "sws_flags", kSwsFlags, 0) >= 0 && av_opt_set_int(sws_, "threads", threads, 0) >= 0 &&
           sws_init_context(sws_, nullptr, nullptr) >= 0;
}

bool Yuv420Converter::convert(const uint8_t* data, size_t pitch, AVFrame* dst, std::string& error)
{
    if (own_) {
        if (bands_ <= 1) {
            convertBgra(data, pitch, dst, 0, height_ / 2);
            return true;
        }
        rowbands::run(static_cast<uint32_t>(height_ / 2), bands_, [&](uint32_t first, uint32_t end) {
            convertBgra(data, pitch, dst, static_cast<int>(first), static_cast<int>(end));
        });
        return true;
    }
    // swscale takes the source as a reference-counted frame: a reference that does not own the caller's memory.
    AVFrame* src = source_;
    src->format = from_;
    src->width = width_;
    src->height = height_;
    src->data[0] = const_cast<uint8_t*>(data);
    src->linesize[0] = static_cast<int>(pitch);
    src->buf[0] = av_buffer_create(
        src->data[0], pitch * static_cast<size_t>(height_), [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!src->buf[0]) {
        error = "Out of memory";
        return false;
    }
    // swscale reads the frame and writes the picture in code the thread sanitizer does not see.
    threadmarks::libraryReads(data, pitch * static_cast<size_t>(height_));
    for (const AVBufferRef* b : dst->buf)
        if (b)
            threadmarks::libraryWrites(b->data, b->size);
    const int rc = sws_scale_frame(sws_, dst, src);
    av_frame_unref(src);
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        error = fmt::format("Converting a video frame failed: {}", text);
        return false;
    }
    return true;
}

} // namespace vynmedia
