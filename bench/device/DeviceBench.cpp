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
    auto source = vyn::ImageBuffer::wrapMemory(bayer.data(), bayer.size(), W, {VYN_PIXELFORMAT_BAYER_RG8, W, H});
    auto pool = vyn::BufferPool::create(vyn::BufferPoolConfig{3, 0});
    for (auto _ : state) {
        auto target = pool->getBuffer({vyn::PixelFormat::BGRa8, W, H});
        vyn::ImageBuffer::copy(*source, *target);
        benchmark::DoNotOptimize(target->ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

// The live view's share of the machine, stood in for: the sink thread copies the frame for it (as the live
// view controller does) and a thread of its own then samples every pixel with its neighbours into a picture of
// the same size (as the software OpenGL paint pass does). Frames that come while it paints replace each other.
class DisplayStandIn {
public:
    DisplayStandIn() : thread_([this] { run(); }) {}
    ~DisplayStandIn()
    {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void offer(const kelpix::image_descriptor& d)
    {
        {
            std::lock_guard lock(m_);
            latest_.assign(d.data, d.data + size_t(d.stride) * d.height);
            stride_ = d.stride;
            height_ = d.height;
            fresh_ = true;
        }
        cv_.notify_all();
    }
    std::atomic<int> shown{0};

private:
    void run()
    {
        std::vector<uint8_t> frame, picture;
        for (;;) {
            size_t stride = 0, height = 0;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return stop_ || fresh_; });
                if (stop_)
                    return;
                frame.swap(latest_);
                stride = stride_;
                height = height_;
                fresh_ = false;
            }
            picture.resize(frame.size());
            for (size_t y = 0; y + 1 < height; ++y) {
                const uint8_t* a = frame.data() + y * stride;
                const uint8_t* b = a + stride;
                uint8_t* out = picture.data() + y * stride;
                for (size_t x = 0; x + 4 < stride; ++x)
                    out[x] = uint8_t((a[x] + a[x + 4] + b[x] + b[x + 4] + 2) >> 2);
            }
            benchmark::DoNotOptimize(picture.data());
            ++shown;
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<uint8_t> latest_;
    size_t stride_ = 0, height_ = 0;
    bool fresh_ = false, stop_ = false;
    std::thread thread_;
};

// A 1080p30 camera recorded for 10 s, frames added on the sink thread as the recording plug-in does, beside a
// live view: mode 0 streams without recording (the camera's own pace), 1 records with the live view taking
// every frame, 2 records with the live view letting frames pass while the recording's queue is filling (as the
// program does). Load the cores the run is pinned to for the comparison that matters:
//   taskset -c 2,3 build/bench/device_bench --benchmark_filter=Recording & taskset -c 3 sh -c 'while :; do :; done'
void recordingBench(benchmark::State& state)
{
    auto c = openCamera();
    c->grabber()->devicePropertyMap().findFloat("AcquisitionFrameRate").setValue(30.0);
    const int mode = int(state.range(0));
    const bool record = mode != 0, givesWay = mode == 2;
    std::atomic<int> processed{0};
    std::atomic<int64_t> addUs{0};
    DisplayStandIn display;
    c->imageReadyCallback = [&](app::VideoDeviceController& self, const kelpix::image_descriptor& d) {
        ++processed;
        if (!(givesWay && self.aviBacklogged()))
            display.offer(d);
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
        state.counters["rec_dropped"] = double(c->aviFramesDropped());
        state.counters["lib_dropped"] = double(stats.dropped());
        state.counters["shown"] = display.shown.load();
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
    ->Arg(2)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
