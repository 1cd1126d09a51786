#include "vynmedia/Mp4Writer.h"

#include "vynmedia/PixelFormat.h"

#include "Mp4HeaderDurations.h"
#include "Yuv420Converter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <threadmarks/LibraryAccess.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace vynmedia {
namespace {

constexpr int64_t kMinBitRate = 100'000;     // 100 kbit/s
constexpr int64_t kMaxBitRate = 100'000'000; // 100 Mbit/s
constexpr double kUnknownRate = 25.0;
// Bits per pixel of every frame that the automatic bit rate gives: good quality for camera pictures at the
// fast presets used here, H.265 needing about two thirds of what H.264 does.
constexpr double kAutoBitsPerPixelH264 = 0.15;
constexpr double kAutoBitsPerPixelH265 = 0.10;
// Frames are timed in microseconds: capture times keep their spacing, whatever the rate.
constexpr AVRational kTimeBase{1, 1'000'000};
// The file is written in fragments of at most this long, each flushed to the file whole as it completes: a
// program that is killed, or a disk that fills, loses the fragment being written and the frames inside the
// encoder, together about a second at most.
constexpr int64_t kFragmentUs = 500'000;
// The encoder's frame threads each hold a frame back: at the clip's rate they hold less than this, which with a
// fragment being written keeps what a kill loses well under a second.
constexpr double kEncoderDelaySeconds = 0.25;
// Converted pictures that may wait for the encoder: at most this many bytes and this long at the clip's rate, and
// 2 to 16 pictures. A kill loses the queue with the encoder's frames and the fragment being written: on a machine
// too busy for the encoder to keep up the queue is full, and in time it must stay as short as the encoder's share.
constexpr size_t kQueueBytes = size_t(64) << 20;
constexpr double kQueueSeconds = 0.25;
constexpr size_t kMinQueued = 2, kMaxQueued = 16;
// libx265 learns its decoding delay from the timestamp of the third frame it is given. In a clip that ends
// sooner, the decoding times of the packets came from a field it never set: whatever the heap held there, so the
// muxer refused the packet ("pts/dts pair unsupported", a file of 0 frames) or timed it wrongly, depending on
// what ran before in the process.
constexpr int64_t kX265FramesToLearnDelay = 3;

std::string avError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

const char* encoderName(VideoCodec c)
{
    return c == VideoCodec::H265 ? "libx265" : "libx264";
}

// Frame threads for a clip of that rate: the encoder gives a frame back once every thread took one, so the first
// threads - 1 frames wait inside it. Under a quarter of a second of frames at any rate, and no more than the encoder
// would take for itself (libx264 one and a half per core, libx265 a few frames, each with its rows in parallel).
int encoderThreads(VideoCodec c, double rate)
{
    const int bound = std::max(1, static_cast<int>(rate * kEncoderDelaySeconds));
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int own = c == VideoCodec::H265 ? std::clamp(cores / 4, 1, 4) : std::clamp(cores * 3 / 2, 1, 16);
    return std::min(bound, own);
}

// How frames of a pixel format reach swscale: read in place, or converted to BGRa8 first.
struct SourceLayout {
    AVPixelFormat av = AV_PIX_FMT_NONE;
    int bytesPerPixel = 0; // 0: pixel pairs (YUV 4:2:2), read only when no padding is needed
    bool convertFirst = false;
};

bool sourceLayout(uint32_t code, SourceLayout& out)
{
    const PixelFormatInfo* f = findPixelFormat(code);
    if (!f)
        return false;
    if (f->layout == PixelLayout::Mono && f->bitsPerPixel == f->sampleBits && (code & 0xFF00u) != 0xFF00u) {
        out = f->bitsPerPixel == 8 ? SourceLayout{AV_PIX_FMT_GRAY8, 1} : SourceLayout{AV_PIX_FMT_GRAY16LE, 2};
        return true;
    }
    switch (code) {
    case 0x02180015:
        out = {AV_PIX_FMT_BGR24, 3};
        return true;
    case 0x02200017:
        out = {AV_PIX_FMT_BGRA, 4};
        return true;
    case 0x02400051:
        out = {AV_PIX_FMT_BGRA64LE, 8};
        return true;
    case 0x02100032:
    case 0x0210003B:
        out = {AV_PIX_FMT_YUYV422, 0};
        return true;
    case 0x0210001F:
        out = {AV_PIX_FMT_UYVY422, 0};
        return true;
    default:
        break;
    }
    if (!canConvert(code, 0x02200017))
        return false;
    out = {AV_PIX_FMT_BGRA, 4, true};
    return true;
}

} // namespace

