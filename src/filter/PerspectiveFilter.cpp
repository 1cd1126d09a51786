/*
 * Bends a frame radially about a movable centre by looking up, for each output pixel, which input
 * block to sample and with what weights. A parameter change copies the settings under a mutex and
 * marks the tables dirty; transform rebuilds them under the same mutex when they are dirty or the
 * frame size changed, then hands over to the base class, whose RGB32 kernel does the resampling.
 * Positive strengths use the arctangent table, negative ones the polynomial table, and zero copies
 * the frame. The square roots and arctangents are therefore paid per rebuild, not per frame.
 */
#include "filter/PerspectiveFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filter/detail/RowBands.h"

namespace filter::Perspective {
namespace {

// Stores a valid sample point: the block at the truncated position and weights from its fractional part.
inline void store_point(float sx, float sy, sample_entry& c, weight_entry& w, int32_t cx, int32_t cy)
{
    const auto ix = static_cast<int32_t>(sx);
    const auto iy = static_cast<int32_t>(sy);
    c.x = cx;
    c.y = cy;
    // A point at 10.3 has 0.7 * 16 = 11.2, so left is 11 and right 5. Truncating one weight and
    // subtracting it for the other keeps the sum at exactly 16, which rounding each alone would
    // not guarantee.
    w.left = static_cast<int16_t>(static_cast<int32_t>((1.0f - (sx - static_cast<float>(ix))) * 16.0f));
    w.right = static_cast<int16_t>(16 - w.left);
    w.top = static_cast<int16_t>(static_cast<int32_t>((1.0f - (sy - static_cast<float>(iy))) * 16.0f));
    w.bottom = static_cast<int16_t>(16 - w.top);
}

// Outside the usable area: black, whatever the entry held before.
inline void store_black(sample_entry& c, weight_entry& w)
{
    // Zero weights make the result black, but the blend still reads the block at (0, 0), so the
    // frame must have one.
    c = {};
    w = {};
}

// One output pixel from the 2 x 2 block whose rows start at a and b: per channel
// (A * left + B * right) * top + (C * left + D * right) * bottom, bits 8 to 15; alpha opaque. Every partial sum
// stays below 65536, so 16-bit lanes hold it exactly.
inline void blend_pixel(const uint8_t* a, const uint8_t* b, const weight_entry& w, uint8_t* d)
{
#if defined(__SSE2__)
    // The gathered block does not vectorise across pixels, but the four channels of both columns fit one register.
    const __m128i zero = _mm_setzero_si128();
    const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&w)); // left, right, top, bottom
    // Four lanes of left followed by four of right, matching two neighbouring pixels of four
    // channels each.
    const __m128i wx = _mm_unpacklo_epi64(_mm_shufflelo_epi16(wv, 0x00), _mm_shufflelo_epi16(wv, 0x55));
    const __m128i upper =
        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero), wx);
    const __m128i lower =
        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero), wx);
    // Adding the upper half to the lower sums the left and right pixel per channel; only the low
    // four lanes matter from here on.
    const __m128i top = _mm_add_epi16(upper, _mm_srli_si128(upper, 8));
    const __m128i bottom = _mm_add_epi16(lower, _mm_srli_si128(lower, 8));
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, _mm_shufflelo_epi16(wv, 0xAA)),
                                    _mm_mullo_epi16(bottom, _mm_shufflelo_epi16(wv, 0xFF)));
    // The shift must be logical: a white block sums to 255 * 256 = 65280, which is negative as a
    // signed lane. After it each value is at most 255, so packing does not saturate.
    const uint32_t out =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(v, 8), zero))) | 0xFF000000u;
    std::memcpy(d, &out, 4);
#else
    const int32_t wl = w.left, wr = w.right, wt = w.top, wb = w.bottom;
    for (int ch = 0; ch < 3; ++ch) {
        // Index ch + 4 is the same channel of the pixel to the right. The arithmetic matches the
        // SSE2 branch, so both give the same bytes.
        const int32_t v = (a[ch] * wl + a[ch + 4] * wr) * wt + (b[ch] * wl + b[ch + 4] * wr) * wb;
        d[ch] = static_cast<uint8_t>(v >> 8);
    }
    d[3] = 255;
#endif
}

// Centre of the distortion and its reference radius, the distance from that centre to the farthest
// frame corner. At 640 x 480 without offsets this is (320, 240) and R = 400; a horizontal offset
// of 0.5 moves cx to 400 and raises R to about 466.5.
struct Geometry {
    float cx, cy, R;
    Geometry(int w, int h, float ox, float oy)
    {
        const float W = static_cast<float>(w), H = static_cast<float>(h);
        cx = (W * ox * 0.5f + W) * 0.5f;
        cy = (H * oy * 0.5f + H) * 0.5f;
        const float ex = std::fabs(ox) * W * 0.5f + W;
        const float ey = std::fabs(oy) * H * 0.5f + H;
        R = 0.5f * std::sqrt(ex * ex + ey * ey);
    }
};

