// Frame-path conversions at 1920x1080 against a plain memcpy of the destination size.
// Run: build/bench/vyncore_bench
#include "vynmedia/Convert.h"
#include "vynmedia/PixelFormat.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace vynmedia;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::vector<uint8_t> noise(size_t n)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

void convertBench(benchmark::State& state, uint32_t from, uint32_t to)
{
    const size_t sp = minimumPitch(from, kWidth), dp = minimumPitch(to, kWidth);
    const auto src = noise(sp * kHeight);
    std::vector<uint8_t> dst(dp * kHeight);
    const ImageView s{from, kWidth, kHeight, sp, src.data()};
    const MutableImageView d{to, kWidth, kHeight, dp, dst.data()};
    std::string error;
    for (auto _ : state) {
        if (!convertImage(s, d, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dst.size()));
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void memcpyBench(benchmark::State& state)
{
    const size_t bytes = minimumPitch(0x02200017, kWidth) * kHeight;
    const auto src = noise(bytes);
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                 benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(memcpyBench)->Name("Memcpy_BGRa8_1080p")->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BayerRG8_to_BGRa8, 0x01080009u, 0x02200017u)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, Mono12p_to_Mono8, 0x010C0047u, 0x01080001u)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BGR8_to_BGRa8, 0x02180015u, 0x02200017u)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, Mono8_to_BGRa8, 0x01080001u, 0x02200017u)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, YUV422_8_to_BGRa8, 0x02100032u, 0x02200017u)->UseRealTime();
BENCHMARK_CAPTURE(convertBench, BayerRG12p_to_BGRa16, 0x010C0059u, 0x02400051u)->UseRealTime();

BENCHMARK_MAIN();
