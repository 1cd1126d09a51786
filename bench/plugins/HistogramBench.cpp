/*
 * Times the histogram of a 1920 x 1080 frame in several pixel formats, with a plain memcpy of the
 * same bytes beside it as a yardstick for the memory traffic alone.
 */
#include "plugins/histogram/HistogramCompute.h"

#include "orvix/PixelFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

struct Frame {
    explicit Frame(int format)
    {
        d.format = format;
        d.width = kWidth;
        d.height = kHeight;
        // Rounds a row up to whole bytes: at 12 bits per pixel, (1920 * 12 + 7) / 8 gives 2880.
        d.stride = (kWidth * app::histogramBitsPerPixel(format) + 7) / 8;
        bytes.resize(size_t(d.stride) * kHeight);
        // The fixed seed gives both benchmarks the same bytes on every run.
        std::mt19937 random(7);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        // Taken after the resize, which allocates the storage, and valid only while bytes keeps
        // it.
        d.data = bytes.data();
    }
    std::vector<uint8_t> bytes;
    kelpix::image_descriptor d;
};

void histogram(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(app::computeHistogram(frame.d));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.bytes.size()));
}

void frameCopy(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)));
    std::vector<uint8_t> target(frame.bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), frame.bytes.data(), frame.bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.bytes.size()));
}

// Must stay above the BENCHMARK lines, which read it during static initialization, in file order.
const std::vector<int64_t> kFormats{
    orvix::RGB24,  orvix::RGB32,         orvix::RGB64,   orvix::MONO8,   orvix::RGGB8,    orvix::MONO16, orvix::RGGB16,
    orvix::YUV422, orvix::MONO12_PACKED, orvix::MONO10P, orvix::RGGB12P, orvix::YCBCR411, orvix::RGGB10P};

} // namespace

BENCHMARK(histogram)->ArgsProduct({kFormats})->Unit(benchmark::kMicrosecond);
BENCHMARK(frameCopy)->ArgsProduct({kFormats})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