// Rows of a table are independent, and each costs square roots (and arctangents) per pixel: a rebuild at a new
// size or setting stalls the frame thread, so large tables are built in row bands.
template <typename RowFn> void for_each_table_row(int w, int h, RowFn row)
{
    detail::for_each_row_band(uint32_t(h), uint64_t(w) * uint32_t(h) * 256, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y)
            row(int(y));
    });
}

} // namespace

void build_polynomial_map(int w, int h, sample_entry* coords, weight_entry* weights, float k, float, float ox, float oy)
{
    if (w <= 0 || h <= 0)
        return;
    const Geometry g(w, h, ox, oy);
    // Strength -64 arrives as k = 0.5, so u is 0.48: points near the centre are sampled at 0.48 of
    // their distance, and those at rho = 1 at 1.5 * 0.48 = 0.72.
    const float u = 0.98f - k;
    // Stopping four pixels short of the right and bottom edges keeps the whole 2 x 2 block inside
    // the frame.
    const float xmax = static_cast<float>(w - 4), ymax = static_cast<float>(h - 4);
    for_each_table_row(w, h, [&](int y) {
        const float dy = (static_cast<float>(y) - g.cy) / g.R;
        for (int x = 0, n = w; x < n; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const float dx = (static_cast<float>(x) - g.cx) / g.R;
            const float rho = std::sqrt(dx * dx + dy * dy);
            float X = g.cx, Y = g.cy; // the centre maps to itself (and must not divide by rho = 0)
            if (rho != 0.0f) {
                const float t = (rho * rho * rho * k + rho) * g.R;
                X = dx / rho * t * u + g.cx;
                Y = dy / rho * t * u + g.cy;
            }
            // Written as negated comparisons so that a NaN also ends up black. With w or h of 4 or
            // less every point is rejected here, so the clamps below never see an upper bound
            // under zero.
            if (!(X >= 0.0f) || X >= xmax || !(Y >= 0.0f) || Y >= ymax) {
                store_black(coords[i], weights[i]);
                continue;
            }
            const int32_t xi = std::clamp(static_cast<int32_t>(X), 0, w - 2);
            const int32_t yi = std::clamp(static_cast<int32_t>(Y), 0, h - 2);
            store_point(X, Y, coords[i], weights[i], xi, yi);
        }
    });
}

void build_atan_map(int w, int h, sample_entry* coords, weight_entry* weights, float k, float ox, float oy)
{
    if (w <= 0 || h <= 0)
        return;
    const Geometry g(w, h, ox, oy);
    // Strength 128 arrives as k = 4, so r is 2 at distance R and the factor atan(2) / 2 is about
    // 0.55.
    const float f = (k == 0.0f ? 1e-8f : k) / (2.0f * g.R);
    const float R2 = g.R * g.R;
    for_each_table_row(w, h, [&](int y) {
        const float dy = static_cast<float>(y) - g.cy;
        for (int x = 0, n = w; x < n; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const float dx = static_cast<float>(x) - g.cx;
            const float d2 = dx * dx + dy * dy;
            if (d2 > R2) {
                store_black(coords[i], weights[i]);
                continue;
            }
            const float r = std::sqrt(d2) * f;
            // At the centre r is 0 and the quotient would be 0 / 0; its limit is 1. The factor
            // does not exceed 1, so the sample point lies between the pixel and the centre.
            const float a = r == 0.0f ? 1.0f : std::atan(r) / r;
            const float sx = a * dx + g.cx, sy = a * dy + g.cy;
            // Points near the far edges are kept here, not blackened: only the block moves back to
            // w - 4, while the weights still come from the unclamped point. The outer max wins for
            // sizes under 4 and gives 0.
            const int32_t ex = std::max(std::min(static_cast<int32_t>(sx), w - 4), 0);
            const int32_t ey = std::max(std::min(static_cast<int32_t>(sy), h - 4), 0);
            store_point(sx, sy, coords[i], weights[i], ex, ey);
        }
    });
}

