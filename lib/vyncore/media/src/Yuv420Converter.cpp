#include "Yuv420Converter.h"

#include <rowbands/RowBands.h>
#include <threadmarks/LibraryAccess.h>

#include <fmt/format.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vynmedia {
namespace {
// Below this many pixels a frame converts faster on one thread than handed out in slices.
constexpr int64_t kThreadedPixels = 1 << 18;
} // namespace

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
    source_ = av_frame_alloc();
    sws_ = sws_alloc_context();
    return source_ && sws_ && av_opt_set_int(sws_, "srcw", width, 0) >= 0 &&
           av_opt_set_int(sws_, "srch", height, 0) >= 0 && av_opt_set_int(sws_, "src_format", from, 0) >= 0 &&
           av_opt_set_int(sws_, "dstw", width, 0) >= 0 && av_opt_set_int(sws_, "dsth", height, 0) >= 0 &&
           av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
           av_opt_set_int(sws_, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
           av_opt_set_int(sws_, "threads", threads, 0) >= 0 && sws_init_context(sws_, nullptr, nullptr) >= 0;
}

bool Yuv420Converter::convert(const uint8_t* data, size_t pitch, AVFrame* dst, std::string& error)
{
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
