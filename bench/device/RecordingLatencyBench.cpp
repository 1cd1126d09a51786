// A recording's frames from their capture to the disk: frames handed to the recording (app::Recording, its queue
// and the camera library's MP4 writer) at a camera's pace from memory, as BGRa8 as the sink thread hands them,
// each frame's time from its capture to the sync of the fragment that holds it (the writer's sync of the index
// that claims it), the first frame's (first_to_disk_ms), the frames dropped, and those offered before the recording
// was ready for them (before_start: its encoder warms up at the start for the frames' size, told as the recording
// plug-in tells it), which are no part of the recording; the frames that reached the disk past their bound
// (past_bound) and the worst time of those captured in the recording's first second (first_second_max_ms), where the
// encoder has yet to learn the machine's pace.
//
//   build/bench/device_bench --benchmark_filter=CaptureToDisk      1080p at 0.2, 1, 12, 30 and 60 frames/s
//   taskset -c 0-3 build/bench/device_bench --benchmark_filter=RealTime    20 MP at 6/s, 12 MP at 10/s, 4 cores
//   build/bench/device_bench --benchmark_filter=Starved    2048 x 2048 at 30/s beside 3 busy threads a processor
#include "device/FrameRateMeter.h"
#include "device/Recording.h"
#include "support/BusyThreads.h"
#include "support/VideoProbe.h"
#include "vyn/ImageBuffer.h"
#include "vyn/Library.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int32_t kBgra8 = 2; // the recording's format of the frames the sink thread hands it

// The clip's syncs of its index, interposed below: when each returned, how long the file was then, and how long
// the sync took (the disk's share of a frame's way).
struct Sync {
    int64_t doneNs = 0, fileBytes = 0;
    double tookMs = 0;
};
std::mutex g_syncMutex;
std::string g_clip;
std::vector<Sync> g_syncs;

} // namespace

extern "C" int fdatasync(int fd)
{
    const int64_t before = vyn::steadyTimeNs();
    const int rc = static_cast<int>(syscall(SYS_fdatasync, fd));
    const int64_t now = vyn::steadyTimeNs();
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    struct stat file {};
    if (rc == 0 && ::readlink(link.c_str(), target, sizeof target - 1) > 0 && ::fstat(fd, &file) == 0) {
        std::lock_guard lock(g_syncMutex);
        if (g_clip == target)
            g_syncs.push_back({now, file.st_size, double(now - before) / 1e6});
    }
    return rc;
}

