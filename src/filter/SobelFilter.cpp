#include "filter/SobelFilter.h"

#include <bit>
#include <cstring>

#include "filter/detail/Pixels.h"
#include "filter/detail/RowBands.h"

namespace filter {
namespace {

using kelpix::image_descriptor;

inline float fast_sqrt(float x)
{
    const int32_t i = std::bit_cast<int32_t>(x);
    const float y = std::bit_cast<float>(0x5F3759DF - (i >> 1));
    const float h = (0.5f * x) * y;
    const float t = h * y;
    const float s = (1.5f - t) * y;
    return s * x;
}

// Walks the inner pixels of the input in row bands; row(prev, cur, next, out_row, width) fills one output row.
// Sizes are compared as signed 64-bit numbers, so frames narrower or lower than 3 write nothing.
template <typename RowFn>
void inner_rows(const image_descriptor& in, const image_descriptor& out, unsigned bytes_per_pixel, RowFn row)
{
    const int64_t w = in.width, h = in.height;
    if (h - 1 <= 1 || w - 1 <= 1)
        return;
    detail::for_each_row_band(uint32_t(h - 2), uint64_t(w) * uint64_t(h) * bytes_per_pixel * 4,
                              [&](uint32_t first, uint32_t end) {
                                  for (uint32_t k = first; k < end; ++k) {
                                      const uint32_t y = k + 1;
                                      row(detail::stored_row(in, y - 1), detail::stored_row(in, y),
                                          detail::stored_row(in, y + 1), detail::stored_row_out(out, y), uint32_t(w));
                                  }
                              });
}

// Input and output are different buffers (the filter's contract), which lets the compiler vectorise.
// One output row: every sample from the second pixel to the last but one, each channel on its own. Samples of a
// channel lie Step samples apart, so interleaved colour rows are walked like one long mono row; a 4-channel
// layout also computes its alpha samples, which the caller then overwrites.
// Load(row, i) reads sample i (Bytes wide) as an integer; Store(row, i, gx, gy) writes the magnitude there.
// Acc holds the gradients: int16_t where they stay within +-1028 (8-bit and scaled RGB64 samples), which packs
// twice as many lanes into a vector as int32_t.
template <int Step, int Bytes, typename Acc, typename Sample, typename Load, typename Store>
inline void sobel_samples(const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
                          uint8_t* __restrict d, uint32_t w, Load load, Store store)
{
    // Sample j of the walk is sample Step + j of the row; its left and right neighbours are j and j + 2 * Step.
    const std::size_t n = std::size_t(w - 2) * Step;
    uint8_t* out = d + Step * Bytes;
    for (std::size_t j = 0; j < n; ++j) {
        const Acc a0 = Acc(load(a, j)), a1 = Acc(load(a, j + Step)), a2 = Acc(load(a, j + 2 * Step));
        const Acc b0 = Acc(load(b, j)), b2 = Acc(load(b, j + 2 * Step));
        const Acc c0 = Acc(load(c, j)), c1 = Acc(load(c, j + Step)), c2 = Acc(load(c, j + 2 * Step));
        const Acc gx = Acc((a2 - a0) + 2 * (b2 - b0) + (c2 - c0));
        const Acc gy = Acc((c0 + 2 * c1 + c2) - (a0 + 2 * a1 + a2));
        store(out, j, static_cast<Sample>(gx), static_cast<Sample>(gy));
    }
}

auto load8 = [](const uint8_t* row, std::size_t i) -> int32_t { return row[i]; };
auto load16 = [](const uint8_t* row, std::size_t i) -> int32_t { return detail::load16(row + 2 * i); };
// RGB64 samples are scaled to 0..257 before the operator.
auto load16_scaled = [](const uint8_t* row, std::size_t i) -> int32_t { return detail::load16(row + 2 * i) / 255; };

// 8-bit range: gx^2 + gy^2 fits 32-bit integers.
auto store8 = [](uint8_t* row, std::size_t i, int32_t gx, int32_t gy) {
    const int32_t m = static_cast<int32_t>(fast_sqrt(static_cast<float>(gx * gx + gy * gy)));
    row[i] = static_cast<uint8_t>(m < 255 ? m : 255);
};
auto store_rgb64 = [](uint8_t* row, std::size_t i, int32_t gx, int32_t gy) {
    const int32_t m = static_cast<int32_t>(fast_sqrt(static_cast<float>(gx * gx + gy * gy))) * 255;
    detail::store16(row + 2 * i, static_cast<uint16_t>(m < 65535 ? m : 65535));
};
// 16-bit range: the sum of squares is exact in double (below 2^53) and then rounded once to single precision,
// as a 64-bit integer sum would be.
auto store_mono16 = [](uint8_t* row, std::size_t i, double gx, double gy) {
    const float m = fast_sqrt(static_cast<float>(gx * gx + gy * gy));
    const int32_t v = static_cast<int32_t>(m); // below 2^19: fits
    detail::store16(row + 2 * i, static_cast<uint16_t>(v < 65535 ? v : 65535));
};

// Three 8-bit colour channels, pixels Bpp bytes apart; a fourth (alpha) byte comes out opaque.
template <int Bpp> void sobel_rgb8(const image_descriptor& in, const image_descriptor& out)
{
    inner_rows(in, out, Bpp, [](const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, uint32_t w) {
        sobel_samples<Bpp, 1, int16_t, int32_t>(a, b, c, d, w, load8, store8);
        if constexpr (Bpp == 4)
            for (uint32_t x = 1; x + 1 < w; ++x)
                d[4 * x + 3] = 255;
    });
}

} // namespace

float SobelFilter::approx_sqrt(float x)
{
    return fast_sqrt(x);
}

SobelFilter::kernel_mono8::kernel_mono8() : FilterKernel(4, 4) {}
SobelFilter::kernel_mono16::kernel_mono16() : FilterKernel(9, 9) {}
SobelFilter::kernel_rgb24::kernel_rgb24() : FilterKernel(1, 1) {}
SobelFilter::kernel_rgb32::kernel_rgb32() : FilterKernel(2, 2) {}
SobelFilter::kernel_rgb64::kernel_rgb64() : FilterKernel(3, 3) {}

void SobelFilter::kernel_mono8::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    inner_rows(in, out, 1, [](const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, uint32_t w) {
        sobel_samples<1, 1, int16_t, int32_t>(a, b, c, d, w, load8, store8);
    });
}

void SobelFilter::kernel_mono16::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    inner_rows(in, out, 2, [](const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, uint32_t w) {
        sobel_samples<1, 2, int32_t, double>(a, b, c, d, w, load16, store_mono16);
    });
}

void SobelFilter::kernel_rgb24::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    sobel_rgb8<3>(in, out);
}

void SobelFilter::kernel_rgb32::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    sobel_rgb8<4>(in, out);
}

void SobelFilter::kernel_rgb64::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    inner_rows(in, out, 8, [](const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, uint32_t w) {
        sobel_samples<4, 2, int16_t, int32_t>(a, b, c, d, w, load16_scaled, store_rgb64);
        for (uint32_t x = 1; x + 1 < w; ++x)
            detail::store16(d + 8 * x + 6, 65535);
    });
}

SobelFilter::SobelFilter() : FilterBase(L"Sobel")
{
    add_kernel<kernel_mono8>();
    add_kernel<kernel_mono16>();
    add_kernel<kernel_rgb32>();
    add_kernel<kernel_rgb24>();
    add_kernel<kernel_rgb64>();
}

SobelFilter::~SobelFilter() = default;

} // namespace filter