struct Mp4Writer::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    Yuv420Converter yuv;
    SourceLayout layout;
    uint32_t pixelFormat = 0;
    int width = 0, height = 0;           // of the frames handed in
    int codedWidth = 0, codedHeight = 0; // what the encoder gets: even, and not below its minimum
    std::vector<uint8_t> staging;
    size_t stagingPitch = 0;
    int64_t firstCaptureNs = 0; // of the first frame, the file's time 0
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t frames = 0; // handed to the encoder
    bool h265 = false;
    std::filesystem::path path;

    // The encoder thread's own (and finish()'s, once that thread has ended).
    int64_t sent = 0, written = 0; // frames sent to the codec, packets written to the file
    int64_t lastSentPts = AV_NOPTS_VALUE;
    int64_t frameDurationUs = 0; // the spacing of the last two frames: the last frame's duration
    int64_t firstDts = AV_NOPTS_VALUE;
    int64_t endUs = 0; // where the last packet written ends, counted from the first
    // The end of the last fragment written whole, and what it holds: where a failed file is cut back to.
    int64_t wholeBytes = 0, wholeFrames = 0, wholeUs = 0;
    bool writeFailed = false;
    std::string writeReason; // why writing failed
    bool headerWritten = false;
    // Another descriptor of the file (of a regular file only), through which each whole fragment is made durable
    // (a power loss keeps what a killed program keeps) and the index's durations are kept current.
    int syncFd = -1;
    Mp4HeaderDurations durations;

    // The encoder runs on a thread of its own. The caller's thread (the camera's frame thread) converts each
    // frame into a free picture and queues it: the encoder's time per frame is uneven (key frames, its own
    // frame threads catching up), and on a busy machine waiting for it made the camera drop frames.
    std::thread encoderThread;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<AVFrame*> queued;    // converted, oldest first
    std::vector<AVFrame*> unused;   // ready to convert into
    std::vector<AVFrame*> pictures; // every picture, owned
    size_t maxPictures = kMinQueued;
    bool closing = false;
    bool encoderFailed = false;
    std::string encoderError; // the encoder thread's first failure

    ~Impl() { release(); }

    void release()
    {
        stopEncoderThread();
        av_packet_free(&packet);
        for (AVFrame*& f : pictures)
            av_frame_free(&f);
        pictures.clear();
        unused.clear();
        queued.clear();
        avcodec_free_context(&encoder);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
        stream = nullptr;
        if (syncFd >= 0) {
            ::close(syncFd);
            syncFd = -1;
        }
    }

    // Opens the descriptor that makes fragments durable and keeps the index's durations, and makes the file's name
    // in its folder durable too. A device or a pipe has neither; a regular file that cannot be opened again fails.
    bool openSync(std::string& error)
    {
        syncFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (syncFd < 0) {
            const int reason = errno;
            std::error_code ignored;
            if (!std::filesystem::is_regular_file(path, ignored))
                return true;
            error = fmt::format("Cannot open '{}' a second time to keep its fragments on the disk: {}", path.string(),
                                std::strerror(reason));
            return false;
        }
        struct stat file {};
        if (::fstat(syncFd, &file) != 0 || !S_ISREG(file.st_mode)) {
            ::close(syncFd);
            syncFd = -1;
            return true;
        }
        if (std::string reason; !durations.locate(syncFd, wholeBytes, reason)) {
            error = fmt::format("Cannot keep the length of '{}' in its index: {}", path.string(), reason);
            return false;
        }
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

    // What a file cut back to its last whole fragment keeps, for the caller to tell the user.
    std::string keptText() const
    {
        return fmt::format("'{}' keeps its first {:.1f} s ({} frames)", path.string(), wholeUs / 1e6, wholeFrames);
    }

    bool failWrite(const std::string& reason, std::string& error)
    {
        writeFailed = true;
        writeReason = reason;
        error = fmt::format("Writing '{}' failed: {}; {}", path.string(), reason, keptText());
        return false;
    }

    // The file holds whole fragments up to bytes, with frames frames lasting us: once that is on the disk it is what
    // the file keeps, and its index tells that length. False, with the reason, when the disk refused. The index
    // tells the new length as soon as the fragment is in the file, before both go to the disk together: a killed
    // program leaves what it wrote, and waiting for the disk first left a killed clip whose index was a fragment
    // short for as long as the disk took.
    bool keepWhole(int64_t bytes, int64_t frames, int64_t us, std::string& reason)
    {
        if (syncFd >= 0) {
            if (!durations.write(syncFd, us, reason))
                return false;
            if (::fdatasync(syncFd) != 0) {
                reason = std::strerror(errno); // a disk that fills as it writes back tells only here
                std::string ignored;           // the index goes back to what reached the disk
                durations.write(syncFd, wholeUs, ignored);
                return false;
            }
        }
        wholeBytes = bytes;
        wholeFrames = frames;
        wholeUs = us;
        return true;
    }

    // Writes one packet; on success the file ends with whole fragments, since the muxer writes a fragment at once
    // and the format context flushes after every packet.
    bool write(std::string& error)
    {
        if (firstDts == AV_NOPTS_VALUE)
            firstDts = packet->dts;
        const int64_t dts = packet->dts, duration = packet->duration;
        const int rc = av_interleaved_write_frame(format, packet); // takes the packet's data
        if (rc < 0)
            return failWrite(avError(rc), error);
        if (const int64_t end = avio_tell(format->pb); end > wholeBytes) {
            // A fragment went out, holding every packet before this one.
            std::string reason;
            if (!keepWhole(end, written, av_rescale_q(dts - firstDts, stream->time_base, kTimeBase), reason))
                return failWrite(reason, error);
        }
        ++written;
        endUs = av_rescale_q(dts + duration - firstDts, stream->time_base, kTimeBase);
        return true;
    }

    // Cuts the file back to its last whole fragment; the reason when that failed.
    std::string cutBack()
    {
        if (syncFd < 0)
            return {}; // not a regular file: there is nothing to cut
        if (::ftruncate(syncFd, static_cast<off_t>(wholeBytes)) != 0)
            return std::strerror(errno);
        ::fdatasync(syncFd);
        return {};
    }

    // Sends a frame (or nullptr to drain) and writes every packet the encoder has ready.
    bool encode(AVFrame* f, std::string& error)
    {
        // The encoder copies the picture in code the thread sanitizer does not see.
        if (f)
            for (const AVBufferRef* b : f->buf)
                if (b)
                    threadmarks::libraryReads(b->data, b->size);
        int rc = avcodec_send_frame(encoder, f);
        if (rc < 0 && !(f == nullptr && rc == AVERROR_EOF)) {
            error = fmt::format("Encoding a video frame failed: {}", avError(rc));
            return false;
        }
        if (f) {
            ++sent;
            if (lastSentPts != AV_NOPTS_VALUE)
                frameDurationUs = f->pts - lastSentPts;
            lastSentPts = f->pts;
        }
        for (;;) {
            rc = avcodec_receive_packet(encoder, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                error = fmt::format("Encoding a video frame failed: {}", avError(rc));
                return false;
            }
            // Without B-frames packets decode in presentation order: a packet of such a clip decodes at its own
            // presentation time, as later ones do.
            if (h265 && sent < kX265FramesToLearnDelay)
                packet->dts = packet->pts;
            // Only the last packet's duration reaches the file (the others end where the next begins): the
            // last frame lasts as long as the spacing before it.
            packet->duration = frameDurationUs;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (!write(error))
                return false;
        }
    }

    // A picture to convert the next frame into: a free one, a new one while the queue may still grow, or the
    // first one the encoder gives back. Empty with error set when the encoder has failed or memory ran out.
    AVFrame* takePicture(std::string& error)
    {
        std::unique_lock lock(queueMutex);
        for (;;) {
            if (encoderFailed) {
                error = encoderError;
                return nullptr;
            }
            if (!unused.empty()) {
                AVFrame* f = unused.back();
                unused.pop_back();
                return f;
            }
            if (pictures.size() < maxPictures) {
                AVFrame* f = av_frame_alloc();
                if (f) { // what the encoder was opened with; the encoder itself belongs to its thread now
                    f->format = AV_PIX_FMT_YUV420P;
                    f->width = codedWidth;
                    f->height = codedHeight;
                }
                if (!f || av_frame_get_buffer(f, 0) < 0) {
                    av_frame_free(&f);
                    error = "Out of memory";
                    return nullptr;
                }
                pictures.push_back(f);
                return f;
            }
            queueChanged.wait(lock);
        }
    }

    void giveBack(AVFrame* f)
    {
        std::lock_guard lock(queueMutex);
        unused.push_back(f);
    }

    void queue(AVFrame* f)
    {
        {
            std::lock_guard lock(queueMutex);
            queued.push_back(f);
        }
        queueChanged.notify_all();
    }

    void encoderLoop()
    {
        for (;;) {
            AVFrame* f = nullptr;
            bool skip = false;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [&] { return closing || !queued.empty(); });
                if (queued.empty())
                    return;
                f = queued.front();
                queued.pop_front();
                skip = encoderFailed;
            }
            std::string error;
            const bool ok = skip || encode(f, error);
            {
                std::lock_guard lock(queueMutex);
                unused.push_back(f);
                if (!ok && !encoderFailed) {
                    encoderFailed = true;
                    encoderError = error;
                }
            }
            queueChanged.notify_all();
        }
    }

    void startEncoderThread(double rate)
    {
        const size_t pictureBytes = static_cast<size_t>(codedWidth) * static_cast<size_t>(codedHeight) * 3 / 2;
        const auto inTime = static_cast<size_t>(std::max(1.0, rate * kQueueSeconds));
        maxPictures = std::clamp(std::min(kQueueBytes / std::max<size_t>(pictureBytes, 1), inTime), kMinQueued,
                                 kMaxQueued);
        encoderThread = std::thread([this] { encoderLoop(); });
    }

    // Lets the encoder take every queued picture, then ends its thread. Returns the encoder's failure, if any.
    bool stopEncoderThread(std::string* error = nullptr)
    {
        if (encoderThread.joinable()) {
            {
                std::lock_guard lock(queueMutex);
                closing = true;
            }
            queueChanged.notify_all();
            encoderThread.join();
        }
        if (encoderFailed && error)
            *error = encoderError;
        return !encoderFailed;
    }
};

