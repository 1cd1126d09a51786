// Frame-path conversions at 1920x1080 and at 12 megapixels against a plain memcpy of the destination size; with
// OpenCV installed, cv::cvtColor of the same Bayer frames (8 and 16 bits) runs in the same program for comparison
// (OpenCV's BayerBG names the mosaic whose top-left 2 x 2 cell is R G / G B, GenICam's BayerRG). Every case writes
// its output once before it is timed, so that no case times the first touch of fresh pages.
// The floor cases move the same bytes as a conversion (the source read once, the destination written once) over
// the same threads with no arithmetic: with every thread at work, what the memory lets a conversion of that size
// reach. On one thread they are no floor (their plain loops do not overlap reads and writes as the kernels do).
// The _streamed and _cached cases store the destination past the caches or not whatever its size; the plain
// cases choose by size, as the program does.
// On one thread a large frame costs at least the larger of its arithmetic and its memory traffic, and as much as
// their sum where they do not overlap: the _in_strips cases time a frame's arithmetic alone (the frame converted
// as strips whose source and output stay in the second-level cache), the Write cases its output's traffic alone.
// Run: build/bench/vyncore_bench (all threads), taskset -c 2 build/bench/vyncore_bench (one thread)
#include "vynmedia/Convert.h"
#include "vynmedia/PixelFormat.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <random>
#include <rowbands/RowBands.h>
#include <span>
#include <string>
#include <vector>
#include <vyncore.h>

#ifdef VANTREL_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using namespace vynmedia;

namespace {

struct Size {
    int w, h;
};
constexpr Size k1080p{1920, 1080}, k12MP{4000, 3000};

std::vector<uint8_t> noise(size_t n)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

void setRates(benchmark::State& state, Size s, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * s.w * s.h / 1e6, benchmark::Counter::kIsRate);
}

