// cv::rotate of the rotation benchmark's frames into a preallocated image: the reference the quarter turns are
// measured against. Built only when CMake finds OpenCV.
#include "RotateBench.h"

#include <opencv2/core.hpp>

namespace rotate_bench {
namespace {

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

} // namespace

void register_opencv(Format f, Size s)
{
    const std::string tail = std::string(f.name) + "/" + size_name(s);
    benchmark::RegisterBenchmark(("OpenCV_rotate90/" + tail).c_str(), run_cv_rotate, f, s, cv::ROTATE_90_CLOCKWISE)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("OpenCV_rotate270/" + tail).c_str(), run_cv_rotate, f, s,
                                 cv::ROTATE_90_COUNTERCLOCKWISE)
        ->UseRealTime();
}

} // namespace rotate_bench
