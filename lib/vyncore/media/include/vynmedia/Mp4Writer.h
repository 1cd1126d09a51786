#pragma once
#include "vynmedia/Convert.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vynmedia {

enum class VideoCodec { H264, H265 };

struct Mp4Settings {
    bool useHardwareAcceleration = false; // accepted and ignored: encoding is done in software
    bool bitRateAuto = true;              // Mp4Writer::autoBitRate(); bitRate is not read
    int64_t bitRate = 8000000; // bits per second, clamped to [minBitRate(), maxBitRate()] (kbit/s settings x 1000)
};

// Writes an H.264 (libx264) or H.265 (libx265) MP4 file.
// - Frames are encoded as yuv420p (BT.601, limited range). yuv420p needs even sizes and libx265 at least
//   16 x 16: smaller or odd frames are padded on the right and bottom by repeating the last column and row,
//   so such a video is that much wider or taller (an odd size grows by one pixel).
// - Each frame is shown at its capture time, counted from the first frame's, in microseconds; one whose time does
//   not move forward follows the frame before by a microsecond (framesRetimed() counts them). A first frame less
//   than three quarters of a nominal period before the second (off the camera's schedule) lasts one period. The last frame lasts
//   as long as the spacing before it, so the clip is as long as the recording. fps is the nominal frame rate
//   (unknown, fps <= 0 or NaN: 25; limited to 0.01..1000; a rate within a camera's rounding of a common one is
//   taken as that one: declaredRate()): the stream's timing information declares it (so that
//   readers give it as the rate while the frames keep their times), and it sets the key frame spacing (2 s), the
//   automatic bit rate, the time bound below and the duration of a clip of one frame. Bit rates are bits per second
//   of capture time.
// - The MP4 is fragmented, its index first. Every frame is in the file and on the disk within the writer's share of
//   max(0.5 s, one frame period) of being handed in, at any rate, the rest being left to the caller's own queue:
//   the frames the encoder's threads hold back, a frame's own encoding and a late frame (100 ms), its margin and a
//   sync, and half of the bound at the least (1080p30 on four processors: 317 ms; no frame held back: 250 ms). A
//   frame waits for one other frame at most before the encoder takes it; libx264 runs frame threads where the frames
//   they hold back (a frame period each) take at most the bound less 180 ms for the caller's queue and the writer's
//   own 150 ms (frames larger than 1920 x 1088: 100 ms), and they use as many processors as slices would (1080p at 30/s on three processors or more: six
//   threads, five frames held back, at most two a processor), and otherwise slices of each frame (20 MP at 6/s),
//   which hold none back; libx265 shares each frame's rows. When frames stop coming (a pause, a camera that stalls)
//   while the encoder holds some back, it gives them up in time and is opened again, the next frame a key frame; so it
//   is when the frames come at twice the spacing its threads were chosen for, or at half of it again (a starved machine
//   whose frames are mostly dropped before the writer), with the threads chosen for that spacing. The
//   writer ends a fragment as soon as a frame in it would otherwise miss that time (at a slow rate,
//   a fragment a frame; a frame written before the next one comes has the duration of the spacing before it until
//   the next one corrects it). Each fragment and the file's size reach the disk before the index's durations that
//   claim them, which the file tells at once: a file whose program was killed, or whose machine lost power, plays
//   up to its last whole fragment and tells that length. A write that fails (a full disk, a size limit) cuts the
//   file back to its last whole fragment, and the error tells what it keeps (or that the cut failed and what still
//   plays).
// - Once begin() succeeded the file is always finished into a playable MP4 (finish() or the destructor),
//   even after a failed addFrame().
// The colour conversion runs on the caller's thread (large frames sliced over threads, same bytes as one
// pass); the encoder runs on a thread of the writer's own (and its own threads), fed through a queue of one
// converted picture, so that addFrame() waits for the encoder only while it encodes the frame before. When the
// encoder falls behind, the waiting frame gives way to the new one once it can no longer reach the disk in time
// (framesDropped() counts them), so the encoder encodes the newest frames; a frame whose due the caller told and that
// can no longer make it is given up (and counted) as it is handed in, without its conversion, or as the encoder comes
// to it, unless the encoder is too slow for any frame to make the bound (it still encodes the newest frames). Each frame is written out
// by the earlier of its due and the writer's share of the bound from its hand-in. An encoder failure is reported by
// the next addFrame() or by finish().
// Not thread-safe: one thread at a time drives a writer (the caller serialises frames and finish).
class Mp4Writer {
public:
    explicit Mp4Writer(VideoCodec codec);
    ~Mp4Writer(); // finishes an open file
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    static int64_t minBitRate(); // 100 kbit/s, in bits per second
    static int64_t maxBitRate(); // 100 Mbit/s, in bits per second
    // The automatic bit rate: width x height x fps x autoBitsPerPixel(codec) (0.15 for H.264, 0.10 for H.265),
    // within [minBitRate(), maxBitRate()], in bits per second; the same bits per pixel per frame for any camera.
    static int64_t autoBitRate(VideoCodec codec, int width, int height, double fps);
    static double autoBitsPerPixel(VideoCodec codec);
    // Whether this build's FFmpeg has the software encoder for codec.
    static bool encoderAvailable(VideoCodec codec);
    // The rate a clip declares for a nominal rate fps: a common rate (a whole number of frames per second up to 1000,
    // or 24000/1001, 30000/1001, 48000/1001, 60000/1001, 120000/1001, 240000/1001) where fps lies within a camera's
    // rounding of it, its frame period within a microsecond of that rate's (a camera set to 30/s that keeps its
    // period in whole microseconds reads back 30.0003/s); otherwise fps as read (the nearest fraction of terms up to
    // 100000). num 0 for an fps that is not a rate (<= 0, NaN).
    struct Rate {
        int num = 0, den = 1;
    };
    static Rate declaredRate(double fps);

