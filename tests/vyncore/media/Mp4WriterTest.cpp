#include "vynmedia/Mp4Writer.h"
#include "Mp4HeaderDurations.h"
#include "support/BusyThreads.h"
#include "support/Polling.h"
#include "support/TempHome.h"
#include "support/VideoProbe.h"
#include "vynmedia/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <random>
#include <vector>
#include <vyncore.h>

#include <dlfcn.h>
#include <sched.h>
#include <fcntl.h>
#include <mutex>
#include <regex>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace vynmedia;
namespace fs = std::filesystem;

// While set (0..255), memory from operator new, in the encoders' libraries too, starts filled with this byte.
static std::atomic<int> g_newFill{-1};

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (const int fill = g_newFill.load(std::memory_order_relaxed); fill >= 0)
        std::memset(p, fill, size);
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

// What the first `end` bytes of a fragmented MP4 tell of its length: the index's and its whole fragments'.
struct Mp4Lengths {
    double claimS = -1;
    double fragmentsS = 0;
};

Mp4Lengths mp4Lengths(const std::vector<uint8_t>& bytes, size_t end)
{
    const testsupport::Mp4Layout layout = testsupport::mp4Layout(bytes, end);
    return {layout.claimS, layout.fragments.empty() ? 0 : layout.fragments.back().endS()};
}

std::vector<uint8_t> fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The writer's syncs, watched in this process while on: a model of what is on the disk (the bytes up to
// durableBytes, synced by range, and the whole file at each full sync), checked at each sync against what the file
// holds. Power loss: the index a full sync makes durable claims no more than the fragments already on the disk.
// Kill: while the fragments are being synced, the index in the file already claims all of them.
struct SyncWatch {
    std::atomic<bool> on{false};
    std::atomic<int> wholeSyncMs{0}; // a slow disk: each full sync takes this long
    std::mutex m;
    fs::path file;
    size_t durableBytes = 0;
    int rangeSyncs = 0, wholeSyncs = 0;
    std::vector<std::string> faults;
    // After each whole sync: when it returned (steady clock) and how many frames the fragments on the disk hold.
    std::vector<std::pair<int64_t, size_t>> durableFrames;
    // As each range sync began: when, and how many frames the file's fragments hold.
    std::vector<std::pair<int64_t, size_t>> writtenFrames;
    // The longest a fragment took from its range sync to the end of the whole sync after it: what a fragment due
    // meanwhile waits for, the disk's time.
    int64_t keepBeganNs = 0, longestKeepNs = 0;

    void start(const fs::path& f)
    {
        std::lock_guard lock(m);
        file = f;
        durableBytes = 0;
        rangeSyncs = wholeSyncs = 0;
        faults.clear();
        durableFrames.clear();
        writtenFrames.clear();
        keepBeganNs = longestKeepNs = 0;
        on = true;
    }
    void beforeWholeSync()
    {
        std::lock_guard lock(m);
        const std::vector<uint8_t> now = fileBytes(file);
        const double claimed = mp4Lengths(now, now.size()).claimS;
        const double onDisk = mp4Lengths(now, std::min(durableBytes, now.size())).fragmentsS;
        if (claimed > onDisk + 0.001)
            faults.push_back(fmt::format("the index reaches the disk claiming {} s, its fragments there end at {} s",
                                         claimed, onDisk));
        ++wholeSyncs;
    }
    static int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static size_t framesIn(const std::vector<uint8_t>& bytes, size_t end)
    {
        size_t frames = 0;
        for (const testsupport::Mp4Fragment& f : testsupport::mp4Layout(bytes, end).fragments)
            frames += f.durationsS.size();
        return frames;
    }
    void afterWholeSync()
    {
        const int64_t now = nowNs();
        std::lock_guard lock(m);
        durableBytes = static_cast<size_t>(fs::file_size(file));
        durableFrames.emplace_back(now, framesIn(fileBytes(file), durableBytes));
        if (keepBeganNs != 0)
            longestKeepNs = std::max(longestKeepNs, now - std::exchange(keepBeganNs, 0));
    }
    // When frame `index` (counted from 0) was first on the disk (in `durableFrames`) or on its way there (in
    // `writtenFrames`); -1 when it never was.
    int64_t firstAt(const std::vector<std::pair<int64_t, size_t>> SyncWatch::*list, size_t index)
    {
        std::lock_guard lock(m);
        for (const auto& [at, frames] : this->*list)
            if (frames > index)
                return at;
        return -1;
    }
    int64_t durableAt(size_t index) { return firstAt(&SyncWatch::durableFrames, index); }
    int64_t writtenAt(size_t index) { return firstAt(&SyncWatch::writtenFrames, index); }
    void duringRangeSync()
    {
        const int64_t began = nowNs();
        std::lock_guard lock(m);
        const std::vector<uint8_t> now = fileBytes(file);
        writtenFrames.emplace_back(began, framesIn(now, now.size()));
        keepBeganNs = began;
        const Mp4Lengths l = mp4Lengths(now, now.size());
        if (std::abs(l.claimS - l.fragmentsS) > 0.001)
            faults.push_back(fmt::format("a kill while the fragments are synced leaves an index claiming {} s for "
                                         "fragments of {} s",
                                         l.claimS, l.fragmentsS));
        ++rangeSyncs;
    }
    void rangeSynced(size_t end)
    {
        std::lock_guard lock(m);
        durableBytes = std::max(durableBytes, end);
    }
};
SyncWatch g_syncs;

// While above 0, every whole sync takes this much longer, as on a disk that a busy machine shares; the syncs begun.
std::atomic<int64_t> g_slowSyncNs{0};
std::atomic<int> g_syncsBegun{0};

} // namespace

extern "C" int fdatasync(int fd)
{
    const bool watched = g_syncs.on;
    if (watched)
        g_syncs.beforeWholeSync();
    ++g_syncsBegun;
    if (const int64_t slow = g_slowSyncNs; slow > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(slow));
    if (const int ms = g_syncs.wholeSyncMs; watched && ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const int rc = static_cast<int>(syscall(SYS_fdatasync, fd));
    if (watched && rc == 0)
        g_syncs.afterWholeSync();
    return rc;
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags)
{
    if (g_syncs.on)
        g_syncs.duringRangeSync();
    return static_cast<int>(syscall(SYS_sync_file_range, fd, offset, bytes, flags));
}

extern "C" ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags)
{
    static const auto real = reinterpret_cast<ssize_t (*)(int, const iovec*, int, off_t, int)>(
        dlsym(RTLD_NEXT, "pwritev2"));
    const ssize_t written = real(fd, iov, count, offset, flags);
    // A synchronous write of the range's last byte: the range synced before it, and the file's size, are durable.
    if (g_syncs.on && written > 0 && (flags & RWF_DSYNC))
        g_syncs.rangeSynced(static_cast<size_t>(offset + written));
    return written;
}

namespace {

constexpr uint32_t kMono8 = VYN_PIXELFORMAT_MONO8, kMono16 = VYN_PIXELFORMAT_MONO16, kBgr8 = VYN_PIXELFORMAT_BGR8,
                   kBgra8 = VYN_PIXELFORMAT_BGRA8, kBgra16 = VYN_PIXELFORMAT_BGRA16,
                   kBayerRG8 = VYN_PIXELFORMAT_BAYER_RG8, kYuv422 = VYN_PIXELFORMAT_YUV422_8;

using Decoded = testsupport::DecodedVideo;

// Capture time of frame i of a camera delivering fps frames per second.
int64_t atRate(int i, double fps = 30)
{
    return std::llround(i * 1e9 / fps);
}
const auto decode = testsupport::decodeVideo;

// The clip reads without complaint and holds every frame at its capture time, counted from the first one's, each
// decoded after the one before (through the encoder's drains and openings too).
void expectEveryFrameAtItsTime(const fs::path& file, const std::vector<int64_t>& times)
{
    int status = 0;
    EXPECT_EQ(testsupport::ffmpegComplaints(file, &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::packetTimeFaults(file), "");
    const Decoded d = decode(file);
    ASSERT_EQ(d.ptsSeconds.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(d.ptsSeconds[i], double(times[i] - times[0]) / 1e9, 2e-6) << "frame " << i;
}

// A sanitizer's build, its time limits multiplied, encodes too slowly for a camera's 30/s: there frames timed against
// their bound would give way and miss it for the build's sake.
bool sanitizerSlowed()
{
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    return factor && std::atoi(factor) > 1;
}

// Every frame handed in (counted from 0) was written out by its due, beside what the disk's syncs took at the most.
void expectEachFrameWrittenByItsDue(const std::vector<int64_t>& due)
{
    const int64_t diskNs = g_syncs.longestKeepNs;
    for (size_t i = 0; i < due.size(); ++i) {
        const int64_t written = g_syncs.writtenAt(i);
        EXPECT_TRUE(written >= 0 && written <= due[i] + diskNs)
            << "frame " << i << " written out " << (written - due[i]) / 1e6 << " ms after its due (syncs took up to "
            << diskNs / 1e6 << " ms)";
    }
}

// How many of the clip's packets are key frames; the packets' flags are told beside a failure.
long keyFrames(const fs::path& file, std::string& flags)
{
    int status = 0;
    flags = testsupport::commandOutput(
        "ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" + file.string() + "'", &status);
    EXPECT_EQ(status, 0) << flags;
    return static_cast<long>(std::count(flags.begin(), flags.end(), 'K'));
}

// A frame of one flat colour (B, G, R as 8-bit values) in any of the formats the writer takes.
struct Frame {
    uint32_t format;
    int width, height;
    size_t pitch;
    std::vector<uint8_t> bytes;
    Frame(uint32_t f, int w, int h, uint8_t b = 0, uint8_t g = 0, uint8_t r = 255)
        : format(f), width(w), height(h), pitch(minimumPitch(f, w) + 8), bytes(pitch * h)
    {
        const uint8_t grey = static_cast<uint8_t>((b * 29 + g * 150 + r * 77) >> 8);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = bytes.data() + static_cast<size_t>(y) * pitch;
            for (int x = 0; x < w; ++x) {
                switch (f) {
                case kMono8:
                    row[x] = grey;
                    break;
                case kMono16:
                    row[2 * x] = 0, row[2 * x + 1] = grey;
                    break;
                case kBgr8:
                    row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
                    break;
                case kBgra8:
                    row[4 * x] = b, row[4 * x + 1] = g, row[4 * x + 2] = r, row[4 * x + 3] = 255;
                    break;
                case kBgra16:
                    for (int c = 0; c < 4; ++c)
                        row[8 * x + 2 * c] = 0, row[8 * x + 2 * c + 1] = c == 0 ? b : c == 1 ? g : c == 2 ? r : 255;
                    break;
                case kBayerRG8:
                    row[x] = (y & 1) == 0 ? ((x & 1) == 0 ? r : g) : ((x & 1) == 0 ? g : b);
                    break;
                case kYuv422:
                    row[2 * x] = grey, row[2 * x + 1] = (x & 1) ? 255 : 85; // Y U Y V: red
                    break;
                }
            }
        }
    }
    ImageView view() const { return {format, width, height, pitch, bytes.data()}; }
};

// A frame of noise, which does not compress: the encoder spends what its rate control allows.
Frame noiseFrame(uint32_t format, int width, int height, unsigned seed)
{
    Frame f(format, width, height);
    std::mt19937 rng(seed);
    for (auto& b : f.bytes)
        b = static_cast<uint8_t>(rng());
    return f;
}

// A picture-like BGRa frame: gradients with a little noise, as a camera's picture compresses.
Frame pictureFrame(int width, int height, unsigned seed)
{
    Frame f(kBgra8, width, height);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = f.bytes.data() + static_cast<size_t>(y) * f.pitch;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<uint8_t>(x / 8);
            row[4 * x + 1] = static_cast<uint8_t>(y / 8 + (rng() & 7));
            row[4 * x + 2] = static_cast<uint8_t>((x + y) / 16);
        }
    }
    return f;
}

