// The device controller's cost per frame on the camera library's sink thread, next to a memcpy and the
// library's conversion of the same 1920x1080 frame; and a 10 s recording of a 1080p30 virtual camera.
//
//   build/bench/device_bench
//   taskset -c 0,1 build/bench/device_bench --benchmark_filter=Recording
#include "ImageUtil/profile_scope.h"
#include "device/VideoDeviceController.h"
#include "vyn/DeviceEnum.h"
#include "vyn/Library.h"
#include "vyn/PropertyMap.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <vyncore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;

void initOnce()
{
    static bool ok = [] {
        spdlog::set_level(spdlog::level::warn);
        vyn::initLibrary(vyn::InitLibraryConfig{});
        return vyn_test_configure_virtual_devices(
            R"({"devices":[{"model":"Bench","serial":"B1","sensor_width":1920,"sensor_height":1080}]})");
    }();
    if (!ok)
        throw std::runtime_error("no virtual camera");
}

std::shared_ptr<app::VideoDeviceController> openCamera()
{
    initOnce();
    auto c = std::make_shared<app::VideoDeviceController>();
    if (!c->openDevice(std::wstring(L"Bench")))
        throw std::runtime_error("cannot open the virtual camera");
    return c;
}

// The sink thread's timing table: the handler's totals up to the frame before the one in flight.
struct HandlerTimes {
    std::mutex m;
    std::condition_variable cv;
    int64_t elapsed = 0;
    int32_t count = 0;
    void record()
    {
        for (const helper::profile_entry& e : helper::thread_profiler().entries) {
            if (e.name && std::strcmp(e.name, "VideoDeviceController::imageready_handler") == 0) {
                std::lock_guard lock(m);
                elapsed = e.elapsed;
                count = e.count;
                cv.notify_all();
                return;
            }
        }
    }
    std::pair<int64_t, int32_t> next(int32_t after)
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return count > after; });
        return {elapsed, count};
    }
};

// Per-frame time of the controller's frame handler for the camera's format: no filter, and for a format that
// is not one of the direct ones a recording open (without frames added), which has the handler convert it.
void handlerBench(benchmark::State& state, const char* format, bool recording)
{
    auto c = openCamera();
    c->setPixelformat(format);
    c->grabber()->devicePropertyMap().findFloat("AcquisitionFrameRate").setValue(100.0);
    HandlerTimes times;
    c->imageReadyCallback = [&](app::VideoDeviceController&, const kelpix::image_descriptor&) { times.record(); };
    const auto file = std::filesystem::temp_directory_path() / "device_bench_unused.mp4";
    if (recording)
        c->aviStart(file.wstring(), "H264", false, 0);
    c->start();
    auto [elapsed, count] = times.next(1);
    std::vector<double> perFrame;
    for (auto _ : state) {
        auto [e, n] = times.next(count);
        perFrame.push_back(double(e - elapsed) / double(std::max(1, n - count)));
        state.SetIterationTime(perFrame.back() * 1e-6);
        elapsed = e, count = n;
    }
    // The machine may be shared: the median frame tells the handler's own cost better than the mean.
    std::sort(perFrame.begin(), perFrame.end());
    state.counters["median_us"] = perFrame[perFrame.size() / 2];
    state.counters["min_us"] = perFrame.front();
    c->stop();
    if (recording)
        c->aviStop();
    std::filesystem::remove(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

void memcpyBench(benchmark::State& state, int bytesPerPixel)
{
    std::vector<uint8_t> from(size_t(W) * H * bytesPerPixel, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

// The library's conversion alone, into a pool buffer as the handler does it.
void conversionBench(benchmark::State& state)
{
    initOnce();
    std::vector<uint8_t> bayer(size_t(W) * H);
    for (size_t i = 0; i < bayer.size(); ++i)
        bayer[i] = uint8_t(i * 7);
    auto source = vyn::ImageBuffer::wrapMemory(bayer.data(), bayer.size(), W, {0x01080009u, W, H});
    auto pool = vyn::BufferPool::create(vyn::BufferPoolConfig{3, 0});
    for (auto _ : state) {
        auto target = pool->getBuffer({vyn::PixelFormat::BGRa8, W, H});
        vyn::ImageBuffer::copy(*source, *target);
        benchmark::DoNotOptimize(target->ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

// A 1080p30 camera recorded for 10 s, frames added on the sink thread as the recording plug-in does.
void recordingBench(benchmark::State& state)
{
    auto c = openCamera();
    c->grabber()->devicePropertyMap().findFloat("AcquisitionFrameRate").setValue(30.0);
    const bool record = state.range(0) != 0;
    std::atomic<int> processed{0};
    std::atomic<int64_t> addUs{0};
    c->imageReadyCallback = [&](app::VideoDeviceController& self, const kelpix::image_descriptor& d) {
        ++processed;
        const auto t0 = std::chrono::steady_clock::now();
        if (self.aviIsRunning())
            self.aviAddFrame(d);
        addUs += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    };
    const auto file = std::filesystem::temp_directory_path() / "device_bench_recording.mp4";
    for (auto _ : state) {
        processed = 0;
        if (record)
            c->aviStart(file.wstring(), "H264", false, 0);
        c->start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const vyn::StreamStatistics stats = c->grabber()->streamStatistics();
        c->stop();
        c->aviStop();
        state.counters["delivered"] = double(stats.counters[vyn::SinkDelivered]);
        state.counters["processed"] = processed.load();
        state.counters["recorded"] = c->aviFramesAdded();
        state.counters["dropped"] = double(stats.dropped());
        state.counters["add_ms"] = double(addUs.load()) / std::max(1, processed.load()) / 1000.0;
        if (record)
            state.counters["MB"] = double(std::filesystem::file_size(file)) / 1e6;
    }
    std::filesystem::remove(file);
}

} // namespace

BENCHMARK_CAPTURE(memcpyBench, Memcpy_Mono8_1080p, 1)->UseRealTime();
BENCHMARK_CAPTURE(memcpyBench, Memcpy_BGRa8_1080p, 4)->UseRealTime();
BENCHMARK_CAPTURE(handlerBench, Handler_Mono8_1080p, "Mono8", false)->UseManualTime()->Iterations(200);
BENCHMARK_CAPTURE(handlerBench, Handler_BGRa8_1080p, "BGRa8", false)->UseManualTime()->Iterations(200);
BENCHMARK_CAPTURE(handlerBench, Handler_BayerRG8_1080p_direct, "BayerRG8", false)->UseManualTime()->Iterations(200);
BENCHMARK_CAPTURE(handlerBench, Handler_BayerRG8_1080p_converted, "BayerRG8", true)->UseManualTime()->Iterations(200);
BENCHMARK(conversionBench)->Name("Conversion_BayerRG8_to_BGRa8_1080p")->UseRealTime();
// Arg 0 streams without recording, to tell the camera's own pace from the recording's.
BENCHMARK(recordingBench)
    ->Name("Recording_1080p30_10s")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
