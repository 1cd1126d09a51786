// Recordings through the C functions as a camera and the world make them: fewer frames than promised, a program
// killed mid-clip, a disk that fills up.
#include "VyncoreTest.h"

#include "support/BusyThreads.h"
#include "support/Polling.h"
#include "support/VideoProbe.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::decodeVideo;
using Decoded = testsupport::DecodedVideo;

extern char** environ;

namespace {

struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("vyncore-recording-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// Records every frame the stream delivers, as the device controller does: the file is begun with the first
// frame's type and the nominal rate, frames are added on the library's thread.
struct Recorder {
    VYN_VIDEO_WRITER* writer = nullptr;
    fs::path file;
    double nominalFps = 30;
    int wanted = 0;
    std::mutex mutex;
    std::vector<int64_t> captureTimesNs; // of the frames added
    std::string failure;
    std::atomic<int> added{0};

    static bool onConnected(VYN_SINK* sink, void*, const vyn_image_type*, uint64_t minBuffers)
    {
        return vyn_queuesink_alloc_and_queue_buffers(sink, std::max<uint64_t>(minBuffers, 4));
    }
    static void onQueued(VYN_SINK* sink, void* ctx)
    {
        auto* r = static_cast<Recorder*>(ctx);
        VYN_IMAGE_BUFFER* b = nullptr;
        if (!vyn_queuesink_pop_output_buffer(sink, &b))
            return;
        std::lock_guard lock(r->mutex);
        vyn_image_type type{};
        int64_t t = 0;
        if (r->added < r->wanted && r->failure.empty()) {
            const bool ok = vyn_imagebuffer_get_image_type(b, &type) && vyn_imagebuffer_get_capture_time(b, &t) &&
                            (r->added > 0 ||
                             vyn_videowriter_begin_fileW(r->writer, r->file.wstring().c_str(), &type, r->nominalFps)) &&
                            vyn_videowriter_add_frame(r->writer, b);
            if (ok) {
                r->captureTimesNs.push_back(t);
                ++r->added;
            } else
                r->failure = lastMessage();
        }
        vyn_imagebuffer_unref(b);
    }
};

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    return testsupport::waitUntil(condition, limit, std::chrono::milliseconds(5));
}

// The recording child (tests/vyncore/RecordChild.cpp) with its standard output on a pipe.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        args.insert(args.begin(), VYNCORE_RECORD_CHILD);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child()
    {
        kill();
        if (out_ >= 0)
            close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line the child wrote; empty once it closed its output or the limit passed.
    std::string readLine(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const size_t nl = pending_.find('\n'); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                return {};
            pending_.append(buf, static_cast<size_t>(n));
        }
    }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

std::string shellQuoted(const fs::path& p)
{
    return "'" + p.string() + "'"; // the temporary paths hold no quote
}

// The length each common reader gives a clip, which they all must give: within one frame of the expected length.
void expectReadersAgree(const fs::path& file, double expectedS, double frameS)
{
    const std::map<std::string, double> lengths = testsupport::lengthsByReaders(file);
    for (const char* reader : {"ffprobe", "gst-discoverer-1.0", "mediainfo"}) {
        const auto found = lengths.find(reader);
        if (found == lengths.end()) {
            ADD_FAILURE() << reader << " gives no length for " << file << " (tools/packages.txt installs it)";
            continue;
        }
        EXPECT_NEAR(found->second, expectedS, frameS) << reader;
    }
}

} // namespace

class RecordingTest : public VyncoreTest {
protected:
    void SetUp() override { useVirtualDevices(R"([{"model":"Slow","serial":"S1","delivered_rate":10}])"); }
    TempFolder tmp;
};

