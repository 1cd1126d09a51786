// Quarter turns of camera frames (the rotation of the live view and of saved images) beside a memcpy of the same
// bytes, at 12 megapixels in every format the rotation supports; with OpenCV installed, cv::rotate of the same
// frames into a preallocated image runs in the same program (OpenCvRotateBench.cpp).
// Run: build/bench/imageutil_bench; one core: taskset -c 2 build/bench/imageutil_bench
#include "RotateBench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ImageUtil/rotate_flip.h"

namespace rotate_bench {

std::vector<uint8_t> noise(std::size_t n)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

void set_rate(benchmark::State& state, Size s)
{
    state.counters["MP/s"] = benchmark::Counter(double(s.w) * s.h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

std::string size_name(Size s)
{
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

} // namespace rotate_bench

namespace {
using namespace rotate_bench;

void run_rotate(benchmark::State& state, Format f, Size s, int angle)
{
    const auto bytes = noise(std::size_t(s.w) * s.h * f.bpp);
    const kelpix::image_descriptor src{f.format, s.w, s.h, s.w * f.bpp, false, const_cast<uint8_t*>(bytes.data()),
                                       false};
    std::shared_ptr<orvix::IImageBuffer> target;
    ImageUtil::rotate_flip_image(src, angle, false, false, target); // allocates the target that later turns reuse
    for (auto _ : state) {
        ImageUtil::rotate_flip_image(src, angle, false, false, target);
        benchmark::DoNotOptimize(target->data());
        benchmark::ClobberMemory();
    }
    set_rate(state, s);
}

void run_memcpy(benchmark::State& state, Format f, Size s)
{
    const auto from = noise(std::size_t(s.w) * s.h * f.bpp);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, s);
}

void register_all()
{
    for (Size s : kSizes)
        for (Format f : kFormats) {
            const std::string tail = std::string(f.name) + "/" + size_name(s);
            benchmark::RegisterBenchmark(("memcpy/" + tail).c_str(), run_memcpy, f, s)->UseRealTime();
            for (int angle : {90, 270, 180})
                benchmark::RegisterBenchmark(("Rotate" + std::to_string(angle) + "/" + tail).c_str(), run_rotate, f, s,
                                             angle)
                    ->UseRealTime();
            register_opencv(f, s);
        }
}

} // namespace

int main(int argc, char** argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
