// Quarter turns of camera frames (the rotation of the live view and of saved images) beside a memcpy of the same
// bytes, at 12 megapixels in every format the rotation supports; with OpenCV installed, cv::rotate of the same
// frames into a preallocated image runs in the same program for comparison.
// Run: build/bench/imageutil_bench; one core: taskset -c 2 build/bench/imageutil_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ImageUtil/rotate_flip.h"

#ifdef VANTREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

struct Size {
    uint32_t w, h;
};
// 12 megapixels as 4:3 sensors deliver it, and a power-of-two width whose rows share cache sets.
constexpr Size kSizes[] = {{4000, 3000}, {4096, 3000}};

struct Format {
    int format; // orvix::PixelFormat
    int bpp;
    const char* name;
};
constexpr Format kFormats[] = {{2, 4, "RGB32"}, {4, 1, "MONO8"}, {9, 2, "MONO16"}, {1, 3, "RGB24"}, {3, 8, "RGB64"}};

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

#ifdef VANTREL_BENCH_OPENCV
int cv_type(const Format& f)
{
    switch (f.bpp) {
    case 1:
        return CV_8UC1;
    case 2:
        return CV_16UC1;
    case 3:
        return CV_8UC3;
    case 4:
        return CV_8UC4;
    default:
        return CV_16UC4;
    }
}

void run_cv_rotate(benchmark::State& state, Format f, Size s, int code)
{
    auto bytes = noise(std::size_t(s.w) * s.h * f.bpp);
    const cv::Mat src(int(s.h), int(s.w), cv_type(f), bytes.data());
    cv::Mat dst;
    cv::rotate(src, dst, code); // allocates the image that later turns reuse
    for (auto _ : state) {
        cv::rotate(src, dst, code);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    set_rate(state, s);
}

#endif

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
#ifdef VANTREL_BENCH_OPENCV
            benchmark::RegisterBenchmark(("OpenCV_rotate90/" + tail).c_str(), run_cv_rotate, f, s,
                                         cv::ROTATE_90_CLOCKWISE)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("OpenCV_rotate270/" + tail).c_str(), run_cv_rotate, f, s,
                                         cv::ROTATE_90_COUNTERCLOCKWISE)
                ->UseRealTime();
#endif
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