// What handInAsCaptured() handed in: each frame's due on the disk and its time in the clip, by frame.
struct HandedIn {
    std::vector<int64_t> due, times;
};

// Hands frames in as a camera at rate captures them, each queuedNs after its capture (what a caller's queue took
// of it) and due on the disk 500 ms after its capture; change(i) makes frame i differ from the one before. A frame
// the writer refuses is a failure, and the frames after it are not handed in.
HandedIn handInAsCaptured(Mp4Writer& w, const Frame& frame, double rate, int frames,
                          const std::function<void(int)>& change, int64_t queuedNs = 0)
{
    HandedIn handed;
    std::string error;
    const int64_t startNs = SyncWatch::nowNs();
    for (int i = 0; i < frames; ++i) {
        const int64_t capturedNs = startNs + atRate(i, rate);
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(capturedNs + queuedNs)));
        change(i);
        handed.due.push_back(capturedNs + 500'000'000);
        handed.times.push_back(atRate(i, rate));
        if (!w.addFrame(frame.view(), handed.times.back(), error, handed.due.back())) {
            ADD_FAILURE() << "frame " << i << " refused: " << error;
            break;
        }
    }
    return handed;
}

class Mp4WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Mp4Writer::encoderAvailable(VideoCodec::H264))
            GTEST_SKIP() << "libx264 is not available in this FFmpeg";
    }
    bool record(const fs::path& file, VideoCodec codec, const Frame& f, int count, double fps = 30,
                Mp4Settings settings = {})
    {
        Mp4Writer w(codec);
        std::string error;
        EXPECT_TRUE(w.begin(file, f.format, f.width, f.height, fps, settings, error)) << error;
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(w.addFrame(f.view(), atRate(i, fps > 0 ? fps : 25), error)) << error;
        EXPECT_EQ(w.framesWritten(), count);
        const bool ok = w.finish(error);
        EXPECT_TRUE(ok) << error;
        EXPECT_FALSE(w.isOpen());
        return ok;
    }
    testsupport::TempDir dir;
};

TEST_F(Mp4WriterTest, BothCodecsDecodeBackWithEveryFrame)
{
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        if (!Mp4Writer::encoderAvailable(codec))
            continue;
        const fs::path file = dir.path() / (codec == VideoCodec::H265 ? "h265.mp4" : "h264.mp4");
        ASSERT_TRUE(record(file, codec, Frame(kBgra8, 64, 48), 12));
        const Decoded d = decode(file);
        ASSERT_TRUE(d.opened);
        EXPECT_EQ(d.codec, codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        EXPECT_EQ(d.width, 64);
        EXPECT_EQ(d.height, 48);
        EXPECT_EQ(d.frames, 12);
        EXPECT_TRUE(d.ptsIncreasing);
        // Red in BT.601 limited range: Y about 81, Cb about 90, Cr about 240 (catches swapped channels).
        EXPECT_NEAR(d.centreY, 81, 6);
        EXPECT_NEAR(d.centreU, 90, 6);
        EXPECT_NEAR(d.centreV, 240, 6);
    }
}

TEST_F(Mp4WriterTest, AcceptsEveryFormatTheRecordingPathDeliversAndPadsOddSizes)
{
    struct Case {
        uint32_t format;
        int w, h;
    } cases[] = {{kMono8, 33, 17},
                 {kMono16, 32, 18},
                 {kBgr8, 31, 20},
                 {kBgra16, 30, 19},
                 {kBayerRG8, 35, 21},
                 {kYuv422, 27, 15},
                 {VYN_PIXELFORMAT_MONO12P, 16, 16}};
    int n = 0;
    for (const auto& c : cases) {
        const fs::path file = dir.path() / fs::path(std::to_string(n++)).replace_extension("mp4");
        ASSERT_TRUE(record(file, VideoCodec::H264, Frame(c.format, c.w, c.h), 3)) << findPixelFormat(c.format)->name;
        const Decoded d = decode(file);
        EXPECT_EQ(d.frames, 3) << findPixelFormat(c.format)->name;
        EXPECT_EQ(d.width, (c.w + 1) & ~1) << findPixelFormat(c.format)->name;
        EXPECT_EQ(d.height, (c.h + 1) & ~1) << findPixelFormat(c.format)->name;
    }
    // Colour survives the Bayer path too (a red mosaic records as red).
    const Decoded bayer = decode(dir.path() / "4.mp4");
    EXPECT_NEAR(bayer.centreV, 240, 8);

    // libx265 takes nothing below 16 x 16: tiny frames are padded up to it, YUV ones included.
    if (Mp4Writer::encoderAvailable(VideoCodec::H265)) {
        ASSERT_TRUE(record(dir.path() / "tiny.mp4", VideoCodec::H265, Frame(kYuv422, 5, 3), 2));
        const Decoded tiny = decode(dir.path() / "tiny.mp4");
        EXPECT_EQ(tiny.frames, 2);
        EXPECT_EQ(tiny.width, 16);
        EXPECT_EQ(tiny.height, 16);
        EXPECT_NEAR(tiny.centreV, 240, 8); // the padding repeats the red edge
    }
}

// libx265 works out its decoding delay from the third frame it is given; in a clip that ends sooner the decoding
// times came from memory the encoder never set, so the muxer refused the packet (a file of 0 frames) or timed it
// by whatever the heap held. Memory from operator new (replaced above) starts filled with a pattern here, so that it
// is not merely zero as in a fresh process.
TEST_F(Mp4WriterTest, ShortH265ClipsDoNotDependOnWhatTheHeapHeld)
{
    if (!Mp4Writer::encoderAvailable(VideoCodec::H265))
        GTEST_SKIP() << "libx265 is not available in this FFmpeg";
    const auto readAll = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const Frame frame(kMono8, 64, 32);
    for (int count = 1; count <= 4; ++count) {
        std::string first;
        for (int pattern : {0x00, 0xFF, 0x7F}) {
            const fs::path file = dir.path() / fmt::format("short{}-{}.mp4", count, pattern);
            g_newFill = pattern;
            const bool recorded = record(file, VideoCodec::H265, frame, count);
            g_newFill = -1;
            ASSERT_TRUE(recorded) << count << " frames, heap pattern " << pattern;
            const Decoded d = decode(file);
            EXPECT_EQ(d.frames, count) << count << " frames, heap pattern " << pattern;
            EXPECT_NEAR(d.durationSeconds, count / 30.0, 0.01) << count << " frames, heap pattern " << pattern;
            if (first.empty())
                first = readAll(file);
            else
                EXPECT_EQ(readAll(file), first) << count << " frames, heap pattern " << pattern;
        }
    }
}