// The fault this mends: a camera set to 30 frames per second that delivers 10 made a clip three times too short.
// Each frame now shows at its capture time, and the clip lasts from the first frame to the end of the last, by
// every reader's count.
TEST_F(RecordingTest, ACameraDeliveringAThirdOfItsRateRecordsAClipAsLongAsTheRecording)
{
    Recorder r;
    r.file = tmp.path / "slow.mp4";
    r.wanted = 15;
    ASSERT_TRUE(vyn_videowriter_create(VYN_VIDEO_WRITER_TYPE_MP4_H264, &r.writer));
    OpenDevice dev;
    VYN_PROPERTY* fps = dev.find("AcquisitionFrameRate");
    ASSERT_TRUE(vyn_prop_float_set_value(fps, 30.0)) << lastMessage();
    vyn_prop_unref(fps);
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 320));
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Height", 240));
    vyn_queuesink_config cfg{};
    cfg.sink_connected = Recorder::onConnected;
    cfg.frames_queued = Recorder::onQueued;
    cfg.context = &r;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(vyn_queuesink_create(&sink, &cfg));
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true)) << lastMessage();
    const bool recorded = waitFor([&] { return r.added >= r.wanted; }, std::chrono::seconds(30));
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    vyn_sink_unref(sink);
    ASSERT_TRUE(recorded) << r.added << " frames added; " << r.failure;
    ASSERT_TRUE(vyn_videowriter_finish_file(r.writer)) << lastMessage();
    vyn_videowriter_unref(r.writer);

    const std::vector<int64_t>& t = r.captureTimesNs;
    const Decoded d = decodeVideo(r.file);
    ASSERT_EQ(d.ptsSeconds.size(), t.size());
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_NEAR(d.ptsSeconds[i], double(t[i] - t[0]) / 1e9, 2e-6) << "frame " << i;
    const double lastSpacingS = double(t.back() - t[t.size() - 2]) / 1e9;
    EXPECT_NEAR(d.durationSeconds, double(t.back() - t[0]) / 1e9 + lastSpacingS, 2e-6);
    EXPECT_GT(d.durationSeconds, 14 * 0.09); // 15 frames at the nominal rate would last 0.5 s
    // Every common reader tells that length (the index is kept current; it once said 0, and one reader took the
    // start of the last fragment for the end).
    expectReadersAgree(r.file, d.durationSeconds, 0.1);
}

namespace {

// The recording child, paced at rate, killed once it has added frames for at least seconds; the time since its first
// frame of the last frame it added before the kill (-1 when it failed).
double killedAfter(const fs::path& file, double rate, double seconds)
{
    Child child({"paced", file.string(), std::to_string(rate)});
    EXPECT_TRUE(child.started());
    double addedS = -1;
    for (std::string line; addedS < seconds;) {
        line = child.readLine(std::chrono::seconds(30));
        if (line.empty() || line.find("error") != std::string::npos) {
            ADD_FAILURE() << "the recording child stopped after " << addedS << " s: " << line;
            return -1;
        }
        addedS = std::stod(line);
    }
    child.kill();
    // Frames the child added before the kill, still in the pipe.
    for (std::string line = child.readLine(std::chrono::seconds(1)); !line.empty();
         line = child.readLine(std::chrono::seconds(1)))
        addedS = std::stod(line);
    return addedS;
}

// A killed clip: it was not finished, decodes with rising times up to its last whole fragment, and every reader
// tells that length.
void expectKilledClipPlays(const fs::path& file, const Decoded& d, double rate)
{
    EXPECT_FALSE(testsupport::isFinishedMp4(file)) << "the child was to be killed mid-clip";
    ASSERT_TRUE(d.opened);
    ASSERT_FALSE(d.ptsSeconds.empty());
    EXPECT_TRUE(d.ptsIncreasing);
    // Frames came at the rate: none of the decoded span is missing.
    EXPECT_NEAR(d.frames, d.ptsSeconds.back() * rate + 1, 3);
    expectReadersAgree(file, d.ptsSeconds.back() + 1 / rate, 1 / rate);
}

} // namespace