    // pixelFormat: Mono8, Mono16, BGR8, BGRa8, BGRa16, YUV 4:2:2, or any format canConvert() turns into BGRa8
    // (Bayer mosaics are demosaiced). Every frame must have this format and size. A sliced H.264 encoder is warmed up
    // here with throw-away pictures that never reach the file (its memory faulted in before the first frame needs
    // it: 0.3 s at 20 MP on four processors); the first frame is then a key frame as always.
    bool begin(const std::filesystem::path& path, uint32_t pixelFormat, int width, int height, double fps,
               const Mp4Settings& settings, std::string& error);
    // captureTimeNs: when the frame was captured, in nanoseconds of one steady clock for the whole file (the
    // host's). dueNs: when, on the steady clock, the frame is to be on the disk at the latest, for a caller whose
    // queue spent part of the bound (a waiting frame gives way only once it cannot be there by then); 0: the writer's
    // share of max(0.5 s, one frame period) from the call (shareNs()). Fragments are written out within that share
    // either way. Frame consumed (converted) on return.
    bool addFrame(const ImageView& frame, int64_t captureTimeNs, std::string& error, int64_t dueNs = 0);
    bool finish(std::string& error); // always leaves a playable MP4 if begun
    bool isOpen() const;
    int64_t framesWritten() const; // frames accepted by addFrame() since begin()
    // Frames accepted since begin() whose capture time was no later than the frame's before (kept after finish()).
    int64_t framesRetimed() const;
    // Frames accepted since begin() that gave way to a newer frame before the encoder came to them, or were given up,
    // because they could no longer reach the disk in time (kept after finish()); the file holds none of them.
    int64_t framesDropped() const;
    // After finish(): the frames the file holds, which after a failure are fewer than those accepted (0 before).
    int64_t framesKept() const { return keptFrames_; }
    // Of a frame's time bound, max(0.5 s, one frame period), the writer's part from its hand-in while a file is open
    // (0 when none is): a caller's own queue has the rest.
    int64_t shareNs() const;

private:
    struct Impl;
    VideoCodec codec_;
    std::unique_ptr<Impl> impl_;
    int64_t keptFrames_ = 0;
    int64_t retimed_ = 0;
    int64_t dropped_ = 0;
};

} // namespace vynmedia