// A recording lasts as long as the camera took to capture it, however many frames it delivered: each frame shows
// at its capture time (one whose time does not move forward a microsecond after the frame before, counted), and
// the last one lasts as long as the spacing before it (one nominal period when alone). Whatever the capture times
// do, every packet is decoded after the one before, at the time it is shown.
TEST_F(Mp4WriterTest, FramesShowAtTheirCaptureTimesAndTheClipLastsTheRecording)
{
    struct Case {
        const char* name;
        double fps;                    // nominal, handed to begin()
        std::vector<double> capturedS; // capture times, from an arbitrary origin of the steady clock
        std::vector<double> shownS;    // presentation times expected
        double endS;
    } cases[] = {
        {"at the nominal rate", 30, {5, 5 + 1 / 30.0, 5 + 2 / 30.0}, {0, 1 / 30.0, 2 / 30.0}, 3 / 30.0},
        {"a third of the nominal rate", 30, {100.0, 100.1, 100.2, 100.3}, {0, 0.1, 0.2, 0.3}, 0.4},
        {"uneven gaps", 25, {7.0, 7.04, 7.2, 7.21, 8.0}, {0, 0.04, 0.2, 0.21, 1.0}, 1.79},
        {"one frame at an unknown rate", -1, {3}, {0}, 1 / 25.0},
        {"one frame at 10 per second", 10, {3}, {0}, 0.1},
        {"a repeated time", 30, {1.0, 1.1, 1.1, 1.2}, {0, 0.1, 0.100001, 0.2}, 0.299999},
        // A first frame less than three quarters of a period before the second is off the camera's schedule: it
        // lasts a period, so that the later frames lie on the periods a reader counts at the declared rate.
        {"a first frame off the schedule", 30, {5.0, 5.012, 5.012 + 1 / 30.0}, {0, 1 / 30.0, 2 / 30.0}, 3 / 30.0},
        {"a first frame stamped like the second", 30, {1.0, 1.0, 1.1}, {0, 1 / 30.0, 0.1 + 1 / 30.0}, 0.2 + 1 / 30.0},
        {"times that step back", 30, {2.0, 2.1, 2.05, 2.2}, {0, 0.1, 0.100001, 0.2}, 0.3},
        {"times closer than the time base", 30, {2.0, 2.1, 2.1000004, 2.1000008, 2.2},
         {0, 0.1, 0.100001, 0.100002, 0.2}, 0.3},
        // Each frame is written before the next comes, with the spacing before it (at first a frame period) as its
        // duration, then corrected: the next fragment starts at its frame's own time.
        {"a slow camera, each frame written alone", 1, {2.0, 2.8, 4.2, 4.7}, {0, 0.8, 2.2, 2.7}, 3.2},
    };
    const Frame frame(kMono8, 32, 32);
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        if (!Mp4Writer::encoderAvailable(codec))
            continue;
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {}", c.name, codec == VideoCodec::H265 ? "H.265" : "H.264"));
            const fs::path file = dir.path() / fmt::format("times{}-{}.mp4", int(codec), n++);
            Mp4Writer w(codec);
            std::string error;
            ASSERT_TRUE(w.begin(file, kMono8, 32, 32, c.fps, {}, error)) << error;
            int stillTimes = 0; // frames whose time does not move forward a microsecond
            for (size_t i = 0; i < c.capturedS.size(); ++i) {
                stillTimes += i > 0 && c.capturedS[i] - c.capturedS[i - 1] < 1e-6;
                ASSERT_TRUE(w.addFrame(frame.view(), std::llround(c.capturedS[i] * 1e9), error)) << error;
            }
            ASSERT_TRUE(w.finish(error)) << error;
            EXPECT_EQ(w.framesRetimed(), stillTimes);
            const Decoded d = decode(file);
            ASSERT_EQ(d.ptsSeconds.size(), c.shownS.size());
            EXPECT_TRUE(d.ptsIncreasing);
            for (size_t i = 0; i < c.shownS.size(); ++i)
                EXPECT_NEAR(d.ptsSeconds[i], c.shownS[i], 1e-6) << "frame " << i;
            EXPECT_NEAR(d.durationSeconds, c.endS, 1e-5);
            EXPECT_NEAR(mp4Lengths(fileBytes(file), fs::file_size(file)).claimS, c.endS, 0.001) << "the index";
            EXPECT_EQ(testsupport::packetTimeFaults(file), "");
            int status = 0;
            EXPECT_EQ(testsupport::ffmpegComplaints(file, &status, testsupport::FfmpegTiming::StreamTimeBase), "");
            EXPECT_EQ(status, 0);
            if (c.fps <= 1) // corrected durations: every reader tells the same length
                for (const auto& [reader, length] : testsupport::lengthsByReaders(file))
                    EXPECT_NEAR(length, c.endS, 0.002) << reader;
        }
    }
}

TEST_F(Mp4WriterTest, ExplicitBitRateIsObeyedAndClamped)
{
    // Fresh noise in every frame does not compress, so the file size follows the bit rate.
    std::vector<Frame> noise;
    for (unsigned i = 0; i < 30; ++i)
        noise.push_back(noiseFrame(kMono8, 160, 120, i + 1));
    const auto sizeAt = [&](int64_t bitRate, const fs::path& file) {
        Mp4Settings s;
        s.bitRateAuto = false;
        s.bitRate = bitRate;
        s.useHardwareAcceleration = true; // accepted, encoding stays in software
        Mp4Writer w(VideoCodec::H264);
        std::string error;
        EXPECT_TRUE(w.begin(file, kMono8, 160, 120, 30, s, error)) << error;
        for (size_t i = 0; i < noise.size(); ++i)
            EXPECT_TRUE(w.addFrame(noise[i].view(), atRate(int(i)), error)) << error;
        EXPECT_TRUE(w.finish(error)) << error;
        return fs::file_size(file);
    };
    const auto low = sizeAt(1, dir.path() / "low.mp4"); // clamped up to the minimum
    const auto high = sizeAt(20'000'000, dir.path() / "high.mp4");
    EXPECT_LT(low * 4, high);
    // 30 frames at 30 fps = one second at the minimum rate: the size stays near it.
    EXPECT_LT(low, static_cast<uintmax_t>(Mp4Writer::minBitRate() / 8 * 3));
    EXPECT_EQ(decode(dir.path() / "low.mp4").frames, 30);
}

// The bits per second of capture time the clip's packets hold from fromS (counted from the first frame) for
// seconds.
double bitsPerSecondOver(const fs::path& file, double fromS, double seconds)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.string().c_str(), nullptr, nullptr) < 0)
        return -1;
    double bits = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
        const AVRational tb = format->streams[0]->time_base;
        AVPacket* packet = av_packet_alloc();
        int64_t first = AV_NOPTS_VALUE;
        while (packet && av_read_frame(format, packet) >= 0) {
            if (first == AV_NOPTS_VALUE)
                first = packet->pts;
            const double at = static_cast<double>(packet->pts - first) * av_q2d(tb);
            if (at >= fromS - 1e-6 && at < fromS + seconds - 1e-6)
                bits += packet->size * 8.0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return bits / seconds;
}

// The automatic bit rate spends the same bits on every pixel of every frame, whatever the camera's size and rate,
// and its bits per second hold in capture time: a camera delivering a third of its nominal rate gets the same
// bits per second, each frame three times as many (libx264 only: libx265 times its rate control by the nominal
// rate alone). Grain in every frame, as a camera's sensor gives, keeps the encoder spending what its rate control
// allows. The rate is read past the clip's first second: its key frame, and at a third of the rate the encoder opened
// again for that spacing after four frames with a key frame of its own, took a quarter of six seconds' bits (1.23
// times the rate over the whole clip), and how much the frames in the encoder's threads as the rate changed spent
// depends on how the threads ran (1.26 on two loaded cores).
TEST_F(Mp4WriterTest, AutomaticBitRateGivesTheSameBitsPerPixelOnEveryCamera)
{
    struct Case {
        int width, height;
        double fps, deliveredFps;
    } cases[] = {{320, 240, 30, 30}, {640, 480, 12, 12}, {320, 240, 30, 10}};
    constexpr double kSeconds = 6;
    std::mt19937 rng(5);
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        if (!Mp4Writer::encoderAvailable(codec))
            continue;
        std::vector<double> bitsPerPixel; // per frame at the nominal rate
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}x{} at {} per second, {} delivered, {}", c.width, c.height, c.fps,
                                     c.deliveredFps, codec == VideoCodec::H265 ? "H.265" : "H.264"));
            if (codec == VideoCodec::H265 && c.deliveredFps < c.fps)
                continue;
            std::vector<Frame> noise(4, Frame(kMono8, c.width, c.height));
            for (auto& f : noise)
                for (size_t i = 0; i < f.bytes.size(); ++i)
                    f.bytes[i] = static_cast<uint8_t>(64 + (i % f.pitch) / 8 + rng() % 48);
            const fs::path file = dir.path() / "auto.mp4";
            Mp4Writer w(codec);
            std::string error;
            ASSERT_TRUE(w.begin(file, kMono8, c.width, c.height, c.fps, {}, error)) << error;
            const int frames = static_cast<int>(kSeconds * c.deliveredFps);
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE(w.addFrame(noise[i % noise.size()].view(), atRate(i, c.deliveredFps), error)) << error;
            ASSERT_TRUE(w.finish(error)) << error;
            const double bitsPerSecond = bitsPerSecondOver(file, 1, kSeconds - 1);
            const double target = static_cast<double>(Mp4Writer::autoBitRate(codec, c.width, c.height, c.fps));
            EXPECT_NEAR(target, Mp4Writer::autoBitsPerPixel(codec) * c.width * c.height * c.fps, 1);
            EXPECT_NEAR(bitsPerSecond / target, 1.0, 0.25) << bitsPerSecond << " bit/s";
            bitsPerPixel.push_back(bitsPerSecond / (c.width * c.height * c.fps));
            fs::remove(file);
        }
        const auto [least, most] = std::minmax_element(bitsPerPixel.begin(), bitsPerPixel.end());
        EXPECT_LT(*most / *least, 1.25) << "bits per pixel from " << *least << " to " << *most;
    }
    // The figure is bounded by the writer's limits.
    EXPECT_EQ(Mp4Writer::autoBitRate(VideoCodec::H264, 16, 16, 1), Mp4Writer::minBitRate());
    EXPECT_EQ(Mp4Writer::autoBitRate(VideoCodec::H264, 16384, 16384, 1000), Mp4Writer::maxBitRate());
    EXPECT_EQ(Mp4Writer::autoBitRate(VideoCodec::H265, 640, 480, -1),
              Mp4Writer::autoBitRate(VideoCodec::H265, 640, 480, 25));
}