// A recording whose program is killed keeps what reached the file: the index comes first and each frame is in the
// file, in a whole fragment synced to the disk, within half of max(0.5 s, one frame period) of being added, so a
// kill loses at most a frame period or half a second, whichever is longer, at any rate; the index tells the length
// the file holds. (A frame reached the file only about two frames after it was added: a kill lost 2-4 s at 1/s.)
TEST_F(RecordingTest, AKilledRecordingLosesAtMostAFramePeriodOrHalfASecond)
{
    for (const double rate : {1.0, 12.0, 30.0}) {
        SCOPED_TRACE(testing::Message() << rate << " frames per second");
        const fs::path file = tmp.path / fmt::format("killed{}.mp4", rate);
        const double addedS = killedAfter(file, rate, 3.0);
        ASSERT_GE(addedS, 3.0);
        const Decoded d = decodeVideo(file);
        expectKilledClipPlays(file, d, rate);
        ASSERT_FALSE(d.ptsSeconds.empty());
        // Killed just after a frame was added: at a slow rate that frame may still be on its way, so the loss is
        // one frame period and the child's pacing.
        const double bound = rate < 2 ? 1 / rate + 0.15 : 0.5;
        EXPECT_LE(addedS - d.ptsSeconds.back(), bound) << d.frames << " frames decoded; " << addedS << " s added";
        EXPECT_LE(d.ptsSeconds.back(), addedS + 0.01);
        RecordProperty(fmt::format("lost_ms_at_{}", rate),
                       static_cast<int>(std::lround((addedS - d.ptsSeconds.back()) * 1000)));
    }
}

// Loaded: the writer's threads share the processors with busy ones, and a kill still loses at most half a second.
TEST_F(RecordingTest, AKilledRecordingOnALoadedMachineLosesAtMostHalfASecond)
{
    const fs::path file = tmp.path / "loaded.mp4";
    const double addedS = [&] {
        const testsupport::BusyThreads load(1);
        return killedAfter(file, 30, 3.0);
    }();
    ASSERT_GE(addedS, 3.0);
    const Decoded d = decodeVideo(file);
    expectKilledClipPlays(file, d, 30);
    ASSERT_FALSE(d.ptsSeconds.empty());
    EXPECT_LE(addedS - d.ptsSeconds.back(), 0.5) << d.frames << " frames decoded; " << addedS << " s added";
    RecordProperty("lost_ms", static_cast<int>(std::lround((addedS - d.ptsSeconds.back()) * 1000)));
}

// A time-lapse camera: its first frame is in the file within its bound, long before the second comes, and a kill
// then leaves a clip of that frame, lasting one frame period. (The first frame waited for the second: a 25 s
// recording at 0.1/s killed left a file with no frame.)
TEST_F(RecordingTest, AKilledTimeLapseRecordingKeepsItsFirstFrame)
{
    constexpr double kRate = 0.2;
    const fs::path file = tmp.path / "timelapse.mp4";
    Child child({"paced", file.string(), std::to_string(kRate)});
    ASSERT_TRUE(child.started());
    const std::string first = child.readLine(std::chrono::seconds(30));
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.find("error"), std::string::npos) << first;
    EXPECT_TRUE(testsupport::waitUntil([&] { return decodeVideo(file).frames == 1; },
                                       std::chrono::seconds(5), std::chrono::milliseconds(20)))
        << "the first frame is not in the file a frame period after it was added";
    child.kill();
    EXPECT_TRUE(child.readLine(std::chrono::seconds(1)).empty()) << "the child added a second frame";
    const Decoded d = decodeVideo(file);
    ASSERT_EQ(d.frames, 1);
    EXPECT_FALSE(testsupport::isFinishedMp4(file));
    expectReadersAgree(file, 1 / kRate, 0.01);
}