void convertBench(benchmark::State& state, uint32_t from, uint32_t to, Size size)
{
    const size_t sp = minimumPitch(from, size.w), dp = minimumPitch(to, size.w);
    const auto src = noise(sp * size.h);
    // Aligned as the library's own image buffers are.
    const std::unique_ptr<uint8_t, decltype(&std::free)> memory(
        static_cast<uint8_t*>(std::aligned_alloc(64, (dp * size.h + 63) / 64 * 64)), &std::free);
    const std::span<uint8_t> dst(memory.get(), dp * size.h);
    std::memset(dst.data(), 0, dst.size()); // touched before the timing, as in the OpenCV cases
    const ImageView s{from, size.w, size.h, sp, src.data()};
    const MutableImageView d{to, size.w, size.h, dp, dst.data()};
    std::string error;
    convertImage(s, d, error);
    for (auto _ : state) {
        if (!convertImage(s, d, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setRates(state, size, dst.size());
}

// The same with the destination stored past the caches or not, whatever the frame's size.
void storesBench(benchmark::State& state, uint32_t from, uint32_t to, Size size, bool streaming)
{
    const size_t previous = detail::setStreamingStoresAbove(streaming ? 0 : SIZE_MAX);
    convertBench(state, from, to, size);
    detail::setStreamingStoresAbove(previous);
}

void memcpyBench(benchmark::State& state, Size size)
{
    const size_t bytes = minimumPitch(VYN_PIXELFORMAT_BGRA8, size.w) * size.h;
    const auto src = noise(bytes);
    std::vector<uint8_t> dst(bytes);
    std::memcpy(dst.data(), src.data(), bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setRates(state, size, bytes);
}

// The floor under any conversion of a frame of `from` into `to`: every source byte read once and every destination
// byte written once, over the same bands of rows and threads as the conversions, with no arithmetic in between.
// `streaming` writes past the caches (no read of the destination before it is written). Without `reads` only the
// destination is written: on one thread, the memory traffic of a conversion with no arithmetic.
void floorBench(benchmark::State& state, uint32_t from, uint32_t to, Size size, bool streaming, bool reads = true)
{
    const size_t sp = minimumPitch(from, size.w), dp = minimumPitch(to, size.w);
    const auto src = noise(sp * size.h);
    const std::unique_ptr<uint8_t, decltype(&std::free)> memory(
        static_cast<uint8_t*>(std::aligned_alloc(64, (dp * size.h + 63) / 64 * 64)), &std::free);
    uint8_t* const dst = memory.get();
    std::memset(dst, 0, dp * size.h);
    const unsigned bands = std::min(static_cast<unsigned>(size.h / 16) + 1, rowbands::threads() * 4);
    const auto body = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            const auto* in = reinterpret_cast<const __m128i*>(src.data() + y * sp);
            __m128i sum = _mm_setzero_si128();
            for (size_t i = 0; reads && i < sp / 16; ++i)
                sum = _mm_xor_si128(sum, _mm_loadu_si128(in + i));
            auto* out = reinterpret_cast<__m128i*>(dst + y * dp);
            for (size_t i = 0; i < dp / 16; ++i)
                streaming ? _mm_stream_si128(out + i, sum) : _mm_store_si128(out + i, sum);
        }
        _mm_sfence();
    };
    for (auto _ : state) {
        rowbands::run(static_cast<uint32_t>(size.h), bands, body);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    setRates(state, size, dp * size.h);
}

// A frame's worth of conversions of one strip of `rows` rows of the frame's width, small enough that its source
// and output stay in the second-level cache: what the conversion of the whole frame costs with no memory traffic.
// One thread whatever the affinity (a strip is too small for bands).
void stripsBench(benchmark::State& state, uint32_t from, uint32_t to, Size frame, int rows)
{
    const Size strip{frame.w, rows};
    const size_t sp = minimumPitch(from, strip.w), dp = minimumPitch(to, strip.w);
    const auto src = noise(sp * strip.h);
    const std::unique_ptr<uint8_t, decltype(&std::free)> memory(
        static_cast<uint8_t*>(std::aligned_alloc(64, (dp * strip.h + 63) / 64 * 64)), &std::free);
    const ImageView s{from, strip.w, strip.h, sp, src.data()};
    const MutableImageView d{to, strip.w, strip.h, dp, memory.get()};
    std::string error;
    convertImage(s, d, error);
    for (auto _ : state) {
        for (int y = 0; y < frame.h; y += rows) {
            if (!convertImage(s, d, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::ClobberMemory();
        }
    }
    setRates(state, frame, dp * frame.h);
}

#ifdef VANTREL_BENCH_OPENCV
// depth CV_8U or CV_16U; the 16-bit mosaic has random 16-bit samples, as BayerRG16 would.
void openCvBayerBench(benchmark::State& state, Size size, int depth)
{
    const int bytes = depth == CV_8U ? 1 : 2;
    auto src = noise(static_cast<size_t>(size.w) * size.h * bytes);
    const cv::Mat in(size.h, size.w, CV_MAKETYPE(depth, 1), src.data());
    cv::Mat out(size.h, size.w, CV_MAKETYPE(depth, 4));
    cv::cvtColor(in, out, cv::COLOR_BayerBG2BGRA);
    for (auto _ : state) {
        cv::cvtColor(in, out, cv::COLOR_BayerBG2BGRA);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    setRates(state, size, out.total() * out.elemSize());
}
BENCHMARK_CAPTURE(openCvBayerBench, OpenCV_BayerRG8_to_BGRa8_1080p, k1080p, CV_8U)->UseRealTime();
BENCHMARK_CAPTURE(openCvBayerBench, OpenCV_BayerRG8_to_BGRa8_12MP, k12MP, CV_8U)->UseRealTime();
BENCHMARK_CAPTURE(openCvBayerBench, OpenCV_BayerRG16_to_BGRa16_1080p, k1080p, CV_16U)->UseRealTime();
BENCHMARK_CAPTURE(openCvBayerBench, OpenCV_BayerRG16_to_BGRa16_12MP, k12MP, CV_16U)->UseRealTime();
#endif

} // namespace

BENCHMARK_CAPTURE(memcpyBench, Memcpy_BGRa8_1080p, k1080p)->UseRealTime();
BENCHMARK_CAPTURE(memcpyBench, Memcpy_BGRa8_12MP, k12MP)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BayerRG8_to_BGRa8_1080p, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8, k1080p)
    ->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BayerRG8_to_BGRa8_12MP, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8, k12MP)
    ->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BayerRG16_to_BGRa16_1080p, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16, k1080p)
    ->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BayerRG16_to_BGRa16_12MP, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16, k12MP)
    ->UseRealTime();
BENCHMARK_CAPTURE(storesBench, BayerRG8_to_BGRa8_1080p_streamed, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8,
                  k1080p, true)
    ->UseRealTime();
BENCHMARK_CAPTURE(storesBench, BayerRG8_to_BGRa8_12MP_cached, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8, k12MP,
                  false)
    ->UseRealTime();
BENCHMARK_CAPTURE(storesBench, BayerRG16_to_BGRa16_1080p_streamed, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16,
                  k1080p, true)
    ->UseRealTime();
BENCHMARK_CAPTURE(storesBench, BayerRG16_to_BGRa16_12MP_cached, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16,
                  k12MP, false)
    ->UseRealTime();
BENCHMARK_CAPTURE(floorBench, Floor_RG8_to_BGRa8_12MP, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8, k12MP, false)
    ->UseRealTime();
BENCHMARK_CAPTURE(floorBench, Floor_RG16_to_BGRa16_12MP, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16, k12MP,
                  false)
    ->UseRealTime();
BENCHMARK_CAPTURE(floorBench, Floor_RG8_to_BGRa8_12MP_streaming, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8,
                  k12MP, true)
    ->UseRealTime();
BENCHMARK_CAPTURE(floorBench, Floor_RG16_to_BGRa16_12MP_streaming, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16,
                  k12MP, true)
    ->UseRealTime();
// Source and output of a strip in the second-level cache (1 MiB per core here): 40 rows of 4000 pixels of 8 bits
// (800 KB), 20 of 16 bits.
BENCHMARK_CAPTURE(stripsBench, BayerRG8_to_BGRa8_12MP_in_strips, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8,
                  k12MP, 40)
    ->UseRealTime();
BENCHMARK_CAPTURE(stripsBench, BayerRG16_to_BGRa16_12MP_in_strips, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16,
                  k12MP, 20)
    ->UseRealTime();
BENCHMARK_CAPTURE(floorBench, Write_BGRa8_12MP_streaming, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8, k12MP, true,
                  false)
    ->UseRealTime();
BENCHMARK_CAPTURE(floorBench, Write_BGRa8_12MP_cached, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BGRA8, k12MP, false,
                  false)
    ->UseRealTime();
BENCHMARK_CAPTURE(floorBench, Write_BGRa16_12MP_streaming, VYN_PIXELFORMAT_BAYER_RG16, VYN_PIXELFORMAT_BGRA16, k12MP,
                  true, false)
    ->UseRealTime();
BENCHMARK_CAPTURE(convertBench, Mono12p_to_Mono8, VYN_PIXELFORMAT_MONO12P, VYN_PIXELFORMAT_MONO8, k1080p)
    ->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BGR8_to_BGRa8, VYN_PIXELFORMAT_BGR8, VYN_PIXELFORMAT_BGRA8, k1080p)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, Mono8_to_BGRa8, VYN_PIXELFORMAT_MONO8, VYN_PIXELFORMAT_BGRA8, k1080p)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, YUV422_8_to_BGRa8, VYN_PIXELFORMAT_YUV422_8, VYN_PIXELFORMAT_BGRA8, k1080p)
    ->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BayerRG12p_to_BGRa16, VYN_PIXELFORMAT_BAYER_RG12P, VYN_PIXELFORMAT_BGRA16, k1080p)
    ->UseRealTime();

BENCHMARK_MAIN();