// The bit rate asked for holds over the clip's seconds whatever gaps the frames leave: a gap of frames dropped
// before the writer (a first frame slow to be handed in on a loaded machine, the recording's queue letting the
// frames behind it go) is no spacing of the camera's, and the frames after it keep their share of the rate (taken as
// the camera's spacing, the gaps had the clip hold three to six times the rate over the seconds after them), while a
// camera that really comes at a new spacing (a third of its nominal rate from its third second, or triggered at 5/s)
// is followed, and a camera of 1 frame/s keeps its own rate. Frames come from memory, as from a caller's backlog.
TEST_F(Mp4WriterTest, TheBitRateFollowsTheCamerasSpacingAndNotTheGapsDroppedFramesLeave)
{
    struct Phase {
        double fromS, untilS, rate; // frames captured from fromS on, before untilS
    };
    struct Case {
        const char* name;
        double fps;
        std::vector<Phase> phases;
        double fromS, seconds; // where the clip's bit rate is measured
    } cases[] = {
        {"13 frames dropped after the first", 30, {{0, 0.01, 30}, {14 / 30.0, 6, 30}}, 14 / 30.0, 2},
        {"a second of frames dropped after one", 30, {{0, 1, 30}, {2, 6, 30}}, 2, 1},
        {"a camera that slows to a third of its rate", 30, {{0, 2, 30}, {2, 6, 10}}, 3, 3},
        {"a camera set to 30/s triggered at 5/s", 30, {{0, 6, 5}}, 1, 5},
        {"a camera set to 1/s", 1, {{0, 6, 1}}, 1, 5},
    };
    std::mt19937 rng(11);
    std::vector<Frame> grain(4, Frame(kMono8, 320, 240));
    for (auto& f : grain)
        for (size_t i = 0; i < f.bytes.size(); ++i)
            f.bytes[i] = static_cast<uint8_t>(64 + (i % f.pitch) / 8 + rng() % 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "gaps.mp4";
        Mp4Writer w(VideoCodec::H264);
        std::string error;
        ASSERT_TRUE(w.begin(file, kMono8, 320, 240, c.fps, {}, error)) << error;
        int added = 0;
        for (const Phase& p : c.phases)
            for (int i = 0; i < std::ceil((p.untilS - p.fromS) * p.rate - 1e-9); ++i, ++added)
                ASSERT_TRUE(w.addFrame(grain[added % grain.size()].view(),
                                       std::llround(p.fromS * 1e9) + atRate(i, p.rate), error))
                    << error;
        ASSERT_TRUE(w.finish(error)) << error;
        EXPECT_EQ(w.framesDropped(), 0);
        const double target = static_cast<double>(Mp4Writer::autoBitRate(VideoCodec::H264, 320, 240, c.fps));
        EXPECT_NEAR(bitsPerSecondOver(file, c.fromS, c.seconds) / target, 1.0, 0.4);
    }
}

TEST_F(Mp4WriterTest, AFileOnceBegunIsAlwaysFinishedPlayable)
{
    const fs::path file = dir.path() / "broken.mp4";
    std::string error;
    {
        Mp4Writer w(VideoCodec::H264);
        const Frame f(kBgr8, 40, 30);
        ASSERT_TRUE(w.begin(file, kBgr8, 40, 30, 30, {}, error)) << error;
        EXPECT_FALSE(w.begin(file, kBgr8, 40, 30, 30, {}, error));
        EXPECT_EQ(error, "A video file is already open");
        ASSERT_TRUE(w.addFrame(f.view(), atRate(0), error));
        ASSERT_TRUE(w.addFrame(f.view(), atRate(1), error));
        // A frame of another size or format is refused; the recording goes on.
        const Frame other(kBgr8, 20, 30);
        EXPECT_FALSE(w.addFrame(other.view(), atRate(2), error));
        EXPECT_NE(error.find("does not match"), std::string::npos) << error;
        ImageView bad = f.view();
        bad.pitch = 10;
        EXPECT_FALSE(w.addFrame(bad, atRate(2), error));
        EXPECT_NE(error.find("Invalid frame memory"), std::string::npos) << error;
        ASSERT_TRUE(w.addFrame(f.view(), atRate(2), error));
        // No finish(): the destructor writes the trailer.
    }
    EXPECT_TRUE(testsupport::isFinishedMp4(file));
    const Decoded d = decode(file);
    EXPECT_TRUE(d.opened);
    EXPECT_EQ(d.frames, 3);

    Mp4Writer w(VideoCodec::H264);
    EXPECT_FALSE(w.addFrame(Frame(kBgr8, 4, 4).view(), 0, error));
    EXPECT_EQ(error, "No video file is open");
    EXPECT_TRUE(w.finish(error)); // nothing begun, nothing to do
}

TEST_F(Mp4WriterTest, RefusesWhatItCannotRecordWithoutLeavingAFile)
{
    struct Case {
        fs::path file;
        uint32_t format;
        int w, h;
        const char* text;
    } cases[] = {
        {dir.path() / "a.mp4", 0x12345678, 16, 16, "Unknown pixel format 0x12345678"},
        {dir.path() / "b.mp4", VYN_PIXELFORMAT_LIB_PROCESSED32, 16, 16,
         "Pixel format VynProcessed32 cannot be recorded"},
        {dir.path() / "c.mp4", kBgra8, 0, 16, "Invalid video size 0x16"},
        {dir.path() / "missing" / "d.mp4", kBgra8, 16, 16, "Cannot create"},
    };
    for (const auto& c : cases) {
        Mp4Writer w(VideoCodec::H264);
        std::string error;
        EXPECT_FALSE(w.begin(c.file, c.format, c.w, c.h, 30, {}, error));
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        EXPECT_FALSE(w.isOpen());
        EXPECT_FALSE(fs::exists(c.file));
    }
    EXPECT_GT(Mp4Writer::maxBitRate(), Mp4Writer::minBitRate());
}

// Readers take the clip's rate from the stream when the frames' times fit no standard rate: the stream declares the
// camera's nominal rate (it declared the encoder's microsecond time base, so FFmpeg gave 1000000/1), while the
// frames keep their uneven times.
TEST_F(Mp4WriterTest, TheStreamDeclaresTheNominalRateOfFramesThatComeUnevenly)
{
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        if (!Mp4Writer::encoderAvailable(codec))
            continue;
        SCOPED_TRACE(codec == VideoCodec::H265 ? "H.265" : "H.264");
        const fs::path file = dir.path() / (codec == VideoCodec::H265 ? "uneven265.mp4" : "uneven264.mp4");
        const Frame frame(kMono8, 64, 48);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> jitter(-0.25, 0.25); // of a frame period
        std::vector<double> captured;
        Mp4Writer w(codec);
        std::string error;
        ASSERT_TRUE(w.begin(file, kMono8, 64, 48, 30, {}, error)) << error;
        for (int i = 0; i < 90; ++i) {
            captured.push_back((i + jitter(rng)) / 30);
            ASSERT_TRUE(w.addFrame(frame.view(), std::llround(captured.back() * 1e9), error)) << error;
        }
        ASSERT_TRUE(w.finish(error)) << error;
        const Decoded d = decode(file);
        EXPECT_EQ(av_cmp_q(d.declaredRate, AVRational{30, 1}), 0) << d.declaredRate.num << "/" << d.declaredRate.den;
        EXPECT_EQ(av_cmp_q(d.guessedRate, AVRational{30, 1}), 0) << d.guessedRate.num << "/" << d.guessedRate.den;
        // GStreamer takes the declared rate, or, where the frames of the fragment it reads first lie evenly enough
        // on average (the fragments end where the writer's time says, which differs from run to run), their
        // average: a quarter period of jitter leaves that within a few hundredths of the rate.
        const std::string byGStreamer = testsupport::frameRateByGStreamer(file);
        int num = 0, den = 0;
        ASSERT_EQ(std::sscanf(byGStreamer.c_str(), "%d/%d", &num, &den), 2) << byGStreamer;
        EXPECT_NEAR(double(num) / den, 30.0, 30.0 * 0.03) << byGStreamer;
        ASSERT_EQ(d.ptsSeconds.size(), captured.size());
        for (size_t i = 0; i < captured.size(); ++i)
            EXPECT_NEAR(d.ptsSeconds[i], captured[i] - captured[0], 1e-6) << "frame " << i;
    }
}