Mp4Writer::Mp4Writer(VideoCodec codec) : codec_(codec) {}

Mp4Writer::~Mp4Writer()
{
    std::string ignored;
    finish(ignored);
}

int64_t Mp4Writer::minBitRate()
{
    return kMinBitRate;
}
int64_t Mp4Writer::maxBitRate()
{
    return kMaxBitRate;
}

double Mp4Writer::autoBitsPerPixel(VideoCodec codec)
{
    return codec == VideoCodec::H265 ? kAutoBitsPerPixelH265 : kAutoBitsPerPixelH264;
}

int64_t Mp4Writer::autoBitRate(VideoCodec codec, int width, int height, double fps)
{
    const double rate = (std::isfinite(fps) && fps > 0) ? std::clamp(fps, 0.01, 1000.0) : kUnknownRate;
    const double bits = autoBitsPerPixel(codec) * width * height * rate;
    return std::clamp(static_cast<int64_t>(std::llround(bits)), kMinBitRate, kMaxBitRate);
}

bool Mp4Writer::encoderAvailable(VideoCodec codec)
{
    return avcodec_find_encoder_by_name(encoderName(codec)) != nullptr;
}

bool Mp4Writer::isOpen() const
{
    return impl_ && impl_->headerWritten;
}
int64_t Mp4Writer::framesWritten() const
{
    return impl_ ? impl_->frames : 0;
}

