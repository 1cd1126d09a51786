#include "vynmedia/Mp4Writer.h"

#include "vynmedia/PixelFormat.h"

#include "Mp4HeaderDurations.h"
#include "Yuv420Converter.h"
#include "rowbands/RowBands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <thread>
#include <threadmarks/LibraryAccess.h>
#include <unistd.h>
#include <utility>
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
// A frame is to be in the file, and on the disk, within this long of its capture or within one frame period,
// whichever is longer: that is what a killed program (or a power loss) may take. It is shared between the writer,
// from the moment a frame is handed in, and whoever held the frame before (the recording's own queue): the writer
// takes what its encoder's threads hold frames back for, beside what a frame needs of its own (kOwnNs), and half of
// it at the least.
constexpr int64_t kBoundNs = 500'000'000;
// A fragment spans at most this much of the clip.
constexpr int64_t kFragmentUs = 500'000;
// Kept in hand, beside the time the last syncs took, for writing a fragment out on a busy machine.
constexpr int64_t kWriteMarginNs = 30'000'000;
// A frame handed in less than this after the writer took the one before comes from the caller's memory or backlog,
// not on a camera's own time.
constexpr int64_t kOwnTimeNs = 1'000'000;
// What a sync is taken to need until one was timed.
constexpr int64_t kFirstSyncNs = 20'000'000;
// An encoder's first frames after it opens take two to three times as long as the frames after them (20 MP on four
// processors: 150-320 ms, then 90-130 ms; a key frame with nothing to refer to, and the encoder's buffers new): what
// a frame is expected to take as a rule is learnt from the frames after them.
constexpr int64_t kEncoderStartFrames = 2;
// Converted pictures: one being encoded and one being filled or waiting, so that a frame waits inside the writer
// for one other frame at most; a caller that must ride out a slow frame queues before the writer.
constexpr size_t kPictures = 2;
// Sliced, the H.264 encoder's threads each encode one slice of every frame, of at least this many rows of
// macroblocks, and no more of them than this: every frame waits for its slowest slice, so beyond a few threads a
// frame takes longer (a 1080p frame 9 ms on 4, 13 ms on 8, 22 ms on 15 of a busy machine's processors; 20 MP 56 ms
// on 4, 91 ms on 15).
constexpr int kRowsPerSlice = 16;
constexpr int kMaxSliceThreads = 8;
// Frame threads each encode a frame of their own: more work done per processor than slices (no frame waits for
// its slowest slice, no slice edges to code), but each thread holds a frame back. The frames held back may take the
// bound less what the caller's queue keeps at the least (kCallerLeastNs) and what the writer needs beside them
// (kOwnNs, its margin and a sync).
constexpr int kMaxFrameThreads = 16;
// What a frame needs in the writer beside the frames held back with it: its own encoding and a late camera frame.
constexpr int64_t kOwnNs = 100'000'000;
// Of the bound, what the caller's queue keeps at the least: a frame's wait in the camera library's queue (1080p30 on
// two cores beside a busy loop: up to 92 ms from the capture to the frame thread) and a slow frame or two in the
// recording's own queue. At 1080p30 on four processors the frames held back may then take 170 ms: six threads, five
// frames held back, as libx264 chooses by itself (one and a half a processor). With four (three held back, half the
// writer's half of the bound) the clip came out 0.3-1.0 % larger at 0.004-0.008 dB less than with six, which made
// the same bytes as the ffmpeg command line.
constexpr int64_t kCallerLeastNs = 180'000'000;
// Frames larger than this keep to the frames held back that half of the writer's half of the bound, less its margin
// and a sync, has room for (three at 30/s): 2048 x 2048 at 30/s on a starved machine, with five held back, reached
// the disk up to 1.8 s after its capture (0.5 s with three), the encoder drained too late.
constexpr int64_t kMostPixelsHeldLonger = 1920 * 1088;
// A frame thread encodes its frame alone, so such a frame takes as long as one processor's share needs for it: 2048 x
// 2048 takes 45-65 ms of a whole processor, and on four processors beside three busy threads each (0.20-0.29 of a
// processor for each of four threads) the first frames took 370-600 ms from their send to their packet and reached
// the disk up to 650 ms after their capture. Frames larger than kMostPixelsHeldLonger begin on frame threads only
// where their threads get at least this share of a processor as the encoder opens, else on slices, which share
// every frame out (first frame on the disk 180-220 ms after its capture there, against 310-460). Beside one busy
// thread a processor (0.43-0.53) frame threads kept every frame within 260-380 ms, where slices dropped 24-47 of 300.
constexpr double kLeastShareForLargeFrameThreads = 0.35;
// How long the threads that find that share spin together.
constexpr int64_t kShareProbeNs = 20'000'000;
// Sliced, of the rate control's buffer (two seconds of the bit rate) this share is full as the encoder opens: what
// the first frame may spend. At libx264's own nine tenths the first key frame of a 20 MP camera at 6/s took
// 1.5-1.7 MB against 0.2-0.4 MB for the frames after it, and coding it and the frame after it took 460-540 ms of four
// processors (330-430 ms at this share), which left the frames behind them no time within the bound.
constexpr double kSlicedBufferFill = 0.3;
// Sliced, libx264 takes the memory of its pictures and references (about 300 MB at 20 MP) as it encodes its first
// two frames, and the system gives each page as it is first written: on a loaded machine the first frames of a 20 MP
// camera spent 11-347 ms (the first) and 13-263 ms (the second) in the kernel doing so, and a frame behind them was
// dropped in 6 of 15 recordings. As the encoder opens it encodes this many grey pictures, whose packets never reach
// the file, so that its memory is in place before the first frame comes; that frame is a key frame referring to none
// of them. Two, because the second frame's reconstruction is the first one kept while another is referred to.
constexpr int kWarmUpFrames = 2;
// An encoder on frame threads that needs most of the camera's frame period for a frame (1080p30 on two cores beside a
// busy loop: 35-45 ms a frame against 33 ms) has nothing left for the machine's next busy moment, and its frames are
// then given up as too late (2-9 a recording in 1 to 9 of 16 such recordings). Measured against the camera's period,
// not the spacing of the frames it comes to, which the frames it gives up make wider; a frame thread that is free as a
// frame comes takes it at once, so frames slower than the rate (a triggered camera) take no time of it here. Beyond
// this share of the period the encoder is drained and opened again with kLightAnalysis for the rest of the recording,
// the next frame a key frame. Frames larger than kMostPixelsHeldLonger and sliced encoders keep theirs: a new
// encoder's first frames take two to three times as long, which at 2048 x 2048 on a starved machine is more than the
// lighter analysis wins back.
constexpr double kLightenAtShareOfPeriod = 0.8;
// libx264's analysis then: no partitions of a macroblock, no sub-pixel refinement, no adaptive quantisation and no
// scene-cut search (the clip's key frames stay every two seconds): 15-25 % less of the processors a frame, SSIM 0.9963
// against 0.9971 at the same bit rate (PSNR 0.3 dB higher, without adaptive quantisation). The parameter sets stay
// those of the file's header.
constexpr const char* kLightAnalysis = ":partitions=none:subme=0:aq-mode=0:scenecut=0";
// libx265 learns its decoding delay from the timestamp of the third frame it is given. In a clip that ends
// sooner, the decoding times of the packets came from a field it never set: whatever the heap held there, so the
// muxer refused the packet ("pts/dts pair unsupported", a file of 0 frames) or timed it wrongly, depending on
// what ran before in the process.
constexpr int64_t kX265FramesToLearnDelay = 3;

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

// The slices libx264 shares a frame of that height out to.
int h264Slices(int codedHeight)
{
    const int cores = static_cast<int>(rowbands::usable_processors());
    const int rows = (codedHeight + 15) / 16;
    return std::clamp(std::min(cores, rows / kRowsPerSlice), 1, kMaxSliceThreads);
}

// How libx264 spreads a frame over the processors.
struct Threading {
    bool sliced = true;
    int threads = 1;
    int heldFrames = 0; // frames the encoder holds back before it gives out the first
};

// Frame threads where the frames they hold back reach the disk in time (a frame period each, within
// heldBudgetNs) and they use at least as many processors as slices would, two per processor; else slice threads,
// whose frame leaves the encoder as soon as it is encoded, so that a large frame at a slow rate (20 MP at 6/s) still
// uses the cores. Two per processor rather than libx264's own one and a half: on processors that other work keeps
// busy each runnable thread gets its share, and on two cores beside a busy loop three threads left the recording of a
// 1080p30 camera short of time in 6 of 32 runs of 10 s (71 frames), four in 3 of 32 (23 frames).
Threading h264Threading(int codedHeight, int64_t periodNs, int64_t heldBudgetNs)
{
    const int cores = static_cast<int>(rowbands::usable_processors());
    const int slices = h264Slices(codedHeight);
    const auto heldFits = static_cast<int>(std::clamp<int64_t>(heldBudgetNs / std::max<int64_t>(1, periodNs), 0, 64));
    const int frameThreads = std::clamp(std::min(cores * 2, heldFits + 1), 1, kMaxFrameThreads);
    if (frameThreads >= 2 && frameThreads >= slices)
        return {false, frameThreads, frameThreads - 1};
    return {true, slices, 0};
}