// A camera keeps its rate in a unit of its own and reads back what that unit allows: a GigE camera set to 30/s,
// its period in whole microseconds, reads back 30.0003/s, and its clips declared 99991/3333. A rate within that
// rounding of a common rate is declared as that rate; any other rate as read, a camera's own or a measured one.
TEST(Mp4WriterRate, ARateReadBackWithinACamerasRoundingOfACommonRateIsDeclaredAsThatRate)
{
    struct Case {
        double read;
        int num, den; // 0: as read
    } cases[] = {
        {1e6 / 33333, 30, 1},         // a period register in microseconds, set to 30/s
        {99991.0 / 3333, 30, 1},      // what such a clip declared
        {1e6 / 33334, 30, 1},         // the period rounded up instead
        {29.97, 30000, 1001},         // a rate register of hundredths
        {1e6 / 33366, 30000, 1001},   // 30000/1001 through a microsecond period
        {25.0, 25, 1},
        {1e6 / 16666, 60, 1},
        {59.94, 60000, 1001},
        {1e6 / 41666, 24, 1},
        {23.976, 24000, 1001},
        {50.0, 50, 1},
        {1e6 / 8333, 120, 1},
        {1e6 / 166666, 6, 1},         // 20 MP at 6/s
        {1000.0, 1000, 1},
        {29.99, 0, 0},                // 11 us of period from 30/s: a rate set as such, or measured
        {30.01, 0, 0},
        {1e6 / 33331, 0, 0},          // 2 us off
        {29.5, 0, 0},
        {12.5, 0, 0},
        {0.2, 0, 0},
        {7.3, 0, 0},
        {250.5, 0, 0},                // 8 us from 250/s and from 251/s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:.6f}/s", c.read));
        const Mp4Writer::Rate r = Mp4Writer::declaredRate(c.read);
        if (c.num > 0) {
            EXPECT_EQ(r.num, c.num);
            EXPECT_EQ(r.den, c.den);
        } else {
            EXPECT_NEAR(static_cast<double>(r.num) / r.den, c.read, c.read * 1e-6) << r.num << "/" << r.den;
        }
    }
}

// The clip of a GigE camera set to 30/s (its frames stamped on arrival, a few hundred microseconds off its period)
// declares 30/s, as ffprobe and GStreamer read it, while its frames keep the times the camera gave them.
TEST_F(Mp4WriterTest, AClipOfACameraSetTo30PerSecondReadsAs30PerSecond)
{
    const fs::path file = dir.path() / "gige30.mp4";
    const Frame frame(kMono8, 64, 48);
    const double readBack = 1e6 / 33333;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int64_t> jitterNs(-300'000, 300'000);
    std::vector<int64_t> times;
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    ASSERT_TRUE(w.begin(file, kMono8, 64, 48, readBack, {}, error)) << error;
    for (int i = 0; i < 60; ++i) {
        times.push_back(atRate(i + 1, readBack) + jitterNs(rng));
        ASSERT_TRUE(w.addFrame(frame.view(), times.back(), error)) << error;
    }
    ASSERT_TRUE(w.finish(error)) << error;
    const Decoded d = decode(file);
    EXPECT_EQ(av_cmp_q(d.declaredRate, AVRational{30, 1}), 0) << d.declaredRate.num << "/" << d.declaredRate.den;
    int status = 0;
    const std::string probed = testsupport::commandOutput("ffprobe -v error -select_streams v -show_entries "
                                                          "stream=r_frame_rate -of csv=p=0 '" +
                                                              file.string() + "'",
                                                          &status);
    if (status == 0)
        EXPECT_EQ(probed, "30/1\n");
    const std::string gst = testsupport::frameRateByGStreamer(file);
    if (!gst.empty())
        EXPECT_EQ(gst, "30/1");
    ASSERT_EQ(d.ptsSeconds.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(d.ptsSeconds[i], double(times[i] - times[0]) / 1e9, 2e-6) << "frame " << i;
}

// With frame threads the encoder holds frames back until later frames bring them out. When frames stop coming (a
// pause, a camera that stalls or waits for its trigger) those frames still reach the file within the bound, as a
// killed program would leave it, and frames that come after the stall follow them in a clip that decodes without
// complaint, every frame at its time.
TEST_F(Mp4WriterTest, FramesTheEncoderHoldsBackReachTheFileWhenFramesStopComing)
{
    Frame noise = noiseFrame(kMono8, 640, 480, 5);
    constexpr double kRate = 30;
    constexpr int kBefore = 20, kAfter = 10;
    const fs::path file = dir.path() / "stall.mp4";
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    ASSERT_TRUE(w.begin(file, kMono8, 640, 480, kRate, {}, error)) << error;
    std::vector<int64_t> times;
    const auto add = [&](int64_t at) {
        noise.bytes[times.size()] ^= 0xFF;
        times.push_back(at);
        return w.addFrame(noise.view(), at, error);
    };
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBefore; ++i) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(atRate(i, kRate)));
        ASSERT_TRUE(add(atRate(i, kRate))) << error;
    }
    const auto lastAdded = std::chrono::steady_clock::now();
    // Twice the bound of max(0.5 s, one frame period), for a loaded machine.
    EXPECT_TRUE(testsupport::waitUntil([&] { return decode(file).frames == kBefore; }, std::chrono::seconds(1),
                                       std::chrono::milliseconds(10)))
        << decode(file).frames << " of " << kBefore << " frames in the file "
        << std::chrono::duration<double>(std::chrono::steady_clock::now() - lastAdded).count() << " s after the last";
    start = std::chrono::steady_clock::now();
    const int64_t resumed = times.back() + 2'000'000'000;
    for (int i = 0; i < kAfter; ++i) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(atRate(i, kRate)));
        ASSERT_TRUE(add(resumed + atRate(i, kRate))) << error;
    }
    ASSERT_TRUE(w.finish(error)) << error;
    EXPECT_EQ(w.framesDropped(), 0);
    expectEveryFrameAtItsTime(file, times);
}

// A camera that slows down (a fifth of its rate, the encoder drained and opened again for the spacing its frames come
// at) and then comes back to its rate: the frames the encoder holds back come out as far apart as the frames come,
// and while it drains and opens again a frame waits for that too. Every frame still reaches the disk in time (here
// within twice the bound of max(0.5 s, one frame period), for a loaded machine), none is given up on a machine that
// keeps up, and the clip decodes with every frame at its time.
TEST_F(Mp4WriterTest, ACameraThatSlowsDownAndComesBackKeepsEveryFrameInTime)
{
    if (sanitizerSlowed())
        GTEST_SKIP() << "timed against the bound, which a sanitizer's build is too slow to keep";
    Frame noise = noiseFrame(kMono8, 640, 480, 7);
    constexpr double kRate = 30;
    struct Phase {
        int frames;
        double rate;
    } phases[] = {{30, kRate}, {8, kRate / 5}, {30, kRate}};
    const fs::path file = dir.path() / "slowed.mp4";
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    ASSERT_TRUE(w.begin(file, kMono8, 640, 480, kRate, {}, error)) << error;
    g_syncs.start(file);
    std::vector<int64_t> times, handed;
    int64_t at = 0;
    for (const Phase& p : phases) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < p.frames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(atRate(i, p.rate)));
            noise.bytes[times.size()] ^= 0xFF;
            at += atRate(1, p.rate);
            times.push_back(at);
            handed.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
            ASSERT_TRUE(w.addFrame(noise.view(), at, error)) << error;
        }
    }
    // The last frame is written out when it is due, not only by the finish.
    const size_t last = times.size() - 1;
    EXPECT_TRUE(testsupport::waitUntil([&] { return g_syncs.durableAt(last) >= 0; }, std::chrono::seconds(2),
                                       std::chrono::milliseconds(10)));
    ASSERT_TRUE(w.finish(error)) << error;
    g_syncs.on = false;
    EXPECT_EQ(w.framesDropped(), 0);
    constexpr int64_t kTwiceTheBoundNs = 1'000'000'000;
    for (size_t i = 0; i < handed.size(); ++i) {
        const int64_t durable = g_syncs.durableAt(i);
        EXPECT_TRUE(durable >= 0 && durable - handed[i] <= kTwiceTheBoundNs)
            << "frame " << i << " on the disk " << (durable - handed[i]) / 1e6 << " ms after it was handed in";
    }
    expectEveryFrameAtItsTime(file, times);
}

// A caller whose own queue spent most of a frame's bound (a starved machine's frames reached the writer 190-270 ms
// after their capture) tells the writer when each frame is due: the writer writes each frame out by then, or, on a
// disk whose syncs are slow, once the sync under way lets it. Counted from the hand-in, a frame waited in the muxer
// for the next one (here 180 ms on) as long as that fitted the writer's own half of the bound, past its due 100 ms
// after the hand-in.
TEST_F(Mp4WriterTest, FramesAreWrittenOutByTheDueTheCallerTells)
{
    if (sanitizerSlowed())
        GTEST_SKIP() << "timed against the frames' due, which a sanitizer's build is too slow to keep";
    Frame noise = noiseFrame(kMono8, 320, 240, 11);
    constexpr double kRate = 5.5;
    constexpr int kFrames = 12;
    constexpr int64_t kDueAfterNs = 100'000'000;
    const fs::path file = dir.path() / "due.mp4";
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    ASSERT_TRUE(w.begin(file, kMono8, 320, 240, kRate, {}, error)) << error;
    g_syncs.start(file);
    std::vector<int64_t> due;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(atRate(i, kRate)));
        noise.bytes[static_cast<size_t>(i)] ^= 0xFF;
        due.push_back(SyncWatch::nowNs() + kDueAfterNs);
        ASSERT_TRUE(w.addFrame(noise.view(), atRate(i, kRate), error, due.back())) << error;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return g_syncs.writtenAt(kFrames - 1 - w.framesDropped()) >= 0; },
                                       std::chrono::seconds(2), std::chrono::milliseconds(10)));
    ASSERT_TRUE(w.finish(error)) << error;
    g_syncs.on = false;
    // The frames the file holds, each by its time; on a loaded machine one may have given way.
    const Decoded d = decode(file);
    ASSERT_EQ(d.frames, kFrames - w.framesDropped());
    int64_t leastAheadNs = INT64_MAX;
    const int64_t diskNs = g_syncs.longestKeepNs;
    for (size_t k = 0; k < d.ptsSeconds.size(); ++k) {
        const auto i = static_cast<size_t>(std::lround(d.ptsSeconds[k] * kRate));
        ASSERT_LT(i, due.size());
        const int64_t written = g_syncs.writtenAt(k);
        EXPECT_TRUE(written >= 0 && written <= due[i] + diskNs)
            << "frame " << i << " written out " << (written - due[i]) / 1e6 << " ms after its due (syncs took up to "
            << diskNs / 1e6 << " ms)";
        leastAheadNs = std::min(leastAheadNs, due[i] - written);
    }
    RecordProperty("least_ms_ahead_of_due", static_cast<int>(leastAheadNs / 1'000'000));
}