bool Mp4Writer::begin(const std::filesystem::path& path, uint32_t pixelFormat, int width, int height, double fps,
                      const Mp4Settings& settings, std::string& error)
{
    if (impl_) {
        error = "A video file is already open";
        return false;
    }
    SourceLayout layout;
    if (!sourceLayout(pixelFormat, layout)) {
        const PixelFormatInfo* f = findPixelFormat(pixelFormat);
        error = f ? fmt::format("Pixel format {} cannot be recorded", f->name)
                  : fmt::format("Unknown pixel format 0x{:08X}", pixelFormat);
        return false;
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        error = fmt::format("Invalid video size {}x{}", width, height);
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(codec_));
    if (!codec) {
        error = fmt::format("The {} encoder is not available", encoderName(codec_));
        return false;
    }
    // The encoders log through FFmpeg's global logger; keep it to errors so frames do not flood stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

    // yuv420p needs even sizes, and libx265 at least 16 x 16: the frame is padded by repeating its edges.
    const int minimum = codec_ == VideoCodec::H265 ? 16 : 2;
    const int codedWidth = std::max(minimum, (width + 1) & ~1);
    const int codedHeight = std::max(minimum, (height + 1) & ~1);
    if ((codedWidth != width || codedHeight != height) && layout.bytesPerPixel == 0)
        layout = {AV_PIX_FMT_BGRA, 4, true}; // padding whole pixels is simplest after decoding the YUV pairs

    auto impl = std::make_unique<Impl>();
    impl->layout = layout;
    impl->pixelFormat = pixelFormat;
    impl->width = width;
    impl->height = height;
    impl->codedWidth = codedWidth;
    impl->codedHeight = codedHeight;
    impl->path = path;
    impl->h265 = codec_ == VideoCodec::H265;

    const double rate = (std::isfinite(fps) && fps > 0) ? std::clamp(fps, 0.01, 1000.0) : kUnknownRate;
    const AVRational frameRate = av_d2q(rate, 100000);
    impl->frameDurationUs = std::max<int64_t>(1, std::llround(1e6 / rate)); // until two frames tell

    const std::string file = path.string();
    int rc = avformat_alloc_output_context2(&impl->format, nullptr, "mp4", file.c_str());
    if (rc < 0 || !impl->format) {
        error = fmt::format("Cannot create an MP4 file: {}", avError(rc));
        return false;
    }
    impl->encoder = avcodec_alloc_context3(codec);
    impl->packet = av_packet_alloc();
    if (!impl->encoder || !impl->packet) {
        error = "Out of memory";
        return false;
    }
    AVCodecContext* enc = impl->encoder;
    enc->width = impl->codedWidth;
    enc->height = impl->codedHeight;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = kTimeBase;
    enc->framerate = frameRate;
    enc->gop_size = std::max(1, static_cast<int>(std::lround(rate * 2)));
    // Every frame decodes at its presentation time: the index written ahead of the frames needs no edit list,
    // and a frame reaches the file without waiting for later ones.
    enc->max_b_frames = 0;
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->colorspace = AVCOL_SPC_SMPTE170M;
    enc->color_primaries = AVCOL_PRI_SMPTE170M;
    enc->color_trc = AVCOL_TRC_SMPTE170M;
    enc->thread_count = encoderThreads(codec_, rate);
    if (impl->format->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Frames come from a live camera: favour encoding speed over compression.
    av_opt_set(enc->priv_data, "preset", codec_ == VideoCodec::H265 ? "ultrafast" : "superfast", 0);
    // No look-ahead: a frame leaves the encoder once its frame threads are through with it.
    if (codec_ == VideoCodec::H265)
        av_opt_set(enc->priv_data, "x265-params", "log-level=error:bframes=0:rc-lookahead=0", 0);
    else
        av_opt_set(enc->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0", 0);
    // The rate is spent per second of capture time: libx264 takes the frames' timestamps into its rate control,
    // so a camera delivering fewer frames than it promised still gets the bits per second asked for.
    enc->bit_rate = settings.bitRateAuto ? autoBitRate(codec_, width, height, rate)
                                         : std::clamp(settings.bitRate, kMinBitRate, kMaxBitRate);
    enc->rc_max_rate = enc->bit_rate;
    enc->rc_buffer_size = static_cast<int>(std::min<int64_t>(enc->bit_rate * 2, INT_MAX));
    // settings.useHardwareAcceleration: encoding is always done in software here.

    rc = avcodec_open2(enc, codec, nullptr);
    if (rc < 0) {
        error = fmt::format("Cannot open the {} encoder: {}", encoderName(codec_), avError(rc));
        return false;
    }
    impl->stream = avformat_new_stream(impl->format, nullptr);
    if (!impl->stream) {
        error = "Out of memory";
        return false;
    }
    impl->stream->time_base = enc->time_base;
    impl->stream->avg_frame_rate = frameRate;
    rc = avcodec_parameters_from_context(impl->stream->codecpar, enc);
    if (rc < 0) {
        error = fmt::format("Cannot set up the video stream: {}", avError(rc));
        return false;
    }
    if (codec_ == VideoCodec::H265)
        impl->stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1'); // the tag most players expect in MP4

    if (!impl->yuv.open(impl->codedWidth, impl->codedHeight, layout.av)) {
        error = "Cannot set up the colour conversion for the video";
        return false;
    }
    const bool padded = impl->codedWidth != width || impl->codedHeight != height;
    if (padded || layout.convertFirst) {
        const uint32_t stagingFormat = layout.convertFirst ? 0x02200017u : pixelFormat;
        impl->stagingPitch = (minimumPitch(stagingFormat, impl->codedWidth) + 63) / 64 * 64;
        impl->staging.assign(impl->stagingPitch * static_cast<size_t>(impl->codedHeight), 0);
    }

    try {
        impl->startEncoderThread(rate);
    } catch (const std::system_error& e) {
        error = fmt::format("Cannot start the video encoder: {}", e.what());
        return false;
    }
    rc = avio_open(&impl->format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        error = fmt::format("Cannot create '{}': {}", file, avError(rc));
        return false;
    }
    // Fragmented MP4 with the index first: what reached the file plays whatever ends the program.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set_int(&muxerOptions, "frag_duration", kFragmentUs, 0);
    impl->format->flush_packets = 1;
    rc = avformat_write_header(impl->format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc >= 0) {
        avio_flush(impl->format->pb);
        rc = impl->format->pb->error;
        impl->wholeBytes = avio_tell(impl->format->pb);
    }
    if (rc < 0)
        error = fmt::format("Cannot write the MP4 header of '{}': {}", file, avError(rc));
    if (rc < 0 || !impl->openSync(error)) {
        impl->release();
        // Only a file of ours goes: a path that names a device (or a link to one) stays as it was.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
            std::filesystem::remove(path, ignored);
        return false;
    }
    impl->headerWritten = true;
    impl_ = std::move(impl);
    keptFrames_ = 0;
    return true;
}

bool Mp4Writer::addFrame(const ImageView& in, int64_t captureTimeNs, std::string& error)
{
    if (!isOpen()) {
        error = "No video file is open";
        return false;
    }
    Impl& m = *impl_;
    if (in.pixelFormat != m.pixelFormat || in.width != m.width || in.height != m.height) {
        const PixelFormatInfo* f = findPixelFormat(in.pixelFormat);
        error = fmt::format("Frame {} {}x{} does not match the video's {} {}x{}", f ? f->name : "(unknown)", in.width,
                            in.height, findPixelFormat(m.pixelFormat)->name, m.width, m.height);
        return false;
    }
    const size_t rowBytes = minimumPitch(in.pixelFormat, in.width);
    if (!in.data || in.pitch < rowBytes || in.pitch > static_cast<size_t>(INT_MAX)) {
        error = fmt::format("Invalid frame memory (pitch {}, a row needs {} bytes)", in.pitch, rowBytes);
        return false;
    }

    const uint8_t* data = in.data;
    size_t pitch = in.pitch;
    if (!m.staging.empty()) {
        if (m.layout.convertFirst) {
            const MutableImageView dst{0x02200017, in.width, in.height, m.stagingPitch, m.staging.data()};
            if (!convertImage(in, dst, error))
                return false;
        } else {
            for (int y = 0; y < in.height; ++y)
                std::memcpy(m.staging.data() + static_cast<size_t>(y) * m.stagingPitch,
                            in.data + static_cast<size_t>(y) * in.pitch, rowBytes);
        }
        // Padding: repeat the last column, then the last row, out to the coded size.
        const size_t bpp = static_cast<size_t>(m.layout.bytesPerPixel);
        for (int y = 0; y < in.height && m.codedWidth > m.width; ++y) {
            uint8_t* row = m.staging.data() + static_cast<size_t>(y) * m.stagingPitch;
            for (int x = m.width; x < m.codedWidth; ++x)
                std::memcpy(row + static_cast<size_t>(x) * bpp, row + static_cast<size_t>(m.width - 1) * bpp, bpp);
        }
        for (int y = m.height; y < m.codedHeight; ++y)
            std::memcpy(m.staging.data() + static_cast<size_t>(y) * m.stagingPitch,
                        m.staging.data() + static_cast<size_t>(m.height - 1) * m.stagingPitch, m.stagingPitch);
        data = m.staging.data();
        pitch = m.stagingPitch;
    }

    AVFrame* picture = m.takePicture(error);
    if (!picture)
        return false;
    int rc = av_frame_make_writable(picture);
    if (rc < 0) {
        m.giveBack(picture);
        error = fmt::format("Cannot prepare a video frame: {}", avError(rc));
        return false;
    }
    if (!m.yuv.convert(data, pitch, picture, error)) {
        m.giveBack(picture);
        return false;
    }
    if (m.frames == 0)
        m.firstCaptureNs = captureTimeNs;
    // Frames keep their capture times; one stamped no later than the frame before (a clock that stepped, two
    // frames within a microsecond) follows it by a microsecond, as the encoder needs rising times.
    int64_t pts = av_rescale_q(captureTimeNs - m.firstCaptureNs, AVRational{1, 1'000'000'000}, kTimeBase);
    if (m.lastPts != AV_NOPTS_VALUE && pts <= m.lastPts)
        pts = m.lastPts + 1;
    m.lastPts = pts;
    picture->pts = pts;
    m.queue(picture);
    ++m.frames;
    return true;
}

bool Mp4Writer::finish(std::string& error)
{
    if (!impl_)
        return true;
    std::unique_ptr<Impl> m = std::move(impl_);
    // Drain and write the trailer even after an encoder failure, so the frames written so far stay playable.
    std::string failure;
    bool ok = m->stopEncoderThread(&failure);
    if (!m->writeFailed) {
        std::string drainError;
        if (!m->encode(nullptr, drainError) && ok) {
            ok = false;
            failure = drainError;
        }
    }
    const int trailer = m->writeFailed ? 0 : av_write_trailer(m->format);
    const int64_t fileBytes = avio_tell(m->format->pb);
    const int closed = avio_closep(&m->format->pb);
    std::string finishReason;
    if (!m->writeFailed) {
        if (trailer < 0 || closed < 0)
            finishReason = avError(trailer < 0 ? trailer : closed);
        else if (!m->keepWhole(fileBytes, m->written, m->endUs, finishReason) && finishReason.empty())
            finishReason = "the disk refused the file's last fragment";
    }
    if (m->writeFailed || !finishReason.empty()) {
        // What did not reach the file whole goes: the file ends with its last whole fragment, and plays.
        const std::string cutFailure = m->cutBack();
        const std::string what = m->writeFailed
                                     ? fmt::format("Writing '{}' failed: {}", m->path.string(), m->writeReason)
                                     : fmt::format("Cannot finish '{}': {}", m->path.string(), finishReason);
        if (cutFailure.empty())
            failure = fmt::format("{}; {}", what, m->keptText());
        else
            failure = fmt::format("{}; cutting it back to its last whole fragment failed too ({}): its first {:.1f} s "
                                  "({} frames) play, what follows them is damaged",
                                  what, cutFailure, m->wholeUs / 1e6, m->wholeFrames);
        keptFrames_ = m->wholeFrames;
        ok = false;
    } else {
        keptFrames_ = m->written;
    }
    if (!ok)
        error = failure;
    return ok;
}

} // namespace vynmedia
