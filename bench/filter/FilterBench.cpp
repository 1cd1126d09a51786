// Throughput of every converter kernel and every filter kernel at two camera frame sizes, in megapixels per
// second, beside a plain memcpy of the same output size and, with OpenCV installed, beside OpenCV's demosaic of
// the same frames (cv::cvtColor, all threads; its BayerBG is the mosaic starting R G / G B, our RGGB8).
// Run with --benchmark_min_time=0.1 on a shared machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImageUtil/PixelFormatTables.h"
#include "filter/BrightnessContastFilter.h"
#include "filter/Converter.h"
#include "filter/InvertFilter.h"
#include "filter/PerspectiveFilter.h"
#include "filter/SobelFilter.h"
#include "orvix/PixelFormat.h"

#ifdef VANTREL_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct Size {
    uint32_t w, h;
};
const Size kSizes[] = {{1920, 1080}, {4096, 3000}};

// One input and one output frame for a run. src and dst hold raw pointers into the two vectors, so
// the vectors must keep their size after construction, and a copied Buffers would still point at
// the storage of its source.
struct Buffers {
    std::vector<uint8_t> in, out;
    kelpix::image_descriptor src, dst;
    Buffers(Size s, int in_format, int out_format)
    {
        const uint32_t in_stride = s.w * ImageUtil::bytes_per_pixel(in_format);
        const uint32_t out_stride = s.w * ImageUtil::bytes_per_pixel(out_format);
        in.resize(std::size_t(in_stride) * s.h);
        out.resize(std::size_t(out_stride) * s.h);
        // A fixed pseudo-random pattern, so runs are comparable and the input is not one flat
        // value. The cast keeps bits 13 to 20 of the product: index 0 gives 0, index 1 gives 187
        // and index 2 gives 119.
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = uint8_t((i * 2654435761u) >> 13);
        src = {in_format, s.w, s.h, in_stride, false, in.data(), false};
        dst = {out_format, s.w, s.h, out_stride, false, out.data(), false};
    }
};