// The writer's share of the bound follows the frames its encoder's threads hold back (six threads on three
// processors or more at 30/s, five frames held back), and the caller's queue has the rest: frames that the queue
// hands in as they are captured, or as late as its part of the bound lets it, are all kept, each on the disk by its
// due, and the frames held back come out with the frames after them, the encoder not drained and opened again for
// them (one key frame, the clip's first, in its 1.5 s).
TEST_F(Mp4WriterTest, FramesHeldBackByTheEncoderReachTheDiskByTheDueWithinTheQueuesPart)
{
    if (sanitizerSlowed())
        GTEST_SKIP() << "timed against the frames' due, which a sanitizer's build is too slow to keep";
    Frame noise = noiseFrame(kMono8, 640, 480, 19);
    constexpr double kRate = 30;
    constexpr int kFrames = 45;
    constexpr int64_t kBoundNs = 500'000'000;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "handed in at the end of the queue's part" : "handed in as captured");
        const fs::path file = dir.path() / (late ? "late.mp4" : "prompt.mp4");
        Mp4Writer w(VideoCodec::H264);
        std::string error;
        ASSERT_TRUE(w.begin(file, kMono8, 640, 480, kRate, {}, error)) << error;
        EXPECT_GE(w.shareNs(), kBoundNs / 2);
        EXPECT_LT(w.shareNs(), kBoundNs);
        // What the queue took of each frame's bound, 10 ms short of its whole part.
        const int64_t queuedNs = late ? kBoundNs - w.shareNs() - 10'000'000 : 0;
        g_syncs.start(file);
        const HandedIn handed = handInAsCaptured(
            w, noise, kRate, kFrames, [&](int i) { noise.bytes[static_cast<size_t>(i)] ^= 0xFF; }, queuedNs);
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(w.finish(error)) << error;
        g_syncs.on = false;
        EXPECT_EQ(w.framesDropped(), 0);
        expectEachFrameWrittenByItsDue(handed.due);
        std::string flags;
        EXPECT_EQ(keyFrames(file, flags), 1) << "key frames (K) of the packets:\n" << flags;
        expectEveryFrameAtItsTime(file, handed.times);
    }
}

// The process's threads made later run on its first `count` processors only, while it lives.
class FirstProcessors {
public:
    explicit FirstProcessors(int count)
    {
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < count; ++cpu)
            if (CPU_ISSET(cpu, &old_))
                CPU_SET(cpu, &some);
        sched_setaffinity(0, sizeof some, &some);
    }
    ~FirstProcessors() { sched_setaffinity(0, sizeof old_, &old_); }
    FirstProcessors(const FirstProcessors&) = delete;
    FirstProcessors& operator=(const FirstProcessors&) = delete;

private:
    cpu_set_t old_{};
};

// On a machine whose processors other work keeps busy (three busy threads each, on two of the machine's processors
// so that tests beside keep theirs), a camera's frames larger than 1080p reach the disk by their due, each one
// picture-like (a gradient, a little noise) and handed in as captured at 30/s. On frame threads every frame is
// encoded by a thread of its own, which such a machine gives a fifth of a processor: the first frames, which come
// before the writer knows the machine's pace and are never given up, reached the disk 60-190 ms past their due on
// four processors, and on two the frame threads chosen again once frames were given up wrote later ones 270-350 ms
// past it. Later frames are given up by a forecast of their encoding, which a slower one than the usual spread
// allows for can still miss: on slices, frames given up by the usual time alone left some that took longer 20-65 ms
// past their due, with the spread allowed for one in ten runs 80 ms.
TEST_F(Mp4WriterTest, OnAStarvedMachineALargeCamerasFramesReachTheDiskByTheirDue)
{
    // A sanitizer's build records a few frames, the way the writer chooses its threads there included, untimed.
    const bool timed = !sanitizerSlowed();
    constexpr int kSide = 2048;
    Frame picture = pictureFrame(kSide, kSide, 29);
    constexpr double kRate = 30;
    const int kFrames = timed ? 30 : 4;
    const fs::path file = dir.path() / "starved.mp4";
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    std::vector<int64_t> due;
    {
        const FirstProcessors two(2);
        const testsupport::BusyThreads load(3);
        ASSERT_TRUE(w.begin(file, kBgra8, kSide, kSide, kRate, {}, error)) << error;
        g_syncs.start(file);
        // Each frame differs from the one before where the gradient moves on.
        due = handInAsCaptured(w, picture, kRate, kFrames, [&](int i) {
                  for (int y = 0; y < kSide; y += 2)
                      picture.bytes[static_cast<size_t>(y) * picture.pitch + 4 * static_cast<size_t>(i)] ^= 0x40;
              }).due;
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(w.finish(error)) << error;
    }
    g_syncs.on = false;
    EXPECT_EQ(w.framesKept() + w.framesDropped(), kFrames);
    const Decoded d = decode(file);
    ASSERT_EQ(static_cast<int64_t>(d.ptsSeconds.size()), w.framesKept());
    ASSERT_GE(d.ptsSeconds.size(), 3u);
    if (!timed)
        return;
    const int64_t diskNs = g_syncs.longestKeepNs;
    // The first frames, before the writer knows its pace, are held to their due; the ones after to their forecast's.
    constexpr size_t kFirstFrames = 5;
    constexpr int64_t kForecastMissNs = 150'000'000;
    for (size_t k = 0; k < d.ptsSeconds.size(); ++k) {
        // The frame handed in at that time.
        const auto i = static_cast<size_t>(std::lround(d.ptsSeconds[k] * kRate));
        ASSERT_LT(i, due.size());
        const int64_t written = g_syncs.writtenAt(k);
        EXPECT_TRUE(written >= 0 && written <= due[i] + diskNs + (i < kFirstFrames ? 0 : kForecastMissNs))
            << "frame " << i << " written out " << (written - due[i]) / 1e6 << " ms after its due (syncs took up to "
            << diskNs / 1e6 << " ms)";
    }
}

// An encoder that needs most of each frame period for a frame leaves the machine's next busy moment nothing, and
// frames are then given up: it is opened again with a lighter analysis for the rest of the recording (1080p at 60/s
// on one processor beside two busy threads: each frame takes several periods). One that keeps up with its frames
// (640 x 480 at 30/s on the whole machine) keeps its analysis; so do frames larger than 1080p, whose new encoder would
// cost more than the lighter analysis saves.
TEST_F(Mp4WriterTest, AnEncoderShortOfTimeLightensItsAnalysisAndOneThatKeepsUpDoesNot)
{
    if (sanitizerSlowed())
        GTEST_SKIP() << "timed against the frame period, which a sanitizer's build is too slow to keep";
    struct Case {
        const char* name;
        int width, height;
        double rate;
        int frames;
        int processors; // 0: the whole machine, no busy threads
        bool lightens;
    };
    for (const Case& c : {Case{"short of time", 1920, 1080, 60, 90, 1, true},
                          Case{"keeping up", 640, 480, 30, 30, 0, false},
                          Case{"larger than 1080p", 2048, 2048, 30, 8, 1, false}}) {
        SCOPED_TRACE(c.name);
        Frame picture = pictureFrame(c.width, c.height, 7);
        const fs::path file = dir.path() / "lighten.mp4";
        Mp4Writer w(VideoCodec::H264);
        std::string error;
        {
            std::optional<FirstProcessors> some;
            std::optional<testsupport::BusyThreads> load;
            if (c.processors > 0) {
                some.emplace(c.processors);
                load.emplace(2);
            }
            ASSERT_TRUE(w.begin(file, kBgra8, c.width, c.height, c.rate, {}, error)) << error;
            handInAsCaptured(w, picture, c.rate, c.frames,
                             [&](int i) { picture.bytes[static_cast<size_t>(i % c.height) * picture.pitch] ^= 0x40; });
            ASSERT_FALSE(HasFailure());
            ASSERT_TRUE(w.finish(error)) << error;
        }
        EXPECT_EQ(w.framesKept() + w.framesDropped(), c.frames);
        EXPECT_EQ(static_cast<int64_t>(decode(file).ptsSeconds.size()), w.framesKept()) << "the clip plays whole";
        // The encoder is opened again on a starved machine where frames stop coming, too; once light, it stays so.
        const std::vector<std::string> settings = testsupport::x264Settings(file);
        ASSERT_FALSE(settings.empty());
        // No inter partitions, sub-pixel refinement, adaptive quantisation or scene-cut search, in libx264's words.
        static constexpr std::array<const char*, 4> kLightOptions{"analyse=0x3:0", "subme=0", "aq=0", "scenecut=0"};
        const auto light = [](const std::string& s) {
            return std::all_of(kLightOptions.begin(), kLightOptions.end(),
                               [&](const char* option) { return testsupport::hasX264Option(s, option); });
        };
        EXPECT_TRUE(testsupport::hasX264Option(settings.front(), "subme=1")) << settings.front();
        const auto firstLight = std::find_if(settings.begin(), settings.end(), light);
        EXPECT_EQ(firstLight != settings.end(), c.lightens) << "encoders opened: " << settings.size();
        EXPECT_TRUE(std::all_of(firstLight, settings.end(), light));
    }
}