namespace {

// Three BGRa8 pictures of a gradient that moves from one to the next, with a little noise, as a camera's are.
std::vector<std::vector<uint8_t>> pictures(int width, int height)
{
    std::vector<std::vector<uint8_t>> all(3, std::vector<uint8_t>(size_t(width) * height * 4));
    std::mt19937 rng(5);
    for (size_t i = 0; i < all.size(); ++i)
        for (int y = 0; y < height; ++y) {
            uint8_t* row = all[i].data() + size_t(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                row[4 * x] = static_cast<uint8_t>(x / 4 + 16 * i);
                row[4 * x + 1] = static_cast<uint8_t>(y / 4 + (rng() & 7));
                row[4 * x + 2] = static_cast<uint8_t>((x + y) / 8);
                row[4 * x + 3] = 255;
            }
        }
    return all;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Records frames of that size at that rate for that long; busyPerProcessor busy threads per processor beside.
void captureToDisk(benchmark::State& state, int width, int height, double rate, double seconds,
                   unsigned busyPerProcessor)
{
    static const bool initialized = vyn::initLibrary(vyn::InitLibraryConfig{});
    if (!initialized) {
        state.SkipWithError("the camera library does not start");
        return;
    }
    auto frames = pictures(width, height);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "device_bench_latency.mp4";
    const int count = std::max(2, static_cast<int>(std::lround(rate * seconds)));
    for (auto _ : state) {
        std::filesystem::remove(file);
        {
            std::lock_guard lock(g_syncMutex);
            g_clip = std::filesystem::absolute(file).string();
            g_syncs.clear();
        }
        const std::atomic<double> nominal{rate};
        app::FrameRateMeter meter(nominal);
        app::Recording recording(nominal, meter, {});
        // Told the frames' format and size, as the recording plug-in tells it from the camera's last frame.
        const kelpix::image_descriptor expected{kBgra8, uint32_t(width), uint32_t(height), uint32_t(width) * 4, false,
                                                nullptr, false};
        if (!recording.start(file.wstring(), "H264", false, 0, expected)) {
            state.SkipWithError("the recording does not start");
            return;
        }
        std::vector<int64_t> captured;
        int64_t firstTakenNs = 0; // the clip's time 0: frames offered before the recording was ready are no part of it
        {
            const testsupport::BusyThreads load(busyPerProcessor);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::nanoseconds(std::llround(i * 1e9 / rate)));
                kelpix::image_descriptor d{kBgra8,  uint32_t(width), uint32_t(height), uint32_t(width) * 4, false,
                                           frames[size_t(i) % frames.size()].data(), false};
                d.capture_ns = vyn::steadyTimeNs();
                captured.push_back(d.capture_ns);
                if (recording.addFrame(d) && firstTakenNs == 0)
                    firstTakenNs = d.capture_ns;
            }
            recording.stop();
        }
        // The frames in the file, by their times (the first one taken is always recorded, at time 0: the others'
        // times after it are their captures'), and when the sync that claimed each returned.
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const testsupport::Mp4Layout layout = testsupport::mp4Layout(bytes, bytes.size());
        std::vector<double> latencyMs, firstSecondMs;
        const int64_t originNs = firstTakenNs != 0 ? firstTakenNs : captured.front();
        std::lock_guard lock(g_syncMutex);
        for (const testsupport::Mp4Fragment& f : layout.fragments) {
            const auto synced = std::find_if(g_syncs.begin(), g_syncs.end(),
                                             [&](const Sync& s) { return s.fileBytes >= static_cast<int64_t>(f.end); });
            double at = f.startS;
            for (double d : f.durationsS) {
                // The frame captured at that time after the first.
                const auto frame = std::lower_bound(captured.begin(), captured.end(),
                                                    originNs + std::llround(at * 1e9) - 500'000);
                if (frame != captured.end() && synced != g_syncs.end()) {
                    latencyMs.push_back(double(synced->doneNs - *frame) / 1e6);
                    if (*frame - originNs < 1'000'000'000)
                        firstSecondMs.push_back(latencyMs.back());
                }
                at += d;
            }
        }
        state.counters["offered"] = count;
        state.counters["recorded"] = recording.framesAdded();
        state.counters["dropped"] = static_cast<double>(recording.framesDropped());
        // Offered before the recording was ready for them, which makes them no part of it.
        state.counters["before_start"] = static_cast<double>(count - recording.framesAdded() - recording.framesDropped());
        state.counters["first_to_disk_ms"] = latencyMs.empty() ? -1 : latencyMs.front();
        state.counters["to_disk_ms_p50"] = percentile(latencyMs, 0.5);
        state.counters["to_disk_ms_p99"] = percentile(latencyMs, 0.99);
        state.counters["to_disk_ms_max"] = percentile(latencyMs, 1.0);
        const double boundMs = std::max(500.0, 1000 / rate);
        state.counters["bound_ms"] = boundMs;
        state.counters["past_bound"] = static_cast<double>(
            std::count_if(latencyMs.begin(), latencyMs.end(), [&](double ms) { return ms > boundMs; }));
        state.counters["first_second_max_ms"] = percentile(firstSecondMs, 1.0);
        std::vector<double> syncMs;
        for (const Sync& sync : g_syncs)
            syncMs.push_back(sync.tookMs);
        state.counters["index_sync_ms_max"] = percentile(syncMs, 1.0);
        state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    }
    std::filesystem::remove(file);
}

} // namespace

BENCHMARK_CAPTURE(captureToDisk, CaptureToDisk_1080p_0_2fps, 1920, 1080, 0.2, 20.0, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureToDisk, CaptureToDisk_1080p_1fps, 1920, 1080, 1.0, 10.0, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureToDisk, CaptureToDisk_1080p_12fps, 1920, 1080, 12.0, 10.0, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureToDisk, CaptureToDisk_1080p_30fps, 1920, 1080, 30.0, 10.0, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureToDisk, CaptureToDisk_1080p_60fps, 1920, 1080, 60.0, 10.0, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureToDisk, RealTime_20MP_6fps, 5472, 3648, 6.0, 10.0, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureToDisk, RealTime_12MP_10fps, 4096, 3000, 10.0, 10.0, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureToDisk, Starved_2048x2048_30fps, 2048, 2048, 30.0, 10.0, 3)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