// The share of a processor each of so many threads gets now, spinning together for about kShareProbeNs: of their
// own processor time against the time that passed, on average (one of them may lose a time slice to the others).
double processorShare(int threads)
{
    std::atomic<bool> go{false};
    std::vector<double> shares(static_cast<size_t>(std::max(1, threads)), 1.0);
    std::vector<std::thread> spinners;
    const auto cpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    };
    try {
        for (double& share : shares)
            spinners.emplace_back([&go, &share, cpuNs] {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                const int64_t wallFrom = steadyNowNs(), cpuFrom = cpuNs();
                int64_t wall = 0;
                while ((wall = steadyNowNs() - wallFrom) < kShareProbeNs) {
                }
                share = std::clamp(static_cast<double>(cpuNs() - cpuFrom) / static_cast<double>(wall), 0.0, 1.0);
            });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones that run tell what they get.
        shares.resize(spinners.size());
    }
    go.store(true, std::memory_order_release);
    for (std::thread& t : spinners)
        t.join();
    double sum = 0;
    for (double v : shares)
        sum += v;
    return shares.empty() ? 1.0 : sum / static_cast<double>(shares.size());
}

// libx265's equivalent: one frame at a time (no frame held back), its rows in parallel over a pool of a thread per
// usable processor, no look-ahead and no B-frames.
std::string x265Parameters()
{
    return fmt::format("log-level=error:bframes=0:rc-lookahead=0:frame-threads=1:pools={}",
                       rowbands::usable_processors());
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
    AVPacket* held = nullptr; // the newest encoded frame, until the next tells its duration
    Yuv420Converter yuv;
    SourceLayout layout;
    uint32_t pixelFormat = 0;
    int width = 0, height = 0;           // of the frames handed in
    int codedWidth = 0, codedHeight = 0; // what the encoder gets: even, and not below its minimum
    std::vector<uint8_t> staging;
    size_t stagingPitch = 0;
    int64_t firstCaptureNs = 0; // of the first frame, the file's time 0
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t frames = 0;  // handed to the encoder
    int64_t retimed = 0; // of them, frames whose time did not move forward
    // Of them, frames that gave way to a newer one or were given up as too late: counted on the caller's thread and on
    // the encoder's, read on the caller's.
    std::atomic<int64_t> dropped{0};
    int64_t lastTakenNs = 0; // when addFrame() last returned with a frame taken
    bool h265 = false;
    std::filesystem::path path;
    int64_t periodNs = 0; // the nominal frame period
    // The bits per second of capture time asked for, and how the rate given to the encoder follows the frames.
    int64_t targetBitRate = 0;
    double nominalRate = 0, spacingUs = 0, bitRateScale = 0;
    std::array<double, 3> recentSpacingsUs{}; // of the last frames' capture times, the newest last
    bool scalesBitRate = false;
    int64_t boundNs = 0; // within which a frame is to be on the disk: max(kBoundNs, one period)
    int64_t shareNs = 0; // of it, the writer's part from a frame's hand-in, for a caller that tells no due
    // What the encoder is opened with, again after a stall (reopen()).
    const AVCodec* codec = nullptr;
    AVRational frameRate{0, 1};
    Threading threading;              // the encoder thread's own, once it runs
    int64_t heldBudgetNs = 0;         // what the frames held back may take of the writer's time
    std::atomic<int> heldBack{0};     // threading.heldFrames, for the caller's thread
    // The spacing the frames were handed in at lately (never less than the nominal period): each frame the encoder
    // holds back comes out with the next one, as long after it as that. Written by the encoder thread, read by the
    // caller's.
    std::atomic<int64_t> heldSpacingNs{0};

    // The encoder thread's own (and finish()'s, once that thread has ended).
    int64_t sent = 0;
    int64_t lastSentPts = AV_NOPTS_VALUE;
    int64_t frameDurationUs = 0; // the spacing of the last two frames: a frame's duration until the next tells it
    // The frames being encoded: pts, and by when each is to be written out (writeByNs()).
    struct InEncoder {
        int64_t pts = 0, writeByNs = 0;
    };
    std::deque<InEncoder> inEncoder;
    int64_t lastHandedNs = 0;                          // of the last frame sent to the encoder
    // What emptying the encoder of the frames it holds back took lately, with writing them out (drainHeld()).
    int64_t drainNs = 0;
    int64_t drains = 0; // times the encoder was emptied and opened again because frames stopped coming
    // The spacing of the frames sent to the encoder lately, by their times (never less than the nominal period), and
    // the spacing the threads in use were chosen for (rechooseThreading()).
    int64_t sentSpacingNs = 0, threadedForNs = 0;
    bool threadedForSlowSyncs = false; // the threads in use hold fewer frames back for the syncs (heldBudgetNowNs())
    bool lightAnalysis = false;        // the encoder was opened again with kLightAnalysis (lightenIfBehind())
    // The last three spacings of the frames sent, the newest last: the one followed is their middle, so that one gap
    // of frames dropped before the writer (a slow first hand-over) opens the encoder again for nothing.
    std::array<int64_t, 3> recentSentSpacingsNs{};
    // The time the last frame took to encode, and what the syncs took lately, the slow ones counted at once: when a
    // frame is to be written out at the latest. Read by the caller's thread too.
    std::atomic<int64_t> encodeNs{0}, syncNs{kFirstSyncNs};
    // What a frame and a sync take as a rule (slow ones counted by their share), for the frames the encoder has yet to
    // come to: a frame given up for being late is lost, and one slow sync (a disk shared with a busy machine: 270 ms
    // once among 2 ms ones) or the encoder's slow first frames made frames give way that then reached the disk in
    // time. typicalEncodeNs is 0 until a frame after the encoder's first ones was timed.
    std::atomic<int64_t> typicalEncodeNs{0}, typicalSyncNs{kFirstSyncNs};
    // How far a frame's encoding lies from typicalEncodeNs, as a rule (encodeSpread()).
    std::atomic<int64_t> encodeSpreadNs{0};
    int64_t sentSinceOpen = 0; // frames sent to the encoder since it was opened
    // What the encoder's thread is busy with now, for the caller's thread: since when (0: nothing) and for how long it
    // is expected to take, a frame's encoding or the encoder's drain and opening again.
    std::atomic<int64_t> encodingSinceNs{0}, busyForNs{0};
    // What a drain and opening the encoder again take as a rule, for a frame that comes meanwhile; 0 until timed.
    int64_t typicalDrainNs = 0;
    bool keyFrameNext = false; // the next frame sent is to be a key frame (after the throw-away ones)
    bool seiTaken = false;     // the first packet's SEI units were looked for
    std::vector<uint8_t> leadingSei; // taken from a throw-away packet, for the clip's first one
    bool holding = false; // held has a frame, to be written out by heldWriteByNs
    int64_t heldWriteByNs = 0;
    // Frames the muxer holds for the next fragment, by when the first of them is to be written out, and the first
    // one's time (stream time base).
    int64_t buffered = 0, bufferedWriteByNs = 0, bufferedFromPts = 0;
    // The frame last written alone, with the duration of the spacing before it: where its duration is in the file
    // (-1: none to correct), its time and the duration written, in the stream's time base.
    int64_t loneAt = -1, lonePts = 0, loneDuration = 0;
    int64_t fragmentStart = 0; // of the fragment written last
    int64_t firstDts = AV_NOPTS_VALUE;
    int64_t muxed = 0;     // frames given to the muxer
    int64_t endUs = 0;     // where the last frame given to the muxer ends, counted from the first
    // Fragments are made durable on a thread of their own (syncLoop()): a sync of a busy disk took 330 ms, which
    // on the encoder's thread held every frame behind it until the recording's queue dropped ten of them. The
    // encoder's thread writes a fragment out and claims it in the index, then asks the sync thread to make it
    // durable (keepWholeLater()), and writes no fragment while that sync runs (syncIdle()). syncMutex guards the
    // members from here to syncThread; durations belongs to the encoder's thread while no sync runs and to the
    // sync thread while one does.
    std::mutex syncMutex;
    std::condition_variable syncChanged;
    int64_t dirtyFrom = 0; // the first byte of the file changed since the last sync began
    // The end of the last fragment written whole, and what it holds: where a failed file is cut back to.
    int64_t wholeBytes = 0, wholeFrames = 0, wholeUs = 0;
    struct Whole {
        int64_t bytes = 0, frames = 0, us = 0;
    };
    std::optional<Whole> toKeep; // asked for and not yet begun
    bool syncBusy = false;       // a sync was asked for or is under way
    bool syncClosing = false;
    std::string syncFailure; // why the disk refused a fragment; the encoder's thread fails with it
    std::thread syncThread;
    bool writeFailed = false;
    std::string writeReason; // why writing failed
    bool headerWritten = false;
    // Another descriptor of the file (of a regular file only), through which each fragment is made durable (a
    // power loss keeps what a killed program keeps), the index's durations are kept current and a frame's duration
    // is corrected.
    int syncFd = -1;
    Mp4HeaderDurations durations;

    // The encoder runs on a thread of its own. The caller's thread (the camera's frame thread) converts each
    // frame into a free picture and queues it: the encoder's time per frame is uneven (key frames), and on a busy
    // machine waiting for it made the camera drop frames.
    struct Queued {
        AVFrame* picture = nullptr;
        int64_t handedNs = 0; // when the frame was handed in
        int64_t dueNs = 0;    // when it is to be on the disk at the latest
        bool mayBeGivenUp = false; // its due came from the caller (givesUp())
    };
    std::thread encoderThread;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<Queued> queued;      // converted, oldest first
    std::vector<AVFrame*> unused;   // ready to convert into
    std::vector<AVFrame*> pictures; // every picture, owned
    bool closing = false;
    bool arriving = false; // addFrame() is converting a frame, or waiting for a picture to convert it into
    bool encoderFailed = false;
    std::string encoderError; // the encoder thread's first failure

    ~Impl() { release(); }

    void release()
    {
        stopEncoderThread();
        stopSyncThread();
        av_packet_free(&packet);
        av_packet_free(&held);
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
        dirtyFrom = wholeBytes;
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

    // What a file cut back to its last whole fragment keeps, for the caller to tell the user.
    std::string keptText()
    {
        std::lock_guard lock(syncMutex);
        return fmt::format("'{}' keeps its first {:.1f} s ({} frames)", path.string(), wholeUs / 1e6, wholeFrames);
    }

    bool failWrite(const std::string& reason, std::string& error)
    {
        writeFailed = true;
        writeReason = reason;
        error = fmt::format("Writing '{}' failed: {}; {}", path.string(), reason, keptText());
        return false;
    }

    // Makes the bytes [from, to) of the file durable with what the file system needs to find them (the file's size
    // and blocks) without writing its other pages: their pages, then the last byte written again synchronously,
    // whose sync commits the size. Where the system offers neither, the whole file is synced.
    bool syncRange(int64_t from, int64_t to, std::string& reason)
    {
        if (to <= from)
            return true;
        uint8_t last = 0;
        iovec byte{&last, 1};
        errno = 0;
        constexpr unsigned kWriteAndWait =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        if (::sync_file_range(syncFd, from, to - from, kWriteAndWait) == 0 && ::pread(syncFd, &last, 1, to - 1) == 1 &&
            ::pwritev2(syncFd, &byte, 1, to - 1, RWF_DSYNC) == 1)
            return true;
        const int failed = errno;
        if (failed == ENOSYS || failed == EOPNOTSUPP || failed == EINVAL || failed == ESPIPE) {
            if (::fdatasync(syncFd) == 0)
                return true;
            reason = std::strerror(errno);
            return false;
        }
        reason = failed ? std::strerror(failed) : "the file is shorter than what was written";
        return false;
    }

    // The file holds whole fragments up to bytes, with frames frames lasting us: once that is on the disk it is what
    // the file keeps, and its index tells that length. False, with the reason, when the disk refused (a disk that
    // fills as it writes back tells only here).
    // The index tells the new length in the file at once, so that a program killed during the syncs leaves what it
    // wrote with its length; on the disk it follows the fragments: they are synced first by themselves, and the
    // index's page after them (no fragment shares it: padIndexPage), so that after a power loss the index never
    // claims a fragment the disk lacks.
    // The whole of it on one thread: from finish() once the sync thread has ended, or for a file without one.
    bool keepWhole(int64_t bytes, int64_t frames, int64_t us, std::string& reason)
    {
        return claim(us, reason) && keepDurable({bytes, frames, us}, reason);
    }

    // The index tells the length the file holds, at once.
    bool claim(int64_t us, std::string& reason)
    {
        if (syncFd < 0 || durations.write(syncFd, us, reason))
            return true;
        std::string ignored; // the index goes back to what reached the disk
        durations.write(syncFd, wholeUs, ignored);
        return false;
    }

    // The fragments up to whole.bytes, which the index claims already, and then the index made durable.
    bool keepDurable(const Whole& whole, std::string& reason)
    {
        std::unique_lock lock(syncMutex);
        if (syncFd >= 0) {
            // Bytes changed from here on (a frame's duration corrected) are synced by the next sync.
            const int64_t from = std::exchange(dirtyFrom, whole.bytes), keptUs = wholeUs;
            lock.unlock();
            const int64_t started = steadyNowNs();
            bool ok = syncRange(from, whole.bytes, reason);
            if (ok && ::fdatasync(syncFd) != 0) {
                reason = std::strerror(errno);
                ok = false;
            }
            if (!ok) {
                std::string ignored; // the index goes back to what reached the disk
                durations.write(syncFd, keptUs, ignored);
                lock.lock();
                dirtyFrom = std::min(dirtyFrom, from);
                return false;
            }
            // A slow sync counts at once, a fast one brings the figure down step by step.
            const int64_t took = steadyNowNs() - started;
            syncNs = std::max(took, syncNs - syncNs / 8);
            typicalSyncNs = typicalSyncNs + (took - typicalSyncNs) / 8;
            lock.lock();
        } else {
            dirtyFrom = whole.bytes;
        }
        wholeBytes = whole.bytes;
        wholeFrames = whole.frames;
        wholeUs = whole.us;
        return true;
    }

    // No sync is under way: the encoder's thread may write a fragment out and claim it. While one is, the file and
    // its index stay as that sync found them (a fragment written meanwhile would either go unclaimed, which a kill
    // leaves for readers to disagree on, or be claimed by an index that the sync's last step writes to the disk
    // before the fragment), and the frames wait in the muxer.
    bool syncIdle()
    {
        std::lock_guard lock(syncMutex);
        return !syncBusy;
    }

    // From the encoder's thread, with no sync under way: claims the fragments written up to bytes and has the sync
    // thread make them durable. False, with the reason, once the disk refused a fragment.
    bool keepWholeLater(int64_t bytes, int64_t frames, int64_t us, std::string& reason)
    {
        if (!syncThread.joinable())
            return keepWhole(bytes, frames, us, reason);
        if (syncRefused(reason) || !claim(us, reason))
            return false;
        {
            std::lock_guard lock(syncMutex);
            toKeep = Whole{bytes, frames, us};
            syncBusy = true;
        }
        syncChanged.notify_all();
        return true;
    }

    // The disk's refusal of a fragment, once the sync thread has met one.
    bool syncRefused(std::string& reason)
    {
        std::lock_guard lock(syncMutex);
        reason = syncFailure;
        return !reason.empty();
    }

    void syncLoop()
    {
        std::unique_lock lock(syncMutex);
        for (;;) {
            syncChanged.wait(lock, [&] { return toKeep || syncClosing; });
            if (!toKeep)
                return;
            const Whole next = *std::exchange(toKeep, std::nullopt);
            lock.unlock();
            std::string reason;
            bool ok = false;
            try {
                ok = keepDurable(next, reason);
            } catch (const std::exception& e) { // out of memory: the thread's top, the encoder told below
                reason = e.what();
            }
            lock.lock();
            syncBusy = false;
            if (!ok)
                syncFailure = reason.empty() ? "the disk refused a fragment" : reason;
            lock.unlock();
            {
                // Wakes the encoder's thread, which may wait for the sync to write its next fragment out (or to
                // fail with the reason).
                std::lock_guard queueLock(queueMutex);
            }
            queueChanged.notify_all();
            lock.lock();
            if (!ok)
                return;
        }
    }

    bool startSyncThread(std::string& error)
    {
        if (syncFd < 0)
            return true;
        try {
            syncThread = std::thread([this] { syncLoop(); });
        } catch (const std::system_error& e) {
            error = fmt::format("Cannot start keeping '{}' on the disk: {}", path.string(), e.what());
            return false;
        }
        return true;
    }

    // Keeps what was asked for, then ends the sync thread.
    void stopSyncThread()
    {
        if (!syncThread.joinable())
            return;
        {
            std::lock_guard lock(syncMutex);
            syncClosing = true;
        }
        syncChanged.notify_all();
        syncThread.join();
    }

    // Ends the index's page of the disk with an empty box, so that the first fragment's bytes share no page with the
    // index's durations: syncing a fragment by itself then never writes out the durations that claim it.
    void padIndexPage()
    {
        constexpr int64_t kBoxHeader = 8;
        const int64_t page = std::max<int64_t>(4096, ::sysconf(_SC_PAGESIZE));
        const int64_t at = avio_tell(format->pb);
        const auto size = static_cast<uint32_t>((at + kBoxHeader + page - 1) / page * page - at);
        const std::vector<uint8_t> zeros(size - kBoxHeader, 0);
        avio_wb32(format->pb, size);
        avio_write(format->pb, reinterpret_cast<const unsigned char*>("free"), 4);
        avio_write(format->pb, zeros.data(), static_cast<int>(zeros.size()));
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

    // Gives a frame to the muxer, which keeps it for the next fragment.
    bool mux(AVPacket* p, std::string& error)
    {
        if (firstDts == AV_NOPTS_VALUE)
            firstDts = p->dts;
        const int64_t dts = p->dts, duration = p->duration;
        const int rc = av_write_frame(format, p);
        av_packet_unref(p);
        if (rc < 0)
            return failWrite(avError(rc), error);
        ++muxed;
        endUs = av_rescale_q(dts + duration - firstDts, stream->time_base, kTimeBase);
        return true;
    }

    bool muxHeld(std::string& error)
    {
        holding = false;
        if (buffered++ == 0) {
            bufferedWriteByNs = heldWriteByNs;
            bufferedFromPts = held->pts;
        } else {
            bufferedWriteByNs = std::min(bufferedWriteByNs, heldWriteByNs);
        }
        return mux(held, error);
    }

    // Writes the frames the muxer holds as one fragment into the file.
    bool writeFragment(std::string& error)
    {
        fragmentStart = avio_tell(format->pb);
        int rc = av_write_frame(format, nullptr);
        if (rc >= 0) {
            avio_flush(format->pb);
            rc = format->pb->error;
        }
        buffered = 0;
        return rc >= 0 || failWrite(avError(rc), error);
    }

    // Notes where the fragment just written, of one frame with a duration of duration, keeps that duration.
    void noteLoneDuration(int64_t pts, int64_t duration)
    {
        loneAt = -1;
        const int64_t end = avio_tell(format->pb);
        if (syncFd < 0 || end <= fragmentStart || end - fragmentStart > (int64_t(64) << 20))
            return;
        std::vector<uint8_t> fragment(static_cast<size_t>(end - fragmentStart));
        size_t at = 0;
        if (::pread(syncFd, fragment.data(), fragment.size(), fragmentStart) != static_cast<ssize_t>(fragment.size()) ||
            !findLoneSampleDuration(fragment, at))
            return;
        const uint8_t* field = &fragment[at];
        const uint32_t written = uint32_t(field[0]) << 24 | uint32_t(field[1]) << 16 | uint32_t(field[2]) << 8 | field[3];
        if (written != duration)
            return; // not the frame's own duration
        loneAt = fragmentStart + static_cast<int64_t>(at);
        lonePts = pts;
        loneDuration = duration;
    }

    // The frame written alone lasts until the next one (at pts, decoded at dts) begins.
    bool correctLoneDuration(int64_t pts, int64_t dts, std::string& error)
    {
        if (loneAt < 0)
            return true;
        const int64_t at = std::exchange(loneAt, -1), duration = pts - lonePts;
        if (duration == loneDuration || duration <= 1 || duration > UINT32_MAX)
            return true;
        const auto value = static_cast<uint32_t>(duration);
        const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        errno = 0;
        if (::pwrite(syncFd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes))
            return failWrite(errno ? std::strerror(errno) : "short write", error);
        {
            std::lock_guard lock(syncMutex);
            dirtyFrom = std::min(dirtyFrom, at);
        }
        // The muxer would start the next fragment where the duration it wrote ends (and move an earlier frame
        // there): it is told that the next fragment starts at its own time. It takes that with the next packet
        // after checking the packet's time, so an empty packet just before the frame carries it.
        av_opt_set(format->priv_data, "movflags", "+frag_discont", 0);
        AVPacket* marker = av_packet_alloc();
        if (!marker)
            return failWrite("Out of memory", error);
        marker->stream_index = stream->index;
        marker->pts = marker->dts = dts - 1;
        const int rc = av_write_frame(format, marker);
        av_packet_free(&marker);
        return rc >= 0 || failWrite(avError(rc), error);
    }

    // By when a frame handed in at handedNs, due on the disk at dueNs, is to be on the disk: its due, and within the
    // writer's share of the bound from its hand-in. Counted from the hand-in alone, a frame that had waited in the
    // caller's queue (a starved machine: 190-270 ms) was held for the next frame past its due. By its due alone, the
    // frames of a caller whose queue had left them most of the bound reached the disk at the last moment, and later
    // than the bound where a sync or a drain took longer than it usually does (20 MP at 6/s on four processors: 302
    // ms from capture to disk as a rule and 772 ms at the most, against 114 and 471 ms).
    int64_t writeByNs(int64_t handedNs, int64_t dueNs) const { return std::min(dueNs, handedNs + shareNs); }

    // The latest moment to begin writing out a frame to be on the disk by writeBy for it to reach the disk in time.
    int64_t latestWrite(int64_t writeBy) const { return writeBy - syncNs - kWriteMarginNs; }

    // When the next frame is to be written out at the latest; INT64_MAX when none waits.
    int64_t nextWriteNs() const
    {
        int64_t at = INT64_MAX;
        if (holding)
            at = latestWrite(heldWriteByNs);
        if (buffered > 0)
            at = std::min(at, latestWrite(bufferedWriteByNs));
        return at;
    }

    // Writes out what cannot wait for the next frame: the frames the muxer holds, and the held frame, alone, when
    // the next frame (due a frame period after the last, plus its encoding) would come too late for them.
    bool writeDue(std::string& error)
    {
        if (writeFailed)
            return false;
        if (std::string refused; syncRefused(refused))
            return failWrite(refused, error);
        // The next frame out of the encoder comes with the frame that fills its threads again.
        const auto sendsToNext = std::max<int64_t>(1, threading.heldFrames + 1 - static_cast<int64_t>(inEncoder.size()));
        const int64_t nextReady = std::max(steadyNowNs(), lastHandedNs + heldSpacingNs * sendsToNext) +
                                  std::max<int64_t>(encodeNs, expectedEncodeNs());
        const bool heldDue = holding && nextReady > latestWrite(heldWriteByNs);
        // Frames handed in faster than they were captured (a file written from memory) still make fragments of
        // half a second of the clip at most, which the muxer holds in memory and a full disk cuts back to.
        const bool fragmentFull =
            holding && av_rescale_q(held->pts - bufferedFromPts, stream->time_base, kTimeBase) >= kFragmentUs;
        const bool bufferedDue =
            buffered > 0 && (heldDue || fragmentFull || nextReady > latestWrite(bufferedWriteByNs));
        if ((heldDue || bufferedDue) && !syncIdle())
            return true; // written once the sync under way has ended, which wakes the encoder's thread
        if (bufferedDue && !writeFragment(error))
            return false;
        if (heldDue) {
            held->duration = av_rescale_q(frameDurationUs, kTimeBase, stream->time_base);
            const int64_t pts = held->pts, duration = held->duration;
            if (!muxHeld(error) || !writeFragment(error))
                return false;
            noteLoneDuration(pts, duration);
        }
        if (!heldDue && !bufferedDue)
            return true;
        std::string reason;
        return keepWholeLater(avio_tell(format->pb), muxed, endUs, reason) || failWrite(reason, error);
    }

    // An encoded frame, in the stream's time base. The newest is held back until the next tells its duration (so
    // that each frame lasts until the next begins), unless that would keep it from the disk too long.
    bool take(AVPacket* p, int64_t writeBy, std::string& error)
    {
        if (!correctLoneDuration(p->pts, p->dts, error))
            return false;
        if (holding) {
            held->duration = p->pts - held->pts;
            if (!muxHeld(error))
                return false;
        }
        av_packet_move_ref(held, p);
        holding = true;
        heldWriteByNs = writeBy;
        return writeDue(error);
    }

    // Gives the last frame, still held, the duration of the spacing before it.
    bool releaseHeld(std::string& error)
    {
        if (!holding)
            return true;
        held->duration = av_rescale_q(frameDurationUs, kTimeBase, stream->time_base);
        return muxHeld(error);
    }

    // Opens the encoder with the file's settings, at the rate the frames' spacing asks for lately; warming: the
    // throw-away pictures follow (warmUp()).
    bool openEncoder(std::string& error, bool warming = false)
    {
        sentSinceOpen = 0;
        encoder = avcodec_alloc_context3(codec);
        if (!encoder) {
            error = "Out of memory";
            return false;
        }
        AVCodecContext* enc = encoder;
        enc->width = codedWidth;
        enc->height = codedHeight;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = kTimeBase;
        enc->framerate = frameRate;
        enc->gop_size = std::max(1, static_cast<int>(std::lround(av_q2d(frameRate) * 2)));
        // Every frame decodes at its presentation time: the index written ahead of the frames needs no edit list,
        // and a frame reaches the file without waiting for later ones.
        enc->max_b_frames = 0;
        enc->color_range = AVCOL_RANGE_MPEG;
        enc->colorspace = AVCOL_SPC_SMPTE170M;
        enc->color_primaries = AVCOL_PRI_SMPTE170M;
        enc->color_trc = AVCOL_TRC_SMPTE170M;
        if (!h265) {
            enc->thread_type = threading.sliced ? FF_THREAD_SLICE : FF_THREAD_FRAME;
            enc->thread_count = threading.threads;
        }
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Frames come from a live camera: favour encoding speed over compression.
        av_opt_set(enc->priv_data, "preset", h265 ? "ultrafast" : "superfast", 0);
        // No look-ahead: a frame leaves the encoder once it is encoded, or, with frame threads, once the threads
        // after it have taken theirs (threading.heldFrames). libx264 takes the frames as coming at the nominal rate
        // ("force-cfr"): timing its rate control by the frames' times would hold each frame back until the next one
        // told its duration. Both encoders then declare the nominal rate in the stream's timing information.
        if (h265)
            av_opt_set(enc->priv_data, "x265-params", x265Parameters().c_str(), 0);
        else
            av_opt_set(enc->priv_data, "x264-params",
                       fmt::format("rc-lookahead=0:sync-lookahead=0:force-cfr=1:sliced-threads={}:threads={}{}{}",
                                   threading.sliced ? 1 : 0, threading.threads,
                                   threading.sliced ? fmt::format(":vbv-init={}", slicedBufferFill(warming)) : "",
                                   lightAnalysis ? kLightAnalysis : "")
                           .c_str(),
                       0);
        // A key frame asked for is one that refers to nothing before it.
        if (!h265)
            av_opt_set_int(enc->priv_data, "forced-idr", 1, 0);
        // Opened at the rate the file's header was made with, as the level in the parameter sets follows the rate;
        // the encoder takes the rate the frames' spacing asks for with the first frame.
        const double scale = bitRateScale;
        applyBitRate(1.0);
        const int rc = avcodec_open2(enc, codec, nullptr);
        if (rc < 0) {
            avcodec_free_context(&encoder);
            error = fmt::format("Cannot open the {} encoder: {}", codec->name, avError(rc));
            return false;
        }
        applyBitRate(scale);
        return true;
    }

    // A new picture of the coded size, owned by pictures; nullptr when memory ran out.
    AVFrame* newPicture()
    {
        AVFrame* f = av_frame_alloc();
        if (f) {
            f->format = AV_PIX_FMT_YUV420P;
            f->width = codedWidth;
            f->height = codedHeight;
        }
        if (!f || av_frame_get_buffer(f, 0) < 0) {
            av_frame_free(&f);
            return nullptr;
        }
        pictures.push_back(f);
        return f;
    }

    // Before the encoder's thread runs: encodes the throw-away pictures (kWarmUpFrames) into the writer's own
    // pictures, which are then in place too, and keeps the encoder's leading SEI (its version and settings, which it
    // puts before its first frame only) for the clip's first frame. The first frame is to be a key frame.
    bool warmUp(std::string& error)
    {
        for (int i = 0; i < kWarmUpFrames; ++i) {
            AVFrame* f = pictures.size() < kPictures ? newPicture() : pictures[static_cast<size_t>(i) % kPictures];
            if (!f) {
                error = "Out of memory";
                return false;
            }
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane == 0 ? codedHeight : (codedHeight + 1) / 2;
                std::memset(f->data[plane], 128, static_cast<size_t>(f->linesize[plane]) * rows);
            }
            // Before the clip's time 0, in the encoder's time base.
            f->pts = static_cast<int64_t>(i - kWarmUpFrames) * frameDurationUs;
            for (const AVBufferRef* buf : f->buf)
                if (buf)
                    threadmarks::libraryReads(buf->data, buf->size);
            if (const int rc = avcodec_send_frame(encoder, f); rc < 0) {
                error = fmt::format("Encoding a video frame failed: {}", avError(rc));
                return false;
            }
            while (avcodec_receive_packet(encoder, packet) == 0) {
                keepLeadingSei(packet);
                av_packet_unref(packet);
            }
        }
        unused = pictures;
        keyFrameNext = true;
        return true;
    }

    // The SEI units before the first slice of the encoder's first packet, if it is a throw-away one. libx264's
    // packets are in Annex B form (each unit after a start code; the muxer makes them length-prefixed).
    void keepLeadingSei(const AVPacket* p)
    {
        if (seiTaken)
            return;
        seiTaken = true;
        const uint8_t* d = p->data;
        const auto size = static_cast<size_t>(p->size);
        // Where the start code at or after from begins (its leading zero byte included); size without one.
        const auto startCode = [&](size_t from) {
            for (size_t i = from; i + 3 <= size; ++i)
                if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
                    return i > from && d[i - 1] == 0 ? i - 1 : i;
            return size;
        };
        size_t end = 0; // of the SEI units so far
        while (end + 4 <= size) {
            const size_t header = d[end + 2] == 1 ? end + 3 : end + 4;
            if (header >= size || d[end] != 0 || d[end + 1] != 0 || d[header - 1] != 1 || (d[header] & 0x1F) != 6)
                break;
            end = startCode(header + 1);
        }
        leadingSei.assign(d, d + end);
    }

    // The clip's first packet begins with the SEI the throw-away packets took.
    bool prependLeadingSei(AVPacket* p, std::string& error)
    {
        if (leadingSei.empty())
            return true;
        const auto extra = static_cast<int>(leadingSei.size());
        const int size = p->size;
        if (av_packet_make_writable(p) < 0 || av_grow_packet(p, extra) < 0) {
            error = "Out of memory";
            return false;
        }
        std::memmove(p->data + extra, p->data, static_cast<size_t>(size));
        std::memcpy(p->data, leadingSei.data(), leadingSei.size());
        leadingSei.clear();
        return true;
    }

    // The share of the rate control's buffer full as the encoder opens: each throw-away picture, next to nothing in
    // bits, fills it by a frame period's worth of the rate (the buffer holds two seconds), so the first frame finds it
    // as full as kSlicedBufferFill says.
    double slicedBufferFill(bool warming) const
    {
        if (!warming)
            return kSlicedBufferFill;
        return std::max(0.01, kSlicedBufferFill - kWarmUpFrames * (static_cast<double>(periodNs) / 2e9));
    }

    // When the frames the encoder holds back are to be drained at the latest (drainHeld()); INT64_MAX when it holds
    // none. The fragment they make may wait for the sync of the one before (the last frames of a clip due 160 ms after
    // their hand-in were written 25 ms late for it).
    int64_t drainAtNs() const
    {
        if (inEncoder.empty() || threading.heldFrames == 0)
            return INT64_MAX;
        return latestWrite(inEncoder.front().writeByNs) - std::max(drainNs, encodeNs.load(std::memory_order_relaxed)) -
               syncNs;
    }

    // Frames stopped coming (a pause, a camera that stalls or is triggered, a starved machine) while the encoder
    // holds some back, which only later frames would bring out: the encoder gives them up and is opened again, and
    // the next frame starts with a key frame. A new encoder of the same settings has the same parameter sets, which
    // the file's header holds. The threads are chosen for spacingNs, or else for the spacing the frames came at lately.
    bool drainHeld(std::string& error, int64_t spacingNs = 0)
    {
        const int64_t started = steadyNowNs();
        // A frame that comes meanwhile waits for the drain and the new encoder (taken as a rule: a slow drain makes
        // the next ones come sooner, and those are mostly quick).
        busyForNs = typicalDrainNs != 0 ? typicalDrainNs : drainNs;
        encodingSinceNs = started;
        struct Idle {
            Impl& m;
            ~Idle() { m.encodingSinceNs = 0; }
        } idle{*this};
        if (!encode(nullptr, 0, 0, error))
            return false;
        // A slow drain counts at once, a quick one brings the figure down step by step.
        drainNs = std::max(steadyNowNs() - started, drainNs - drainNs / 8);
        ++drains;
        // A camera that delivers fewer frames than its rate (a third of it, or triggered) would have the encoder
        // drained at every few frames: the threads are chosen again for the spacing the frames came at lately.
        const int64_t deliveredNs = std::max(periodNs, static_cast<int64_t>(std::llround(spacingUs * 1000)));
        threadedForNs = spacingNs != 0 ? spacingNs : std::max(deliveredNs, sentSpacingNs);
        const int64_t budgetNs = heldBudgetNowNs();
        threading = threadingFor(threadedForNs, budgetNs);
        threadedForSlowSyncs = budgetNs < heldBudgetNs;
        heldBack = threading.heldFrames;
        avcodec_free_context(&encoder);
        const bool opened = openEncoder(error);
        const int64_t took = steadyNowNs() - started;
        typicalDrainNs = typicalDrainNs == 0 ? took : typicalDrainNs + (took - typicalDrainNs) / 4;
        if (!opened)
            return false;
        const AVCodecParameters* par = stream->codecpar;
        if (encoder->extradata_size != par->extradata_size ||
            (par->extradata_size > 0 && std::memcmp(encoder->extradata, par->extradata, par->extradata_size) != 0)) {
            error = "The video encoder, opened again, no longer matches the file's header";
            return false;
        }
        return true;
    }

    // Frames that reach the encoder far apart (a starved machine, where most are dropped before the writer: 6-10 of 30
    // a second) wait behind frame threads for the frames after them, each as far apart: four threads held 2048 x 2048
    // frames 550-850 ms after they were sent. The threads are chosen again, the frames they hold drained and the
    // encoder opened again, once the frames come at twice the spacing the threads were chosen for, or back at half of
    // it; between the two they stay, so that the frames' jitter does not open the encoder again and again.
    // Threads chosen for slow syncs are chosen again once the syncs are back to what the held frames' budget allows.
    bool rechooseThreading(std::string& error)
    {
        const int64_t budgetNs = heldBudgetNowNs();
        const bool syncsRecovered = threadedForSlowSyncs && budgetNs >= heldBudgetNs;
        if (h265 || (!syncsRecovered && sentSpacingNs < 2 * threadedForNs &&
                     (threadedForNs <= periodNs || 2 * sentSpacingNs > threadedForNs)))
            return true;
        const Threading chosen = threadingFor(sentSpacingNs, budgetNs);
        if (chosen.sliced == threading.sliced && chosen.threads == threading.threads) {
            threadedForNs = sentSpacingNs;
            threadedForSlowSyncs = budgetNs < heldBudgetNs;
            return true;
        }
        return drainHeld(error, sentSpacingNs);
    }

    // An encoder on frame threads that takes most of the frame period for each frame (kLightenAtShareOfPeriod) is
    // opened again with the lighter analysis, which it keeps when it is opened again later.
    bool lightenIfBehind(std::string& error)
    {
        if (h265 || lightAnalysis || threading.sliced || int64_t{codedWidth} * codedHeight > kMostPixelsHeldLonger ||
            !knowsItsPace() ||
            static_cast<double>(typicalEncodeNs.load()) <= kLightenAtShareOfPeriod * static_cast<double>(periodNs))
            return true;
        lightAnalysis = true;
        return drainHeld(error);
    }

    // What the frames held back may take of the writer's time now: heldBudgetNs, less what the syncs took lately
    // beyond the one it allows for, twice. The drain that keeps held frames in time should frames stop coming must begin
    // two syncs before their fragment is due (drainAtNs()): with slower syncs that moment came before the frames that
    // bring the held ones out, and the encoder was drained and opened again at nearly every frame, each then a key
    // frame (syncs of 40, 60 and 100 ms: 9, 19 and 47 key frames in 90 frames of 640 x 480 at 30/s, where 2 were due).
    int64_t heldBudgetNowNs() const
    {
        const int64_t slower = std::max<int64_t>(0, syncNs.load(std::memory_order_relaxed) - kFirstSyncNs);
        return std::max<int64_t>(0, heldBudgetNs - 2 * slower);
    }

    // How libx264 is to spread frames spaced spacingNs apart, held back within budgetNs (h264Threading()): frames
    // larger than kMostPixelsHeldLonger take frame threads only where those get their share of the processors now.
    // Asked again as frames come farther apart: on two processors beside three busy threads each, slices at the start
    // gave way to two frame threads once frames were dropped, which wrote 2048 x 2048 frames out up to 350 ms past
    // their due.
    Threading threadingFor(int64_t spacingNs, int64_t budgetNs) const
    {
        const Threading chosen = h264Threading(codedHeight, spacingNs, budgetNs);
        if (chosen.sliced || int64_t{codedWidth} * codedHeight <= kMostPixelsHeldLonger)
            return chosen;
        if (processorShare(chosen.threads) >= kLeastShareForLargeFrameThreads)
            return chosen;
        return {true, h264Slices(codedHeight), 0};
    }

    // The rate given to the encoder, scale times the one asked for; its buffer holds two seconds at the rate asked
    // for, whatever the frames' spacing.
    void applyBitRate(double scale)
    {
        bitRateScale = scale;
        encoder->bit_rate = std::llround(static_cast<double>(targetBitRate) * scale);
        encoder->rc_max_rate = encoder->bit_rate;
        encoder->rc_buffer_size = static_cast<int>(std::min<int64_t>(targetBitRate * 2, INT_MAX));
    }

    // libx264 spends the rate it is given over frames at the nominal rate: frames that come more slowly (or faster)
    // would get fewer (more) bits per second of capture time. The rate given follows the frames' spacing over about
    // the last quarter of a second (libx264 takes a changed rate with the next frame), each spacing taken as the
    // middle one of the last three: frames dropped before the writer leave one long gap, which is no spacing of the
    // camera's (taken as one, a first frame handed in 843 ms late on two loaded cores, 13 frames dropped behind it,
    // had the encoder given 7-10 times the rate asked for over the second after it), while a camera that comes at a
    // new spacing (slows down, or is triggered) is followed from its second frame at it.
    void followDeliveredRate(int64_t pts)
    {
        if (!scalesBitRate || lastSentPts == AV_NOPTS_VALUE || pts <= lastSentPts)
            return;
        std::rotate(recentSpacingsUs.begin(), recentSpacingsUs.begin() + 1, recentSpacingsUs.end());
        recentSpacingsUs.back() = static_cast<double>(pts - lastSentPts);
        std::array<double, 3> sorted = recentSpacingsUs;
        std::sort(sorted.begin(), sorted.end());
        const double spacing = sorted[1];
        spacingUs += (spacing - spacingUs) * std::min(1.0, spacing / 250e3);
        const double scale = std::clamp(spacingUs * nominalRate / 1e6, 1.0 / 8, 64.0);
        if (std::abs(scale / bitRateScale - 1) >= 0.05)
            applyBitRate(scale);
    }

    // Sends a frame handed in at handedNs, to be written out by writeBy (or nullptr to drain), and takes every packet
    // the encoder has ready.
    bool encode(AVFrame* f, int64_t handedNs, int64_t writeBy, std::string& error)
    {
        if (!encoder) { // failed to open again after a drain
            if (f)
                error = "The video encoder is not open";
            return !f;
        }
        const int64_t started = steadyNowNs();
        if (f)
            followDeliveredRate(f->pts);
        // The encoder copies the picture in code the thread sanitizer does not see.
        if (f)
            for (const AVBufferRef* buf : f->buf)
                if (buf)
                    threadmarks::libraryReads(buf->data, buf->size);
        if (f && keyFrameNext)
            f->pict_type = AV_PICTURE_TYPE_I;
        int rc = avcodec_send_frame(encoder, f);
        if (f) {
            f->pict_type = AV_PICTURE_TYPE_NONE; // the picture is used again
            keyFrameNext = false;
        }
        if (rc < 0 && !(f == nullptr && rc == AVERROR_EOF)) {
            error = fmt::format("Encoding a video frame failed: {}", avError(rc));
            return false;
        }
        if (f) {
            ++sent;
            ++sentSinceOpen;
            if (lastSentPts != AV_NOPTS_VALUE) {
                frameDurationUs = f->pts - lastSentPts;
                std::rotate(recentSentSpacingsNs.begin(), recentSentSpacingsNs.begin() + 1, recentSentSpacingsNs.end());
                recentSentSpacingsNs.back() = frameDurationUs * 1000;
                std::array<int64_t, 3> sorted = recentSentSpacingsNs;
                std::sort(sorted.begin(), sorted.end());
                const auto spacing = static_cast<double>(sorted[1]);
                const auto lately = static_cast<double>(sentSpacingNs);
                sentSpacingNs = std::max(periodNs, static_cast<int64_t>(std::llround(
                                                       lately + (spacing - lately) * std::min(1.0, spacing / 250e6))));
            }
            lastSentPts = f->pts;
            // Over about the last quarter of a second, as the frames' own spacing: a camera's frames are handed in
            // as they come, frames from memory at once (and then come out of the encoder no later than a period). A
            // stall is no spacing: the encoder was drained meanwhile.
            if (lastHandedNs != 0 && handedNs > lastHandedNs) {
                const auto handedSpacing = static_cast<double>(std::min(handedNs - lastHandedNs, shareNs));
                const auto held = static_cast<double>(heldSpacingNs.load(std::memory_order_relaxed));
                const double next = held + (handedSpacing - held) * std::min(1.0, handedSpacing / 250e6);
                heldSpacingNs = std::max(periodNs, static_cast<int64_t>(std::llround(next)));
            }
            lastHandedNs = handedNs;
            inEncoder.push_back({f->pts, writeBy});
        }
        for (;;) {
            rc = avcodec_receive_packet(encoder, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                break;
            if (rc < 0) {
                error = fmt::format("Encoding a video frame failed: {}", avError(rc));
                return false;
            }
            if (packet->pts < 0) { // a throw-away picture's, had the encoder held it back
                keepLeadingSei(packet);
                av_packet_unref(packet);
                continue;
            }
            if (!prependLeadingSei(packet, error))
                return false;
            if (f) {
                encodeNs = steadyNowNs() - started;
                if (sentSinceOpen > kEncoderStartFrames) {
                    const int64_t typical = typicalEncodeNs;
                    typicalEncodeNs = typical == 0 ? encodeNs.load() : typical + (encodeNs - typical) / 4;
                    if (typical != 0) {
                        const int64_t spread = encodeSpreadNs;
                        encodeSpreadNs = spread + (std::abs(encodeNs - typical) - spread) / 4;
                    }
                }
            }
            // Without B-frames packets come in the order of their frames.
            int64_t packetWriteBy = writeBy;
            while (!inEncoder.empty() && inEncoder.front().pts <= packet->pts) {
                packetWriteBy = inEncoder.front().writeByNs;
                inEncoder.pop_front();
            }
            // Without B-frames packets decode in presentation order: a packet of such a clip decodes at its own
            // presentation time, as later ones do.
            if (h265 && sent < kX265FramesToLearnDelay)
                packet->dts = packet->pts;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (!take(packet, packetWriteBy, error))
                return false;
        }
        return true;
    }

    // What encoding a frame is expected to take: as a rule, or until the frames after the encoder's first ones were
    // timed, as long as the last one took. A forecast that allowed for how far from the rule frames lay lately (on a
    // starved machine 100-180 ms against 120 ms) gave up frames of 1080p30 on two busy cores that made their due.
    int64_t expectedEncodeNs() const
    {
        const int64_t typical = typicalEncodeNs.load(std::memory_order_relaxed);
        return typical != 0 ? typical : encodeNs.load(std::memory_order_relaxed);
    }
    int64_t expectedSyncNs() const { return typicalSyncNs.load(std::memory_order_relaxed); }

    bool knowsItsPace() const { return typicalEncodeNs.load(std::memory_order_relaxed) != 0; }

    // What a frame's forecast allows beside restNs() for its encoding taking longer than usual, where that is all of
    // the frame's time in the encoder (slices, or libx265: no frame held back): twice the usual spread. On four
    // processors beside three busy threads each, 2048 x 2048 frames on slices took 90-215 ms against a usual 130-180,
    // and by the usual alone 1-5 frames of 300 reached the disk 2-50 ms past their bound. Frame threads keep to the
    // usual: allowing for the spread there gave up frames of 1080p30 on two busy cores that made their due.
    int64_t encodeSpread() const
    {
        return heldBack.load(std::memory_order_relaxed) == 0 ? 2 * encodeSpreadNs.load(std::memory_order_relaxed) : 0;
    }

    // What a frame takes from the moment the encoder comes to it until it is on the disk. The frames held back take no
    // longer than the time the threads were chosen for: beyond it the encoder is drained.
    int64_t restNs() const
    {
        const int64_t held = std::min(
            heldBack.load(std::memory_order_relaxed) * heldSpacingNs.load(std::memory_order_relaxed), heldBudgetNs);
        return expectedEncodeNs() + held + expectedSyncNs() + kWriteMarginNs;
    }

    // When a frame due on the disk at dueNs, waiting for the encoder, can no longer be there in time: the encoder
    // has yet to finish what it does (a frame, or a drain and opening again), then encode this one, bring it out (the
    // frames it holds back, each as long after it as the frames come) and write it out, each taking what it takes as
    // a rule (until the frames after the encoder's first ones were timed, a frame as long as the last one took: kept
    // on the hope that the slow start passes, the frames of a 20 MP camera's first second missed the bound). INT64_MIN
    // when what the encoder does now cannot be done in time for it.
    int64_t tooLateNs(int64_t dueNs) const
    {
        const int64_t rest = restNs() + encodeSpread();
        const int64_t since = encodingSinceNs.load(std::memory_order_relaxed);
        if (since != 0 && since + busyForNs.load(std::memory_order_relaxed) + rest > dueNs)
            return INT64_MIN;
        return dueNs - rest;
    }

    // With queueMutex held, as the encoder comes to a frame: whether it gives the frame up because it can no longer
    // reach the disk by its due (it waited behind the frame before, whose encoding on a starved machine took 130-180
    // ms, or behind the encoder opened again), where it could have as it was handed in, or where a frame handed in as
    // it is captured could (the camera's next ones will). Only a frame whose due the caller told is given up, and
    // never the newest one at the finish, the frames of an encoder too slow (or a disk too slow) for any frame to
    // make the bound (it encodes the newest), and those that come before what a frame takes as a rule is known: the
    // encoder's slow first frames (20 MP: 150-320 ms against 90-130 ms after them) made frames look too late that then
    // reached the disk in time.
    bool givesUp(const Queued& frame) const
    {
        if (!frame.mayBeGivenUp || !knowsItsPace() || (closing && queued.empty()))
            return false;
        const int64_t last = tooLateNs(frame.dueNs);
        return steadyNowNs() >= last && (frame.handedNs < last || restNs() < boundNs);
    }

    // A picture to convert the next frame into: a free one, a new one while there are fewer than kPictures, the
    // waiting frame's once that frame can no longer reach the disk in time and the next one comes in on its own
    // time, as a camera's do (it takes its place, so that an encoder that falls behind encodes the newest frames
    // instead of falling further behind), or the first one the encoder gives back. A frame handed in as soon as the
    // one before was taken comes from memory, or from the caller's own backlog: it waits for the encoder. Empty
    // with error set when the encoder has failed or memory ran out, and empty with givenUp set (and counted) when a
    // frame that mayBeGivenUp, due at dueNs, cannot reach the disk by then whatever it waits for, as givesUp() decides:
    // on a starved machine 230 of 300 frames were converted only to give way to the next (each 20-60 ms of
    // 2048 x 2048, the encoder's processors).
    AVFrame* takePicture(bool onItsOwnTime, int64_t dueNs, bool mayBeGivenUp, bool& givenUp, std::string& error)
    {
        std::unique_lock lock(queueMutex);
        for (;;) {
            if (encoderFailed) {
                error = encoderError;
                return nullptr;
            }
            if (mayBeGivenUp && knowsItsPace() && steadyNowNs() >= tooLateNs(dueNs) && restNs() < boundNs) {
                ++dropped;
                givenUp = true;
                return nullptr;
            }
            if (!unused.empty()) {
                AVFrame* f = unused.back();
                unused.pop_back();
                return f;
            }
            if (pictures.size() < kPictures) {
                // Of the size the encoder was opened with; the encoder itself belongs to its thread now.
                AVFrame* f = newPicture();
                if (!f)
                    error = "Out of memory";
                return f;
            }
            if (queued.empty()) {
                queueChanged.wait(lock);
                continue;
            }
            const Queued waiting = queued.front();
            if (!onItsOwnTime) {
                queueChanged.wait(lock);
                continue;
            }
            if (steadyNowNs() >= tooLateNs(waiting.dueNs)) {
                queued.pop_front();
                ++dropped;
                return waiting.picture;
            }
            queueChanged.wait_until(
                lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(tooLateNs(waiting.dueNs))));
        }
    }

    void giveBack(AVFrame* f)
    {
        std::lock_guard lock(queueMutex);
        unused.push_back(f);
    }

    void queue(AVFrame* f, int64_t handedNs, int64_t dueNs, bool mayBeGivenUp)
    {
        {
            std::lock_guard lock(queueMutex);
            queued.push_back({f, handedNs, dueNs, mayBeGivenUp});
            arriving = false;
        }
        queueChanged.notify_all();
    }

    void noteArriving(bool on)
    {
        {
            std::lock_guard lock(queueMutex);
            if (arriving == on)
                return;
            arriving = on;
        }
        queueChanged.notify_all();
    }

    // Encodes the queued pictures and writes out each fragment when it is due, also while no frame comes.
    void encoderLoop()
    {
        for (;;) {
            Queued next;
            bool skip = false, stalled = false;
            {
                std::unique_lock lock(queueMutex);
                // The frames held back come out with the frames after them, unless none is queued when the first of
                // them is to be drained at the latest: a frame still on its way then (converted on a starved
                // machine: 20-60 ms of 2048 x 2048) comes too late for it. Any change wakes the loop to look again.
                if (queued.empty() && !closing) {
                    const int64_t at =
                        encoderFailed ? INT64_MAX : std::min(syncIdle() ? nextWriteNs() : INT64_MAX, drainAtNs());
                    if (at == INT64_MAX)
                        queueChanged.wait(lock);
                    else
                        queueChanged.wait_until(
                            lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)));
                }
                if (queued.empty() && closing)
                    return;
                if (!queued.empty()) {
                    next = queued.front();
                    queued.pop_front();
                    if (givesUp(next)) {
                        ++dropped;
                        unused.push_back(std::exchange(next.picture, nullptr));
                    }
                } else {
                    stalled = !encoderFailed && steadyNowNs() >= drainAtNs();
                }
                skip = encoderFailed;
            }
            std::string error;
            bool ok = skip;
            if (!skip) {
                if (next.picture && (!rechooseThreading(error) || !lightenIfBehind(error))) {
                    ok = false;
                } else if (next.picture) {
                    // The encoder's first frames take as long as the one before them; later ones as frames do.
                    busyForNs = sentSinceOpen >= kEncoderStartFrames && typicalEncodeNs != 0 ? expectedEncodeNs()
                                                                                             : encodeNs.load();
                    encodingSinceNs = steadyNowNs();
                    ok = encode(next.picture, next.handedNs, writeByNs(next.handedNs, next.dueNs), error);
                    encodingSinceNs = 0;
                } else {
                    ok = writeDue(error);
                }
                if (ok && stalled)
                    ok = drainHeld(error);
            }
            {
                std::lock_guard lock(queueMutex);
                if (next.picture)
                    unused.push_back(next.picture);
                if (!ok && !encoderFailed) {
                    encoderFailed = true;
                    encoderError = error;
                }
            }
            queueChanged.notify_all();
        }
    }

    void startEncoderThread() { encoderThread = std::thread([this] { encoderLoop(); }); }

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