// A disk whose syncs are slow (100 ms each, a busy machine's) leaves the encoder's frame threads fewer frames to hold
// back, so that the frames after them bring them out before the drain that keeps them in time should frames stop
// coming: that drain, due two syncs before their fragment, then came before those frames, and the encoder was drained
// and opened again at nearly every frame, each one a key frame (47 of 90 frames, where 2 were due).
TEST_F(Mp4WriterTest, SlowSyncsDoNotOpenTheEncoderAgainAtEveryFrame)
{
    if (sanitizerSlowed())
        GTEST_SKIP() << "timed against the frames' due, which a sanitizer's build is too slow to keep";
    Frame noise = noiseFrame(kMono8, 640, 480, 31);
    constexpr double kRate = 30;
    constexpr int kFrames = 90;
    const fs::path file = dir.path() / "slowsyncs.mp4";
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    ASSERT_TRUE(w.begin(file, kMono8, 640, 480, kRate, {}, error)) << error;
    g_syncs.start(file);
    g_syncs.wholeSyncMs = 100;
    const HandedIn handed =
        handInAsCaptured(w, noise, kRate, kFrames, [&](int i) { noise.bytes[static_cast<size_t>(i)] ^= 0xFF; });
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(w.finish(error)) << error;
    g_syncs.on = false;
    g_syncs.wholeSyncMs = 0;
    EXPECT_EQ(w.framesDropped(), 0);
    expectEachFrameWrittenByItsDue(handed.due);
    // Two key frames of the clip's own (one each 2 s), and the one drain the first slow syncs asked for.
    std::string flags;
    EXPECT_LE(keyFrames(file, flags), 3) << "key frames (K) of the packets:\n" << flags;
    expectEveryFrameAtItsTime(file, handed.times);
}

// Frames whose due the caller's queue spent (handed in 10 ms before it, as a starved machine's can be) are given up
// and counted, not written late, while frames with time left around them are all kept, each at its time.
TEST_F(Mp4WriterTest, AFrameHandedInTooLateForItsDueIsGivenUpAndCounted)
{
    if (sanitizerSlowed())
        GTEST_SKIP() << "timed against the frames' due, which a sanitizer's build is too slow to keep";
    Frame noise = noiseFrame(kMono8, 320, 240, 17);
    constexpr double kRate = 30;
    struct Phase {
        int frames;
        int64_t dueAfterNs;
    } phases[] = {{30, 500'000'000}, {10, 10'000'000}, {10, 500'000'000}};
    const fs::path file = dir.path() / "late.mp4";
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    ASSERT_TRUE(w.begin(file, kMono8, 320, 240, kRate, {}, error)) << error;
    std::vector<int64_t> kept;
    int handed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Phase& p : phases)
        for (int i = 0; i < p.frames; ++i, ++handed) {
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(atRate(handed, kRate)));
            noise.bytes[static_cast<size_t>(handed)] ^= 0xFF;
            if (p.dueAfterNs > 10'000'000)
                kept.push_back(atRate(handed, kRate));
            ASSERT_TRUE(w.addFrame(noise.view(), atRate(handed, kRate), error, SyncWatch::nowNs() + p.dueAfterNs))
                << error;
        }
    ASSERT_TRUE(w.finish(error)) << error;
    EXPECT_EQ(w.framesDropped(), phases[1].frames);
    EXPECT_EQ(w.framesKept() + w.framesDropped(), handed);
    expectEveryFrameAtItsTime(file, kept);
}

// While the encoder drains the frames it holds back and opens again (frames stopped coming), a frame that comes in
// waits for that as for a frame being encoded: when the drain, as long as drains take, leaves a waiting frame no time
// to reach the disk by when it is due, the next frame takes its place at once, instead of the camera's thread
// waiting in addFrame() until the waiting frame's last moment. Here the disk's syncs are slow (300 ms, as a busy
// machine's can be), so that each drain, which writes the drained frames out, takes that long.
TEST_F(Mp4WriterTest, AFrameThatComesWhileTheEncoderDrainsGivesWayWithoutHoldingUpTheCamera)
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) < 2)
        GTEST_SKIP() << "the encoder holds frames back with two processors or more";
    Frame noise = noiseFrame(kMono8, 640, 480, 9);
    constexpr double kRate = 30;
    const fs::path file = dir.path() / "drained.mp4";
    Mp4Writer w(VideoCodec::H264);
    std::string error;
    ASSERT_TRUE(w.begin(file, kMono8, 640, 480, kRate, {}, error)) << error;
    const auto nowNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    int handed = 0;
    const auto add = [&](int64_t dueNs) {
        noise.bytes[static_cast<size_t>(handed)] ^= 0xFF;
        return w.addFrame(noise.view(), atRate(handed++, kRate), error, dueNs);
    };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(atRate(i, kRate)));
        ASSERT_TRUE(add(0)) << error;
    }
    // The frames stop: the first drain, slow, tells what drains take.
    g_slowSyncNs = 300'000'000;
    ASSERT_TRUE(testsupport::waitUntil([&] { return decode(file).frames == handed; }, std::chrono::seconds(10),
                                       std::chrono::milliseconds(10)));
    // One frame more, then none: the encoder holds it back and drains it, its sync slow again.
    const int begun = g_syncsBegun;
    ASSERT_TRUE(add(0)) << error;
    ASSERT_TRUE(testsupport::waitUntil([&] { return g_syncsBegun > begun; }, std::chrono::seconds(10),
                                       std::chrono::milliseconds(1)));
    // Three frames during that drain, due half a second on: the first waits, the second takes the other picture, the
    // third finds none free, and the drain leaves the waiting one no time (taken as not draining, the waiting frame
    // held the third one up 150-210 ms).
    const int64_t due = nowNs() + 500'000'000;
    ASSERT_TRUE(add(due)) << error;
    ASSERT_TRUE(add(due)) << error;
    const int64_t before = nowNs();
    ASSERT_TRUE(add(due)) << error;
    const int64_t waitedNs = nowNs() - before;
    g_slowSyncNs = 0;
    ASSERT_TRUE(w.finish(error)) << error;
    EXPECT_LT(waitedNs, 100'000'000) << "the camera's thread waited " << waitedNs / 1e6 << " ms in addFrame()";
    // Whether the waiting frame made it depends on where the slow sync ran (the sync thread leaves the encoder
    // free): what was kept is what the clip holds.
    const Decoded d = decode(file);
    EXPECT_EQ(d.frames, handed - w.framesDropped());
    EXPECT_TRUE(d.ptsIncreasing);
}

// FFmpeg puts each frame into the period of the clip's rate nearest its time from the first frame, and two frames in
// one period are an error there ("non monotonically increasing dts"). A camera's first frame off its schedule (as
// the fake GigE camera sends one 2 to 20 ms before its schedule's first at 30/s) left every later frame up to half a
// period into its own, so that one stamped a few milliseconds early or late shared a neighbour's period: a first
// frame 0.55 of a period early still did. The clip's periods start at the second frame, every frame after it keeping
// its time; a camera's own first frame, off by a tenth of a period, keeps its time too. Every packet is decoded after
// the one before and shown as it is decoded, in every case.
TEST_F(Mp4WriterTest, AClipWhoseFirstFrameIsOffTheCamerasScheduleReadsWithoutComplaint)
{
    struct Case {
        const char* name;
        double fps;
        double leadPeriods; // the second frame's time after the first
        bool firstKept;     // the first frame keeps its time; else it lies a period before the second
    } cases[] = {
        {"the fake camera's first frame, 12 ms early", 30, 0.36, false},
        {"the fake camera's first frame, 18 ms early on a loaded machine", 30, 0.55, false},
        {"the fake camera's first frame, 20 ms early", 30, 0.66, false},
        {"a jittered camera's own first frame, a tenth of a period late", 60, 0.9, true},
        {"a jittered camera's own first frame, a tenth of a period early", 60, 1.1, true},
    };
    // Of a period: later frames stamped a little early or late by turns, now and then later still.
    constexpr double kJitter[] = {0, 0.09, -0.09, 0.18, -0.09, 0.09, 0};
    const Frame frame(kMono8, 64, 48);
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        if (!Mp4Writer::encoderAvailable(codec))
            continue;
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {}", c.name, codec == VideoCodec::H265 ? "H.265" : "H.264"));
            const fs::path file = dir.path() / fmt::format("offschedule{}-{}.mp4", int(codec), n++);
            const double periodS = 1 / c.fps;
            std::vector<int64_t> times{0};
            for (int i = 0; i < 60; ++i)
                times.push_back(std::llround((c.leadPeriods + i + kJitter[i % std::size(kJitter)]) * periodS * 1e9));
            Mp4Writer w(codec);
            std::string error;
            ASSERT_TRUE(w.begin(file, kMono8, 64, 48, c.fps, {}, error)) << error;
            for (int64_t t : times)
                ASSERT_TRUE(w.addFrame(frame.view(), t, error)) << error;
            ASSERT_TRUE(w.finish(error)) << error;
            int status = 0;
            EXPECT_EQ(testsupport::ffmpegComplaints(file, &status), "");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(testsupport::packetTimeFaults(file), "");
            const Decoded d = decode(file);
            ASSERT_EQ(d.ptsSeconds.size(), times.size());
            const double originS = c.firstKept ? 0 : times[1] / 1e9 - periodS;
            for (size_t i = 1; i < times.size(); ++i)
                EXPECT_NEAR(d.ptsSeconds[i], times[i] / 1e9 - originS, 2e-6) << "frame " << i;
        }
    }
}

