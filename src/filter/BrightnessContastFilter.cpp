#include "filter/BrightnessContastFilter.h"

#include <cstring>

#include "ImageUtil/profile_scope.h"
#include "filter/detail/Pixels.h"
#include "filter/detail/RowBands.h"

namespace filter {
namespace {

using kelpix::image_descriptor;

// gain and offset of one call, in single precision: out = s * gain + offset, limited to 0..max.
struct Curve {
    float gain;
    float offset;
    float max;

    Curve(FilterBase& f, float max_value) : max(max_value)
    {
        // Only this filter registers these kernels.
        const auto& filter = static_cast<const BrightnessContastFilter&>(f);
        const int64_t B = filter.brightness();
        const int64_t C = filter.contrast();
        float b = static_cast<float>(B) / 100.0f;
        const float c = static_cast<float>(C) / 100.0f;
        gain = c + 1.0f;
        b = b - c * 0.5f;
        offset = b * max_value;
    }
    // The product is rounded to single precision before the sum (no fused multiply-add).
    float apply(float s) const
    {
        const float p = s * gain;
        float v = p + offset;
        v = v > 0.0f ? v : 0.0f; // also turns NaN into 0
        return v >= max ? max : v;
    }
};

template <typename RowFn>
void walk(const image_descriptor& in, const image_descriptor& out, unsigned bytes_per_pixel, RowFn fn)
{
    const auto h = static_cast<int32_t>(in.height);
    const uint32_t w = in.width;
    if (h <= 0 || w == 0)
        return;
    detail::for_each_row_band(uint32_t(h), uint64_t(w) * uint32_t(h) * bytes_per_pixel * 2,
                              [&](uint32_t first, uint32_t end) {
                                  for (uint32_t y = first; y < end; ++y)
                                      fn(detail::stored_row(in, y), detail::stored_row_out(out, y), w);
                              });
}

void apply8(FilterBase& f, const image_descriptor& in, const image_descriptor& out, unsigned bpp)
{
    const Curve curve(f, 255.0f);
    walk(in, out, bpp, [curve, bpp](const uint8_t* s, uint8_t* d, uint32_t w) {
        const Curve c = curve;
        // Every byte of a mono, Bayer or RGB24 row is a sample; RGB32 rows get their alpha bytes back afterwards.
        const std::size_t n = std::size_t(w) * bpp;
        for (std::size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(c.apply(static_cast<float>(s[i])));
        if (bpp == 4) {
            for (std::size_t x = 0, pixels = w; x < pixels; ++x) {
                uint32_t v;
                std::memcpy(&v, d + 4 * x, 4);
                v |= 0xFF000000u;
                std::memcpy(d + 4 * x, &v, 4);
            }
        }
    });
}

void apply16(FilterBase& f, const image_descriptor& in, const image_descriptor& out, unsigned bpp)
{
    const Curve curve(f, 65535.0f);
    // The curve is copied into each row's body: stores through the output bytes could otherwise alias it and
    // force a reload per sample.
    walk(in, out, bpp, [curve, bpp](const uint8_t* s, uint8_t* d, uint32_t w) {
        const Curve c = curve;
        auto one = [c](const uint8_t* sp, uint8_t* dp) {
            detail::store16(dp, static_cast<uint16_t>(c.apply(static_cast<float>(detail::load16(sp)))));
        };
        if (bpp == 2) {
            for (std::size_t x = 0; x < w; ++x)
                one(s + 2 * x, d + 2 * x);
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                one(s + 8 * x, d + 8 * x);
                one(s + 8 * x + 2, d + 8 * x + 2);
                one(s + 8 * x + 4, d + 8 * x + 4);
                detail::store16(d + 8 * x + 6, 65535);
            }
        }
    });
}

} // namespace

template <orvix::PixelFormat F>
void BrightnessContastFilter::kernel_mono8<F>::transform(FilterBase& f, const image_descriptor& in,
                                                         const image_descriptor& out)
{
    helper::profile_scope scope("BrightnessContastFilter::transform");
    apply8(f, in, out, 1);
}

template <orvix::PixelFormat F>
void BrightnessContastFilter::kernel_mono16<F>::transform(FilterBase& f, const image_descriptor& in,
                                                          const image_descriptor& out)
{
    helper::profile_scope scope("BrightnessContastFilter::transform");
    apply16(f, in, out, 2);
}

BrightnessContastFilter::kernel_rgb24::kernel_rgb24() : FilterKernel(1, 1) {}
BrightnessContastFilter::kernel_rgb32::kernel_rgb32() : FilterKernel(2, 2) {}
BrightnessContastFilter::kernel_rgb64::kernel_rgb64() : FilterKernel(3, 3) {}

void BrightnessContastFilter::kernel_rgb24::transform(FilterBase& f, const image_descriptor& in,
                                                      const image_descriptor& out)
{
    helper::profile_scope scope("BrightnessContastFilter::transform");
    apply8(f, in, out, 3);
}

void BrightnessContastFilter::kernel_rgb32::transform(FilterBase& f, const image_descriptor& in,
                                                      const image_descriptor& out)
{
    helper::profile_scope scope("BrightnessContastFilter::transform");
    apply8(f, in, out, 4);
}

void BrightnessContastFilter::kernel_rgb64::transform(FilterBase& f, const image_descriptor& in,
                                                      const image_descriptor& out)
{
    helper::profile_scope scope("BrightnessContastFilter::transform");
    apply16(f, in, out, 8);
}

BrightnessContastFilter::BrightnessContastFilter() : FilterBase(L"BrightnessContrast")
{
    brightness_ = addIntWithDefault(L"Brightness", 0, -50, 50, 0);
    contrast_ = addIntWithDefault(L"Contrast", 0, 0, 100, 0);
    add_kernel<RGGB8_kernel>();
    add_kernel<BGGR8_kernel>();
    add_kernel<GRBG8_kernel>();
    add_kernel<GBRG8_kernel>();
    add_kernel<MONO8_kernel>();
    add_kernel<RGGB16_kernel>();
    add_kernel<BGGR16_kernel>();
    add_kernel<GRBG16_kernel>();
    add_kernel<GBRG16_kernel>();
    add_kernel<MONO16_kernel>();
    add_kernel<kernel_rgb32>();
    add_kernel<kernel_rgb24>();
    add_kernel<kernel_rgb64>();
}

BrightnessContastFilter::~BrightnessContastFilter() = default;

} // namespace filter
