// Shared by the rotation benchmarks and their optional OpenCV counterparts.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rotate_bench {

struct Size {
    uint32_t w, h;
};
// 12 megapixels as 4:3 sensors deliver it, and a power-of-two width whose rows share cache sets.
inline constexpr Size kSizes[] = {{4000, 3000}, {4096, 3000}};

struct Format {
    int format; // orvix::PixelFormat
    int bpp;
    const char* name;
};
inline constexpr Format kFormats[] = {
    {2, 4, "RGB32"}, {4, 1, "MONO8"}, {9, 2, "MONO16"}, {1, 3, "RGB24"}, {3, 8, "RGB64"}};

std::vector<uint8_t> noise(std::size_t n);
void set_rate(benchmark::State& state, Size s);
std::string size_name(Size s);
// Registers cv::rotate of the same frames when OpenCV is available, nothing otherwise.
void register_opencv(Format f, Size s);

} // namespace rotate_bench