// The index's durations reach the disk only after the fragments they claim (a power loss never leaves an index
// claiming a fragment the disk lacks), while the file tells them at once (a kill during the syncs leaves the
// index covering what the file holds): watched at every sync of a clip at 30 frames per second, handed in at that
// pace, and of a slow camera whose frames are each written alone and have their durations corrected.
// A disk whose syncs take 300 ms (a busy one) keeps that order too, and the camera's frames keep coming meanwhile:
// a sync on the encoder's thread held every frame behind it, and the writer gave up frames that waited too long.
TEST_F(Mp4WriterTest, TheIndexReachesTheDiskAfterTheFragmentsItClaimsAndTheFileTellsItAtOnce)
{
    Frame noise = noiseFrame(kMono8, 320, 240, 3);
    struct Case {
        double fps;
        int frames;
        bool paced;
        int wholeSyncMs;
    } cases[] = {{30, 30, true, 0}, {1, 5, false, 0}, {30, 60, true, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} frames per second, syncs of {} ms", c.fps, c.wholeSyncMs));
        const fs::path file = dir.path() / fmt::format("synced{}_{}.mp4", c.fps, c.wholeSyncMs);
        Mp4Writer w(VideoCodec::H264);
        std::string error;
        ASSERT_TRUE(w.begin(file, kMono8, 320, 240, c.fps, {}, error)) << error;
        g_syncs.start(file);
        g_syncs.wholeSyncMs = c.wholeSyncMs;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < c.frames; ++i) {
            if (c.paced)
                std::this_thread::sleep_until(start + std::chrono::microseconds(std::llround(i * 1e6 / c.fps)));
            noise.bytes[static_cast<size_t>(i)] ^= 0xFF;
            ASSERT_TRUE(w.addFrame(noise.view(), std::llround(i * 1e9 / c.fps), error)) << error;
        }
        ASSERT_TRUE(w.finish(error)) << error;
        g_syncs.on = false;
        g_syncs.wholeSyncMs = 0;
        for (const std::string& fault : g_syncs.faults)
            ADD_FAILURE() << fault;
        EXPECT_GT(g_syncs.rangeSyncs, 1) << "the fragments were not synced by themselves";
        EXPECT_GT(g_syncs.wholeSyncs, 1);
        EXPECT_EQ(w.framesDropped(), 0);
        EXPECT_EQ(decode(file).frames, c.frames);
    }
}

// An encoder that falls behind a camera (12 MP frames of noise on one processor, handed in at 10 per second): a
// waiting frame that can no longer reach the disk in time gives way to the newer one, so the encoder encodes the
// newest frames; the frames that gave way are counted and the file holds every other frame, the last one
// included, at its time. The same frames handed in from memory, each as soon as the one before was taken, all wait
// for the encoder, and so do frames whose caller says they have time left (due long after the writer's own share).
TEST_F(Mp4WriterTest, AFrameThatCanNoLongerReachTheDiskInTimeGivesWayToTheNewerOne)
{
    Frame noise = noiseFrame(kMono8, 4000, 3000, 13);
    constexpr int kFrames = 8;
    constexpr double kRate = 10;
    struct Case {
        const char* name;
        bool paced;
        int64_t dueAheadNs; // 0: the writer's own share
    } cases[] = {{"at a camera's pace", true, 0}, {"from memory", false, 0}, {"with time left", true, 60'000'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / fmt::format("behind{}.mp4", c.name[0]);
        Mp4Writer w(VideoCodec::H264);
        std::string error;
        {
            const FirstProcessors one(1);
            ASSERT_TRUE(w.begin(file, kMono8, 4000, 3000, kRate, {}, error)) << error;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            if (c.paced)
                std::this_thread::sleep_until(start + std::chrono::nanoseconds(atRate(i, kRate)));
            noise.bytes[static_cast<size_t>(i)] ^= 0x55;
            const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
            const int64_t due = c.dueAheadNs ? now + c.dueAheadNs : 0;
            ASSERT_TRUE(w.addFrame(noise.view(), atRate(i, kRate), error, due)) << error;
        }
        ASSERT_TRUE(w.finish(error)) << error;
        const Decoded d = decode(file);
        EXPECT_EQ(w.framesKept() + w.framesDropped(), kFrames);
        EXPECT_EQ(d.frames, w.framesKept());
        EXPECT_TRUE(d.ptsIncreasing);
        ASSERT_FALSE(d.ptsSeconds.empty());
        EXPECT_NEAR(d.ptsSeconds.back(), (kFrames - 1) / kRate, 1e-6) << "the newest frame is always encoded";
        if (!c.paced || c.dueAheadNs)
            EXPECT_EQ(w.framesDropped(), 0);
        RecordProperty(fmt::format("given_way_{}", c.name[0]), static_cast<int>(w.framesDropped()));
    }
}

// A movie header that the file cuts short, down to the 8 bytes of its box (size and type) at the very end, is no
// index of this writer's; it was read a byte past the file's end.
TEST(Mp4HeaderDurations, AHeaderCutShortAtTheEndOfAShortFileIsRefused)
{
    const auto box = [](const char* type, std::vector<uint8_t> contents) {
        std::vector<uint8_t> b{0, 0, 0, 0, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
        b.insert(b.end(), contents.begin(), contents.end());
        const auto size = static_cast<uint32_t>(b.size());
        b[0] = uint8_t(size >> 24), b[1] = uint8_t(size >> 16), b[2] = uint8_t(size >> 8), b[3] = uint8_t(size);
        return b;
    };
    const auto header = [&](uint32_t timescale) { // a version 0 header of the movie or the media
        std::vector<uint8_t> c(24, 0);
        c[12] = uint8_t(timescale >> 24), c[13] = uint8_t(timescale >> 16), c[14] = uint8_t(timescale >> 8);
        c[15] = uint8_t(timescale);
        return c;
    };
    const auto file = [&](std::vector<uint8_t> mdhd) {
        std::vector<uint8_t> trak = box("tkhd", std::vector<uint8_t>(84, 0));
        const std::vector<uint8_t> mdia = box("mdia", mdhd);
        trak.insert(trak.end(), mdia.begin(), mdia.end());
        std::vector<uint8_t> moov = box("mvhd", header(1000));
        const std::vector<uint8_t> t = box("trak", trak);
        moov.insert(moov.end(), t.begin(), t.end());
        return box("moov", moov);
    };
    testsupport::TempDir dir;
    const auto locate = [&](const std::vector<uint8_t>& bytes, std::string& error) {
        const fs::path path = dir.path() / "index.mp4";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        Mp4HeaderDurations durations;
        const bool found = durations.locate(fd, static_cast<int64_t>(bytes.size()), error);
        ::close(fd);
        return found;
    };
    std::string error;
    EXPECT_TRUE(locate(file(box("mdhd", header(90000))), error)) << error << " (the whole header is read)";
    for (const auto& cut : {box("mdhd", {}), box("mdhd", {0, 0, 0})}) {
        error.clear();
        EXPECT_FALSE(locate(file(cut), error)) << cut.size() << " bytes of media header";
        EXPECT_FALSE(error.empty());
    }
}

// Files of this process may grow to `bytes` only; a write past that fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lower{std::min(bytes, old_.rlim_cur), old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(Mp4WriterTest, AWriteFailureOnTheEncodersThreadReachesTheCaller)
{
    // The encoder writes on a thread of its own: a file that cannot grow must still fail the caller's next
    // frames and the finish, not vanish with that thread.
    Frame noise = noiseFrame(kBgra8, 640, 480, 11);
    const fs::path file = dir.path() / "limited.mp4";
    std::string error;
    {
        const FileSizeLimit limit(64 * 1024);
        Mp4Writer w(VideoCodec::H264);
        ASSERT_TRUE(w.begin(file, kBgra8, 640, 480, 30, {}, error)) << error;
        int accepted = 0;
        while (accepted < 500 && w.addFrame(noise.view(), atRate(accepted), error))
            ++accepted;
        ASSERT_LT(accepted, 500) << "the failed write was never reported";
        EXPECT_NE(error.find("Writing '" + file.string() + "' failed"), std::string::npos) << error;
        error.clear();
        EXPECT_FALSE(w.addFrame(noise.view(), atRate(accepted), error));
        EXPECT_FALSE(error.empty());
        error.clear();
        EXPECT_FALSE(w.finish(error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(w.isOpen());
    }

    // A header that cannot be written: the writer cleans up its own file, never a device it was pointed at. The
    // device is a private "full" node (needs the right to make one), so a regression cannot remove the system's.
    const fs::path device = dir.path() / "full.mp4";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        Mp4Writer w(VideoCodec::H264);
        EXPECT_FALSE(w.begin(device, kBgra8, 64, 48, 30, {}, error));
        EXPECT_NE(error.find("Cannot write the MP4 header"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_character_file(device));
    }
}

} // namespace