// The source and target must not overlap, since an output pixel reads input from other positions
// that may already have been overwritten.
void remap_bilinear_rgb32(const uint8_t* src, uint32_t src_stride, uint8_t* dst, uint32_t dst_stride, int width,
                          int height, const sample_entry* coords, const weight_entry* weights)
{
    if (width <= 0 || height <= 0)
        return;
    detail::for_each_row_band(
        uint32_t(height), uint64_t(width) * uint32_t(height) * 20, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first; y < end; ++y) {
                uint8_t* d = dst + std::size_t(y) * dst_stride;
                // The tables are packed, with width entries per row, whatever the strides of the
                // frames.
                const sample_entry* c = coords + std::size_t(y) * width;
                const weight_entry* wt = weights + std::size_t(y) * width;
                for (int x = 0, n = width; x < n; ++x) {
                    const uint8_t* a = src + std::size_t(c[x].y) * src_stride + std::size_t(c[x].x) * 4;
                    blend_pixel(a, a + src_stride, wt[x], d + 4 * x);
                }
            }
        });
}

PerspectiveFilter::PerspectiveFilter() : FilterBase(L"Perspective Correction")
{
    addIntWithDefault(L"Strength", 0, -64, 128, 0);
    addFloatWithDefault(L"Vertical Offset", 0.0, -0.5, 0.5, 0.0);
    addFloatWithDefault(L"Horizontal Offset", 0.0, -0.5, 0.5, 0.0);
    // The members already equal the defaults of 0, so nothing has to be copied before the first
    // change.
    onParameterChanged = [this](helper::Parameter*) { settings_changed(); };
    add_kernel<Kernel_RGB32>();
}

PerspectiveFilter::~PerspectiveFilter()
{
    // The callback captures this and locks settings_mutex, and the base class that holds it is
    // destroyed after the members here.
    onParameterChanged = nullptr;
}

void PerspectiveFilter::settings_changed()
{
    // All three are read before the lock is taken, so the mutex covers just the copy into the
    // members.
    const int64_t s = getInt(L"Strength");
    const double h = getFloat(L"Horizontal Offset");
    const double v = getFloat(L"Vertical Offset");
    std::lock_guard lock(settings_mutex);
    strength = s;
    horizontal_offset = static_cast<float>(h);
    vertical_offset = static_cast<float>(v);
    maps_dirty = true;
}

void PerspectiveFilter::transform(const kelpix::image_descriptor& in, const kelpix::image_descriptor& out)
{
    {
        // Held through the rebuild, so strength and offsets cannot change between the rows of one
        // table. The resampling itself runs after it is released.
        std::lock_guard lock(settings_mutex);
        const auto W = static_cast<int32_t>(in.width), H = static_cast<int32_t>(in.height);
        if (W != map_width || H != map_height) {
            map_width = W;
            map_height = H;
            const std::size_t n = std::size_t(std::max(W, 0)) * std::size_t(std::max(H, 0));
            sample_map.resize(n);
            weight_map.resize(n);
            maps_dirty = true;
        }
        if (maps_dirty) {
            // Cleared under the lock: a change that arrives later sets it again, and the next
            // frame rebuilds.
            maps_dirty = false;
            // Recorded for strength 0 as well, where no table is built and the old entries stay;
            // the kernel sees the 0 and copies.
            applied_strength = strength;
            if (strength > 0)
                build_atan_map(W, H, sample_map.data(), weight_map.data(), static_cast<float>(strength) * 0.03125f,
                               horizontal_offset, vertical_offset);
            else if (strength < 0)
                build_polynomial_map(W, H, sample_map.data(), weight_map.data(),
                                     static_cast<float>(-strength) * 0.0078125f, 0.0f, horizontal_offset,
                                     vertical_offset);
        }
    }
    FilterBase::transform(in, out);
}

void PerspectiveFilter::Kernel_RGB32::transform(FilterBase& f, const kelpix::image_descriptor& in,
                                                const kelpix::image_descriptor& out)
{
    auto& filter = static_cast<PerspectiveFilter&>(f);
    const auto W = static_cast<int32_t>(in.width), H = static_cast<int32_t>(in.height);
    if (W <= 0 || H <= 0)
        return;
    // The tables only fit the frame they were built for; frames under 4 x 4 have no usable area at all.
    const bool tables_fit = filter.map_width == W && filter.map_height == H && W >= 4 && H >= 4;
    if (filter.applied_strength == 0 || !tables_fit) {
        // Copied row by row because the two strides may differ. Alpha is passed through as it is,
        // unlike in the remap.
        for (int32_t y = 0; y < H; ++y)
            std::memcpy(out.data + std::size_t(y) * out.stride, in.data + std::size_t(y) * in.stride,
                        std::size_t(W) * 4);
        return;
    }
    // The tables are read without the lock. They are written only in PerspectiveFilter::transform,
    // so two transforms of one filter must not overlap.
    remap_bilinear_rgb32(in.data, in.stride, out.data, out.stride, W, H, filter.sample_map.data(),
                         filter.weight_map.data());
}

} // namespace filter::Perspective