// A full disk, made in a private mount namespace with a small tmpfs: the writer fails, says what the file keeps,
// and the file, cut back to its last whole fragment, decodes to exactly that, as every reader tells. When the file
// cannot be cut back either, finishing says so and what still plays, instead of what the file would have kept.
TEST_F(RecordingTest, AFullDiskLeavesAPlayableClipAndSaysWhatItKeeps)
{
    const fs::path disk = tmp.path / "disk";
    fs::create_directories(disk);
    const std::string probe =
        fmt::format("unshare -m sh -c {} >/dev/null 2>&1",
                    shellQuoted(fmt::format("mount -t tmpfs -o size=64k tmpfs {}", disk.string())));
    if (std::system(probe.c_str()) != 0)
        GTEST_SKIP() << "a private mount namespace with a tmpfs cannot be made here (needs unshare -m and mount)";

    for (const bool cuttable : {true, false}) {
        SCOPED_TRACE(cuttable ? "cut back" : "cannot be cut back");
        const fs::path clip = disk / "clip.mp4", kept = tmp.path / "kept.mp4", out = tmp.path / "out.txt";
        const std::string script =
            fmt::format("mount -t tmpfs -o size=192k tmpfs {} && exec {} fill {} {}{}", disk.string(),
                        VYNCORE_RECORD_CHILD, clip.string(), kept.string(), cuttable ? "" : " uncuttable");
        const std::string command = fmt::format("unshare -m sh -c {} > {} 2>&1", shellQuoted(script), shellQuoted(out));
        ASSERT_EQ(std::system(command.c_str()), 0) << std::ifstream(out).rdbuf();

        std::ifstream in(out);
        std::string addedLine, errorLine, finishLine, keptLine;
        std::getline(in, addedLine);
        std::getline(in, errorLine);
        std::getline(in, finishLine);
        std::getline(in, keptLine);
        const int added = std::stoi(addedLine.substr(addedLine.find(' ') + 1));
        EXPECT_LT(added, 1000) << "the disk never filled up";
        const std::string error = errorLine.substr(errorLine.find(' ') + 1);
        const std::string finished = finishLine.substr(finishLine.find(' ') + 1);
        const std::string failed = "Writing '" + clip.string() + "' failed: No space left on device";
        EXPECT_NE(error.find(failed), std::string::npos) << error;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(error, m, std::regex(R"(keeps its first ([0-9]+\.[0-9]) s \(([0-9]+) frames\))")))
            << error;
        const double keptS = std::stod(m[1]);
        const int keptFrames = std::stoi(m[2]);
        EXPECT_GT(keptFrames, 0);
        EXPECT_LT(keptFrames, added);
        EXPECT_EQ(keptLine, fmt::format("kept {}", keptFrames)) << "the writer counts what the file holds";
        if (!cuttable) {
            EXPECT_EQ(finished, fmt::format("{}; cutting it back to its last whole fragment failed too (Input/output "
                                            "error): its first {:.1f} s ({} frames) play, what follows them is damaged",
                                            failed, keptS, keptFrames));
            continue;
        }
        EXPECT_EQ(finished, error) << "finishing tells the same";
        const Decoded d = decodeVideo(kept);
        ASSERT_TRUE(d.opened);
        EXPECT_EQ(d.frames, keptFrames);
        EXPECT_NEAR(d.durationSeconds, keptS, 0.05 + 1e-6);
        EXPECT_NEAR(d.durationSeconds, keptFrames / 30.0, 1e-3);
        expectReadersAgree(kept, keptFrames / 30.0, 1 / 30.0);
    }
}

// A file the writer cannot open a second time (no descriptor left) could neither reach the disk fragment by
// fragment nor keep its length: the file is refused, with the reason, and nothing is left behind.
TEST_F(RecordingTest, AFileTheWriterCannotOpenASecondTimeIsRefusedWithTheReason)
{
    const fs::path file = tmp.path / "reopen.mp4";
    Child child({"reopen", file.string()});
    ASSERT_TRUE(child.started());
    const std::string line = child.readLine(std::chrono::seconds(30));
    EXPECT_EQ(line, "error: Cannot open '" + file.string() +
                        "' a second time to keep its fragments on the disk: Too many open files");
    child.kill();
    EXPECT_FALSE(fs::exists(file));
}