void set_rate(benchmark::State& state, Size s)
{
    // The library multiplies such a counter by the iteration count and divides it by the measured
    // time: 2.0736 per iteration and 100 iterations in 0.5 s show as 414.72 MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(s.w) * s.h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

std::string size_name(Size s)
{
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

// The library may call this several times while it looks for a suitable iteration count. The
// buffers are new in each call, but f is the same object, bound at registration, and keeps the
// settings it was given there.
void run_filter(benchmark::State& state, std::shared_ptr<filter::FilterBase> f, int in_format, int out_format, Size s)
{
    Buffers b(s, in_format, out_format);
    // The kernel is chosen once, outside the timed loop. A pair without one is reported as an
    // error for this entry alone, and the return keeps transform from running without a kernel.
    if (!f->select_kernel(in_format, out_format)) {
        state.SkipWithError("no kernel");
        return;
    }
    f->transform(b.src, b.dst); // builds tables and buffers that later frames reuse
    for (auto _ : state) {
        f->transform(b.src, b.dst);
        // The two calls make the compiler treat the output as read, so it cannot drop or merge the
        // writes of a pass.
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, s);
}

// A setting that changes every frame (a slider being dragged): the tables are rebuilt before each remap.
void run_perspective_rebuild(benchmark::State& state, Size s)
{
    auto f = std::make_shared<filter::Perspective::PerspectiveFilter>();
    Buffers b(s, 2, 2);
    f->select_kernel(2, 2);
    int64_t strength = -32;
    f->setInt(L"Strength", strength);
    f->transform(b.src, b.dst); // sizes the tables once, as the first frame of a stream does
    for (auto _ : state) {
        // The first timed pass sets -31, the next -32, and so on, so a pass never repeats the
        // value set just before it and the filter sees a change every time.
        strength = strength == -32 ? -31 : -32;
        f->setInt(L"Strength", strength);
        f->transform(b.src, b.dst);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, s);
}

void run_memcpy(benchmark::State& state, int bytes_per_pixel, Size s)
{
    // Both vectors are written here, which brings their pages into memory before the timing
    // starts. Four bytes per pixel at 1920x1080 make a copy of 8294400 bytes.
    std::vector<uint8_t> from(std::size_t(s.w) * s.h * bytes_per_pixel, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, s);
}

#ifdef VANTREL_BENCH_OPENCV
void run_opencv_bayer(benchmark::State& state, Size s)
{
    Buffers b(s, 5, 2);
    const cv::Mat in(int(s.h), int(s.w), CV_8UC1, b.in.data());
    // Mat takes rows before columns and here wraps the existing memory. Size and type already
    // match the result, so cvtColor writes into b.out and allocates no new image.
    cv::Mat out(int(s.h), int(s.w), CV_8UC4, b.out.data());
    for (auto _ : state) {
        cv::cvtColor(in, out, cv::COLOR_BayerBG2BGRA);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, s);
}
#endif

// Kernels split large frames over threads, so rates are taken from wall-clock time.
template <typename... Args> void register_one(const std::string& name, Args&&... args)
{
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)->UseRealTime();
}

void register_all()
{
    using orvix::pixel_format_name;
    for (Size s : kSizes) {
        for (int bpp : {1, 2, 3, 4, 8})
            register_one(("memcpy/" + std::to_string(bpp) + "B/" + size_name(s)), run_memcpy, bpp, s);
        // Every converter kernel, in registration order.
        const std::pair<int, int> pairs[] = {{1, 2}, {1, 4},  {9, 2},  {9, 4},  {4, 2},  {4, 1}, {4, 3}, {2, 4},
                                             {2, 9}, {2, 5},  {2, 8},  {2, 6},  {2, 7},  {2, 1}, {2, 3}, {3, 2},
                                             {3, 5}, {3, 8},  {3, 6},  {3, 7},  {3, 4},  {8, 2}, {6, 2}, {5, 2},
                                             {7, 2}, {13, 2}, {11, 2}, {10, 2}, {12, 2}, {10, 4}};
        // Each pair gets its own Converter, so no kernel choice or buffer carries over between
        // entries.
        for (auto [in, out] : pairs)
            register_one(("Converter/" + pixel_format_name(orvix::PixelFormat(in)) + "_to_" +
                          pixel_format_name(orvix::PixelFormat(out)) + "/" + size_name(s)),
                         run_filter, std::make_shared<filter::Converter>(), in, out, s);
#ifdef VANTREL_BENCH_OPENCV
        register_one("OpenCV/cvtColor_BayerBG2BGRA/" + size_name(s), run_opencv_bayer, s);
#endif
        for (int f : {1, 2, 3, 4, 9, 5, 10})
            register_one(("Invert/" + pixel_format_name(orvix::PixelFormat(f)) + "/" + size_name(s)), run_filter,
                         std::make_shared<filter::InvertFilter>(), f, f, s);
        for (int f : {4, 9, 1, 2, 3})
            register_one(("Sobel/" + pixel_format_name(orvix::PixelFormat(f)) + "/" + size_name(s)), run_filter,
                         std::make_shared<filter::SobelFilter>(), f, f, s);
        for (int f : {4, 9, 1, 2, 3}) {
            // Settings go in before registration because run_filter only picks the kernel and
            // transforms.
            auto bc = std::make_shared<filter::BrightnessContastFilter>();
            bc->setInt(L"Brightness", 10);
            bc->setInt(L"Contrast", 20);
            register_one(("BrightnessContrast/" + pixel_format_name(orvix::PixelFormat(f)) + "/" + size_name(s)),
                         run_filter, bc, f, f, s);
        }
        // The strength stays fixed here, so the first untimed transform does the table work that
        // PerspectiveRebuild times.
        for (int strength : {0, -32, 64}) {
            auto p = std::make_shared<filter::Perspective::PerspectiveFilter>();
            p->setInt(L"Strength", strength);
            register_one(("Perspective/Strength" + std::to_string(strength) + "/RGB32/" + size_name(s)), run_filter, p,
                         2, 2, s);
        }
        register_one("PerspectiveRebuild/RGB32/" + size_name(s), run_perspective_rebuild, s);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Entries must exist before RunSpecifiedBenchmarks, which matches them against the filter
    // option read by Initialize.
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
