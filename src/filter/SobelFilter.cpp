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

// Gradient of one 8-bit-range channel at column x (samples Bytes apart); Load reads one sample.
template <int Step, typename Load>
inline uint32_t magnitude(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint32_t o, Load load)
{
    const int32_t a0 = load(a + o - Step), a2 = load(a + o + Step), a1 = load(a + o);
    const int32_t b0 = load(b + o - Step), b2 = load(b + o + Step);
    const int32_t c0 = load(c + o - Step), c2 = load(c + o + Step), c1 = load(c + o);
    const int32_t gx = (a2 - a0) + 2 * (b2 - b0) + (c2 - c0);
    const int32_t gy = (c0 + 2 * c1 + c2) - (a0 + 2 * a1 + a2);
    return static_cast<uint32_t>(fast_sqrt(static_cast<float>(gx * gx + gy * gy)));
}

inline uint32_t clamp_to(uint32_t v, uint32_t max)
{
    return v < max ? v : max;
}

auto byte_sample = [](const uint8_t* p) -> int32_t { return *p; };
auto scaled16_sample = [](const uint8_t* p) -> int32_t { return detail::load16(p) / 255; };

// Three colour channels of 8 bits each, pixels Bpp bytes apart; alpha (if any) set opaque.
template <int Bpp> void sobel_rgb8(const image_descriptor& in, const image_descriptor& out)
{
    inner_rows(in, out, Bpp, [](const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, uint32_t w) {
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const uint32_t o = x * Bpp;
            for (uint32_t ch = 0; ch < 3; ++ch)
                d[o + ch] = static_cast<uint8_t>(clamp_to(magnitude<Bpp>(a, b, c, o + ch, byte_sample), 255));
            if constexpr (Bpp == 4)
                d[o + 3] = 255;
        }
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
        for (uint32_t x = 1; x + 1 < w; ++x)
            d[x] = static_cast<uint8_t>(clamp_to(magnitude<1>(a, b, c, x, byte_sample), 255));
    });
}

void SobelFilter::kernel_mono16::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    inner_rows(in, out, 2, [](const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, uint32_t w) {
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const uint32_t o = 2 * x;
            auto s = [](const uint8_t* p) -> int32_t { return detail::load16(p); };
            const int32_t a0 = s(a + o - 2), a1 = s(a + o), a2 = s(a + o + 2);
            const int32_t b0 = s(b + o - 2), b2 = s(b + o + 2);
            const int32_t c0 = s(c + o - 2), c1 = s(c + o), c2 = s(c + o + 2);
            const double gx = (a2 - a0) + 2 * (b2 - b0) + (c2 - c0);
            const double gy = (c0 + 2 * c1 + c2) - (a0 + 2 * a1 + a2);
            // Exact in double (below 2^53), then rounded once to single precision like a 64-bit integer sum.
            const float m = fast_sqrt(static_cast<float>(gx * gx + gy * gy));
            detail::store16(d + o, static_cast<uint16_t>(m >= 65535.0f ? 65535u : static_cast<uint32_t>(m)));
        }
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
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const uint32_t o = 8 * x;
            for (uint32_t ch = 0; ch < 3; ++ch) {
                const uint32_t m = magnitude<8>(a, b, c, o + 2 * ch, scaled16_sample) * 255u;
                detail::store16(d + o + 2 * ch, static_cast<uint16_t>(clamp_to(m, 65535)));
            }
            detail::store16(d + o + 6, 65535);
        }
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