Mp4Writer::Rate Mp4Writer::declaredRate(double fps)
{
    // A camera keeps its rate as a period in some unit (often whole microseconds) or as a rounded number, and reads
    // back what that unit allows: the common rate a user set lies within a microsecond of period of it. Those rates
    // lie farther apart than that (30/1 and 30000/1001 by 33 us, 999/1 and 1000/1 by 1.001 us): the nearest one within
    // it is the one set.
    constexpr double kRoundingUs = 1.0;
    if (!std::isfinite(fps) || fps <= 0)
        return {};
    const double periodUs = 1e6 / fps;
    Rate best;
    double bestUs = kRoundingUs;
    const auto consider = [&](int num, int den) {
        const double off = std::abs(periodUs - 1e6 * den / num);
        if (off <= bestUs) {
            bestUs = off;
            best = {num, den};
        }
    };
    const long whole = std::lround(fps);
    for (long n = std::max(1L, whole - 1); n <= std::min(1000L, whole + 1); ++n)
        consider(static_cast<int>(n), 1);
    for (const int n : {24, 30, 48, 60, 120, 240})
        consider(n * 1000, 1001);
    if (best.num > 0)
        return best;
    const AVRational read = av_d2q(fps, 100000);
    return {read.num, read.den};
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

int64_t Mp4Writer::framesRetimed() const
{
    return impl_ ? impl_->retimed : retimed_;
}

int64_t Mp4Writer::shareNs() const
{
    return impl_ ? impl_->shareNs : 0;
}

int64_t Mp4Writer::framesDropped() const
{
    return impl_ ? impl_->dropped.load() : dropped_;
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

    const Rate declared = declaredRate(std::isfinite(fps) && fps > 0 ? std::clamp(fps, 0.01, 1000.0) : kUnknownRate);
    const AVRational frameRate{declared.num, declared.den};
    const double rate = av_q2d(frameRate);
    impl->frameDurationUs = std::max<int64_t>(1, std::llround(1e6 / rate)); // until two frames tell
    impl->periodNs = std::llround(1e9 / rate);
    impl->boundNs = std::max(kBoundNs, impl->periodNs);

    const std::string file = path.string();
    int rc = avformat_alloc_output_context2(&impl->format, nullptr, "mp4", file.c_str());
    if (rc < 0 || !impl->format) {
        error = fmt::format("Cannot create an MP4 file: {}", avError(rc));
        return false;
    }
    impl->packet = av_packet_alloc();
    impl->held = av_packet_alloc();
    if (!impl->packet || !impl->held) {
        error = "Out of memory";
        return false;
    }
    impl->codec = codec;
    impl->frameRate = frameRate;
    const int64_t startBudgetNs = int64_t{impl->codedWidth} * impl->codedHeight <= kMostPixelsHeldLonger
                                      ? impl->boundNs - kCallerLeastNs - kOwnNs - kWriteMarginNs - kFirstSyncNs
                                      : (impl->boundNs / 2 - kWriteMarginNs - kFirstSyncNs) / 2;
    if (codec_ == VideoCodec::H264)
        impl->threading = impl->threadingFor(impl->periodNs, startBudgetNs);
    impl->shareNs = std::max(impl->boundNs / 2,
                             impl->threading.heldFrames * impl->periodNs + kOwnNs + kWriteMarginNs + kFirstSyncNs);
    // Threads chosen again later, for frames that come farther apart, hold back no more than the share leaves them.
    impl->heldBudgetNs = impl->shareNs - kOwnNs - kWriteMarginNs - kFirstSyncNs;
    impl->heldBack = impl->threading.heldFrames;
    impl->heldSpacingNs = impl->periodNs;
    impl->sentSpacingNs = impl->threadedForNs = impl->periodNs;
    impl->recentSentSpacingsNs.fill(impl->periodNs);
    impl->drainNs = impl->periodNs;
    // The rate is spent per second of capture time: for libx264 the writer scales the rate it gives the encoder by
    // the rate the frames come at (followDeliveredRate), so a camera delivering fewer frames than it promised still
    // gets the bits per second asked for.
    impl->targetBitRate = settings.bitRateAuto ? autoBitRate(codec_, width, height, rate)
                                               : std::clamp(settings.bitRate, kMinBitRate, kMaxBitRate);
    impl->nominalRate = rate;
    impl->spacingUs = 1e6 / rate;
    impl->recentSpacingsUs.fill(impl->spacingUs);
    impl->scalesBitRate = codec_ == VideoCodec::H264;
    impl->bitRateScale = 1.0;
    // settings.useHardwareAcceleration: encoding is always done in software here. Frame threads hold frames back, and
    // a throw-away picture would come out only with frames of the clip; their memory (1080p) is small anyway.
    const bool warming = codec_ == VideoCodec::H264 && impl->threading.sliced;
    if (!impl->openEncoder(error, warming))
        return false;
    AVCodecContext* enc = impl->encoder;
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

    // Beside frame threads the conversion runs on the caller's thread alone: the encoder's threads already keep
    // the processors busy with frames of their own, and swscale's slice threads, each frame waiting for the last
    // of them, made the caller wait for processors a loaded machine did not give them.
    const int conversionThreads = impl->threading.sliced ? 0 : 1;
    if (!impl->yuv.open(impl->codedWidth, impl->codedHeight, layout.av, conversionThreads)) {
        error = "Cannot set up the colour conversion for the video";
        return false;
    }
    const bool padded = impl->codedWidth != width || impl->codedHeight != height;
    if (padded || layout.convertFirst) {
        const uint32_t stagingFormat = layout.convertFirst ? 0x02200017u : pixelFormat;
        impl->stagingPitch = (minimumPitch(stagingFormat, impl->codedWidth) + 63) / 64 * 64;
        impl->staging.assign(impl->stagingPitch * static_cast<size_t>(impl->codedHeight), 0);
    }

    if (warming && !impl->warmUp(error))
        return false;
    try {
        impl->startEncoderThread();
    } catch (const std::system_error& e) {
        error = fmt::format("Cannot start the video encoder: {}", e.what());
        return false;
    }
    rc = avio_open(&impl->format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        error = fmt::format("Cannot create '{}': {}", file, avError(rc));
        return false;
    }
    // Fragmented MP4 with the index first: what reached the file plays whatever ends the program. The writer
    // ends each fragment itself, when its frames are due on the disk.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "empty_moov+default_base_moof+frag_custom", 0);
    impl->format->flush_packets = 1;
    rc = avformat_write_header(impl->format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc >= 0) {
        impl->padIndexPage();
        avio_flush(impl->format->pb);
        rc = impl->format->pb->error;
        impl->wholeBytes = avio_tell(impl->format->pb);
    }
    if (rc < 0)
        error = fmt::format("Cannot write the MP4 header of '{}': {}", file, avError(rc));
    if (rc < 0 || !impl->openSync(error) || !impl->startSyncThread(error)) {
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
    retimed_ = 0;
    dropped_ = 0;
    return true;
}

bool Mp4Writer::addFrame(const ImageView& in, int64_t captureTimeNs, std::string& error, int64_t dueNs)
{
    if (!isOpen()) {
        error = "No video file is open";
        return false;
    }
    Impl& m = *impl_;
    const int64_t handedNs = steadyNowNs();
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

    // From here until the frame is queued, the encoder waits for it rather than drain the frames it holds back.
    m.noteArriving(true);
    struct Arrived {
        Impl& m;
        ~Arrived() { m.noteArriving(false); }
    } arrived{m};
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

    // Frames keep their capture times; one stamped no later than the frame before (a clock that stepped, two
    // frames stamped alike) follows it by the least step of the time base, as the encoder and the readers need
    // rising times.
    int64_t firstCaptureNs = m.frames == 0 ? captureTimeNs : m.firstCaptureNs;
    int64_t pts = av_rescale_q(captureTimeNs - firstCaptureNs, AVRational{1, 1'000'000'000}, kTimeBase);
    const bool retimed = m.lastPts != AV_NOPTS_VALUE && pts <= m.lastPts;
    if (m.frames == 1 && captureTimeNs - firstCaptureNs < m.periodNs * 3 / 4) {
        // A reader that takes the declared rate (FFmpeg) puts each frame into the period nearest its time from the
        // first, and two frames in one period are an error there. A camera's first frame can be off its schedule
        // (Aravis's fake GigE camera sends one as acquisition starts, 2 to 20 ms before its schedule's first at
        // 30/s, the more the busier the machine): counted from it, every later frame lay up to half a period off the
        // reader's periods, so that one stamped a few milliseconds early or late shared a neighbour's period. A
        // second frame sooner than three quarters of a period after the first starts the periods instead, the first
        // lasting one period before it; a camera's own first frame, jittered by less than a quarter of a period,
        // keeps its time.
        firstCaptureNs = captureTimeNs - m.periodNs;
        pts = av_rescale_q(m.periodNs, AVRational{1, 1'000'000'000}, kTimeBase);
    } else if (retimed) {
        pts = m.lastPts + 1;
    }

    // A caller that tells when the frame is due hands in its own backlog on a camera's time too.
    const bool onItsOwnTime = dueNs != 0 || handedNs - m.lastTakenNs >= kOwnTimeNs;
    // Without a due from the caller the writer's half of the bound counts from the hand-in. Only a frame whose due the
    // caller told is given up; the clip's first two frames, which set its times, never are.
    const int64_t due = dueNs != 0 ? dueNs : handedNs + m.shareNs;
    bool givenUp = false;
    AVFrame* picture = m.takePicture(onItsOwnTime, due, dueNs != 0 && m.frames >= 2, givenUp, error);
    if (givenUp) {
        ++m.frames;
        m.lastTakenNs = steadyNowNs();
        return true;
    }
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
    m.firstCaptureNs = firstCaptureNs;
    m.retimed += retimed ? 1 : 0;
    m.lastPts = pts;
    picture->pts = pts;
    m.queue(picture, handedNs, due, dueNs != 0);
    ++m.frames;
    m.lastTakenNs = steadyNowNs();
    return true;
}

bool Mp4Writer::finish(std::string& error)
{
    if (!impl_)
        return true;
    std::unique_ptr<Impl> m = std::move(impl_);
    retimed_ = m->retimed;
    // Drain and write the trailer even after an encoder failure, so the frames written so far stay playable.
    std::string failure;
    bool ok = m->stopEncoderThread(&failure);
    dropped_ = m->dropped.load(); // the encoder's thread gives up frames too, until it ends
    if (!m->writeFailed) {
        std::string drainError;
        if (!(m->encode(nullptr, 0, 0, drainError) && m->releaseHeld(drainError)) && ok) {
            ok = false;
            failure = drainError;
        }
    }
    // What the sync thread was asked to keep is on the disk before the last fragment is written.
    m->stopSyncThread();
    if (std::string refused; !m->writeFailed && m->syncRefused(refused)) {
        m->failWrite(refused, failure);
        ok = false;
    }
    const int trailer = m->writeFailed ? 0 : av_write_trailer(m->format);
    const int64_t fileBytes = avio_tell(m->format->pb);
    const int closed = avio_closep(&m->format->pb);
    std::string finishReason;
    if (!m->writeFailed) {
        if (trailer < 0 || closed < 0)
            finishReason = avError(trailer < 0 ? trailer : closed);
        else if (!m->keepWhole(fileBytes, m->muxed, m->endUs, finishReason) && finishReason.empty())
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
        keptFrames_ = m->muxed;
    }
    if (!ok)
        error = failure;
    return ok;
}

} // namespace vynmedia
