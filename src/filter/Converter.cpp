#include "filter/Converter.h"

#include <cstring>

#include "ImageUtil/profile_scope.h"
#include "filter/detail/Pixels.h"
#include "filter/detail/RowBands.h"

namespace filter {
namespace {

using detail::load16;
using detail::luma;
using detail::store16;
using kelpix::image_descriptor;

// Row bodies stay out of line so that the compiler sees their restrict-qualified rows and vectorises them
// (input and output of a conversion are always different buffers).
#define VANTREL_ROW_BODY __attribute__((noinline))

// Walks the input's rows (picture order, so a bottom-up input comes out upright) and hands each input row and
// the output row of the same index to fn(in_row, out_row, width); large frames are split into row bands.
template <typename RowFn>
void convert_rows(const image_descriptor& in, const image_descriptor& out, unsigned bytes_per_pixel, RowFn fn)
{
    const uint32_t w = in.width;
    const auto h = static_cast<int32_t>(in.height);
    if (w == 0 || h <= 0)
        return;
    detail::for_each_row_band(static_cast<uint32_t>(h), uint64_t(w) * uint32_t(h) * bytes_per_pixel,
                              [&](uint32_t first, uint32_t end) {
                                  for (uint32_t y = first; y < end; ++y)
                                      fn(kelpix::picture_row(in, y), detail::stored_row_out(out, y), w);
                              });
}

constexpr uint32_t opaque_gray32(uint32_t v)
{
    return v * 0x010101u | 0xFF000000u;
}

inline void store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// Position of the red sample in the 2 x 2 tile of a Bayer order.
constexpr int red_x(orvix::PixelFormat f)
{
    switch (f) {
    case orvix::PixelFormat::GRBG8:
    case orvix::PixelFormat::GRBG16:
    case orvix::PixelFormat::BGGR8:
    case orvix::PixelFormat::BGGR16:
        return 1;
    default:
        return 0;
    }
}
constexpr int red_y(orvix::PixelFormat f)
{
    switch (f) {
    case orvix::PixelFormat::GBRG8:
    case orvix::PixelFormat::GBRG16:
    case orvix::PixelFormat::BGGR8:
    case orvix::PixelFormat::BGGR16:
        return 1;
    default:
        return 0;
    }
}

// Where B, G (upper row) and R lie in the window whose top-left is at column parity px and row parity py.
struct WindowTaps {
    int b_col, b_row, g_col, r_col, r_row;
};
constexpr WindowTaps taps(int rx, int ry, int px, int py)
{
    const int rcol = (rx ^ px) & 1, rrow = (ry ^ py) & 1;
    const int bcol = rcol ^ 1, brow = rrow ^ 1;
    // The upper row holds R or B besides G; G sits in the other column.
    const int gcol = rrow == 0 ? rcol ^ 1 : bcol ^ 1;
    return {bcol, brow, gcol, rcol, rrow};
}

// Demosaics one output row from the window rows r0 (upper) and r1 (lower), whose first row has parity py.
// Sample(p) reads the 8-bit value of the sample at p; Bytes is the sample size.
template <int Rx, int Ry, int Bytes, typename Sample>
void demosaic_row(const uint8_t* r0, const uint8_t* r1, int py, uint8_t* d, uint32_t w, Sample sample)
{
    // Even and odd columns each have fixed taps, so walk the row in column pairs.
    const WindowTaps te = py ? taps(Rx, Ry, 0, 1) : taps(Rx, Ry, 0, 0);
    const WindowTaps to = py ? taps(Rx, Ry, 1, 1) : taps(Rx, Ry, 1, 0);
    const uint8_t* rows[2] = {r0, r1};
    const uint8_t* be = rows[te.b_row] + te.b_col * Bytes;
    const uint8_t* ge = r0 + te.g_col * Bytes;
    const uint8_t* re = rows[te.r_row] + te.r_col * Bytes;
    const uint8_t* bo = rows[to.b_row] + (1 + to.b_col) * Bytes;
    const uint8_t* go = r0 + (1 + to.g_col) * Bytes;
    const uint8_t* ro = rows[to.r_row] + (1 + to.r_col) * Bytes;
    const uint32_t last = w - 1; // windows start at 0 .. w - 2
    const uint32_t pairs = last / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::size_t o = std::size_t(2) * i * Bytes;
        store32(d + 8 * i, uint32_t(sample(be + o)) | uint32_t(sample(ge + o)) << 8 | uint32_t(sample(re + o)) << 16 |
                               0xFF000000u);
        store32(d + 8 * i + 4, uint32_t(sample(bo + o)) | uint32_t(sample(go + o)) << 8 |
                                   uint32_t(sample(ro + o)) << 16 | 0xFF000000u);
    }
    if (last % 2) {
        const std::size_t o = std::size_t(2) * pairs * Bytes;
        store32(d + 8 * pairs, uint32_t(sample(be + o)) | uint32_t(sample(ge + o)) << 8 |
                                   uint32_t(sample(re + o)) << 16 | 0xFF000000u);
    }
    // The last column has no window of its own: repeat the one before it.
    std::memcpy(d + 4 * std::size_t(last), d + 4 * std::size_t(last - 1), 4);
}

template <orvix::PixelFormat F, int Bytes, typename Sample>
void demosaic(const image_descriptor& in, const image_descriptor& out, Sample sample)
{
    const uint32_t w = in.width, h = in.height;
    if (w == 0 || h == 0)
        return;
    if (w < 2 || h < 2) {
        // No complete 2 x 2 tile: each pixel shows its own sample as gray, so nothing stays unwritten.
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* s = detail::stored_row(in, y);
            uint8_t* d = detail::stored_row_out(out, y);
            for (std::size_t x = 0; x < w; ++x)
                store32(d + 4 * x, opaque_gray32(sample(s + x * Bytes)));
        }
        return;
    }
    constexpr int rx = red_x(F), ry = red_y(F);
    detail::for_each_row_band(h - 1, uint64_t(w) * h * (4 + Bytes), [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y)
            demosaic_row<rx, ry, Bytes>(detail::stored_row(in, y), detail::stored_row(in, y + 1), y & 1,
                                        detail::stored_row_out(out, y), w, sample);
    });
    // The last row has no window of its own either: it repeats the row above.
    std::memcpy(detail::stored_row_out(out, h - 1), detail::stored_row_out(out, h - 2), std::size_t(4) * w);
}

// Re-mosaic: output (x, y) takes the channel that the order F gives that position, from the input pixel there.
template <orvix::PixelFormat F, int Bytes, typename Channel>
void remosaic(const image_descriptor& in, const image_descriptor& out, Channel channel)
{
    const auto w = static_cast<int32_t>(out.width), h = static_cast<int32_t>(out.height);
    if (w < 2 || h < 2)
        return;
    constexpr int rx = red_x(F), ry = red_y(F);
    // Channel index (0 B, 1 G, 2 R) of each tile position (px, py).
    auto colour = [](int px, int py) { return px == rx && py == ry ? 2 : (px != rx && py != ry ? 0 : 1); };
    const uint32_t pairs = static_cast<uint32_t>(w / 2);
    auto src_row = [&](uint32_t y) {
        const uint32_t stored = in.bottom_up ? in.height - 1 - y : y;
        return in.data + std::size_t(stored) * in.stride;
    };
    detail::for_each_row_band(static_cast<uint32_t>(h / 2), uint64_t(w) * uint32_t(h) * (1 + Bytes),
                              [&](uint32_t first, uint32_t end) {
                                  for (uint32_t p = first; p < end; ++p) {
                                      for (int dy = 0; dy < 2; ++dy) {
                                          const uint32_t y = 2 * p + dy;
                                          const uint8_t* s = src_row(y);
                                          uint8_t* d = detail::stored_row_out(out, y);
                                          const int c0 = colour(0, dy), c1 = colour(1, dy);
                                          for (std::size_t i = 0, n = pairs; i < n; ++i) {
                                              d[2 * i] = channel(s + (2 * i) * Bytes, c0);
                                              d[2 * i + 1] = channel(s + (2 * i + 1) * Bytes, c1);
                                          }
                                      }
                                  }
                              });
}

auto sample8 = [](const uint8_t* p) -> uint32_t { return *p; };
auto sample16 = [](const uint8_t* p) -> uint32_t { return load16(p) >> 8; };
auto channel32 = [](const uint8_t* p, int c) -> uint8_t { return p[c]; };
auto channel64 = [](const uint8_t* p, int c) -> uint8_t { return p[2 * c + 1]; }; // high byte of the 16-bit word
// One row of 16-bit samples (mono or a mosaic) reduced to their high bytes.
auto high_bytes_row = [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
    for (std::size_t x = 0; x < w; ++x)
        d[x] = static_cast<uint8_t>(load16(s + 2 * x) >> 8);
};

} // namespace

#define VANTREL_KERNEL_PAIR(NAME, IN, OUT)                                                                             \
    Converter::NAME::NAME()                                                                                            \
        : FilterKernel(static_cast<int32_t>(orvix::PixelFormat::IN), static_cast<int32_t>(orvix::PixelFormat::OUT))    \
    {                                                                                                                  \
    }                                                                                                                  \
    void Converter::NAME::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)

VANTREL_KERNEL_PAIR(rgb24_to_rgb32, RGB24, RGB32)
{
    helper::profile_scope scope("Converter::rgb24_to_rgb32");
    convert_rows(in, out, 7, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        // Four bytes read at once take the next pixel's first byte along; the last pixel has no next one.
        const std::size_t last = w - 1;
        for (std::size_t x = 0; x < last; ++x) {
            uint32_t v;
            std::memcpy(&v, s + 3 * x, 4);
            store32(d + 4 * x, v | 0xFF000000u);
        }
        store32(d + 4 * last,
                s[3 * last] | uint32_t(s[3 * last + 1]) << 8 | uint32_t(s[3 * last + 2]) << 16 | 0xFF000000u);
    });
}

VANTREL_KERNEL_PAIR(rgb24_to_mono8, RGB24, MONO8)
{
    helper::profile_scope scope("Converter::rgb24_to_mono8");
    convert_rows(in, out, 4, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x)
            d[x] = luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
    });
}

VANTREL_KERNEL_PAIR(mono16_to_rgb32, MONO16, RGB32)
{
    helper::profile_scope scope("Converter::mono16_to_rgb32");
    convert_rows(in, out, 6, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x)
            store32(d + 4 * x, opaque_gray32(load16(s + 2 * x) >> 8));
    });
}

VANTREL_KERNEL_PAIR(mono16_to_mono8, MONO16, MONO8)
{
    helper::profile_scope scope("Converter::mono16_to_mono8");
    convert_rows(in, out, 3, high_bytes_row);
}

VANTREL_KERNEL_PAIR(mono8_to_rgb32, MONO8, RGB32)
{
    helper::profile_scope scope("Converter::mono8_to_rgb32");
    convert_rows(in, out, 5, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x)
            store32(d + 4 * x, opaque_gray32(s[x]));
    });
}

VANTREL_KERNEL_PAIR(mono8_to_rgb24, MONO8, RGB24)
{
    helper::profile_scope scope("Converter::mono8_to_rgb24");
    convert_rows(in, out, 4, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x)
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    });
}

VANTREL_KERNEL_PAIR(mono8_to_rgb64, MONO8, RGB64)
{
    helper::profile_scope scope("Converter::mono8_to_rgb64");
    convert_rows(in, out, 9, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint16_t>(s[x] * 257u); // 255 -> 65535
            store16(d + 8 * x, v);
            store16(d + 8 * x + 2, v);
            store16(d + 8 * x + 4, v);
            store16(d + 8 * x + 6, 65535);
        }
    });
}

VANTREL_KERNEL_PAIR(rgb32_to_mono8, RGB32, MONO8)
{
    helper::profile_scope scope("Converter::rgb32_to_mono8");
    convert_rows(in, out, 5, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x)
            d[x] = luma(s[4 * x], s[4 * x + 1], s[4 * x + 2]);
    });
}

VANTREL_KERNEL_PAIR(rgb32_to_mono16, RGB32, MONO16)
{
    helper::profile_scope scope("Converter::rgb32_to_mono16");
    convert_rows(in, out, 6, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x)
            store16(d + 2 * x, static_cast<uint16_t>(luma(s[4 * x], s[4 * x + 1], s[4 * x + 2]) * 257u));
    });
}

VANTREL_KERNEL_PAIR(rgb32_to_rgb24, RGB32, RGB24)
{
    helper::profile_scope scope("Converter::rgb32_to_rgb24");
    convert_rows(in, out, 7, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x) {
            d[3 * x] = s[4 * x];
            d[3 * x + 1] = s[4 * x + 1];
            d[3 * x + 2] = s[4 * x + 2];
        }
    });
}

VANTREL_KERNEL_PAIR(rgb32_to_rgb64, RGB32, RGB64)
{
    helper::profile_scope scope("Converter::rgb32_to_rgb64");
    convert_rows(in, out, 12, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        // B, G and R spread into the 16-bit lanes of one 64-bit word, then all three times 257 at once (no lane
        // can carry into the next: 255 * 257 = 65535).
        for (std::size_t x = 0; x < w; ++x) {
            uint32_t v;
            std::memcpy(&v, s + 4 * x, 4);
            uint64_t q = v & 0xFFFFFFu;
            q = (q | q << 16) & 0x0000FFFF0000FFFFull;
            q = (q | q << 8) & 0x00FF00FF00FF00FFull;
            q = q * 257 | 0xFFFF000000000000ull;
            std::memcpy(d + 8 * x, &q, 8);
        }
    });
}

VANTREL_KERNEL_PAIR(rgb64_to_rgb32, RGB64, RGB32)
{
    helper::profile_scope scope("Converter::rgb64_to_rgb32");
    convert_rows(in, out, 12, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        // Whole pixels in 64-bit words: the high bytes of B, G and R move down with shifts (several times faster
        // than picking single bytes, which vectorises into long byte shuffles).
        for (std::size_t x = 0; x < w; ++x) {
            uint64_t v;
            std::memcpy(&v, s + 8 * x, 8);
            store32(d + 4 * x,
                    uint32_t(v >> 8 & 0xFF) | uint32_t(v >> 16 & 0xFF00) | uint32_t(v >> 24 & 0xFF0000) | 0xFF000000u);
        }
    });
}

VANTREL_KERNEL_PAIR(rgb64_to_mono8, RGB64, MONO8)
{
    helper::profile_scope scope("Converter::rgb64_to_mono8");
    convert_rows(in, out, 9, [](const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w) VANTREL_ROW_BODY {
        for (std::size_t x = 0; x < w; ++x)
            d[x] = luma(s[8 * x + 1], s[8 * x + 3], s[8 * x + 5]);
    });
}

VANTREL_KERNEL_PAIR(rggb16_to_mono8, RGGB16, MONO8)
{
    helper::profile_scope scope("Converter::rggb16_to_rggb8");
    convert_rows(in, out, 3, high_bytes_row);
}

#undef VANTREL_KERNEL_PAIR

template <orvix::PixelFormat F>
void Converter::bayer8_to_rgb32<F>::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    helper::profile_scope scope("Converter::bayer8_to_rgb32");
    demosaic<F, 1>(in, out, sample8);
}

template <orvix::PixelFormat F>
void Converter::bayer16_to_rgb32<F>::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    helper::profile_scope scope("Converter::bayer16_to_rgb64");
    demosaic<F, 2>(in, out, sample16);
}

template <orvix::PixelFormat F>
void Converter::rgb32_to_bayer8<F>::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    helper::profile_scope scope("Converter::rgb32_to_rggb8");
    remosaic<F, 4>(in, out, channel32);
}

template <orvix::PixelFormat F>
void Converter::rgb64_to_bayer8<F>::transform(FilterBase&, const image_descriptor& in, const image_descriptor& out)
{
    helper::profile_scope scope("Converter::rgb64_to_rggb8");
    remosaic<F, 8>(in, out, channel64);
}

Converter::Converter() : FilterBase(L"Converter")
{
    add_kernel<rgb24_to_rgb32>();
    add_kernel<rgb24_to_mono8>();
    add_kernel<mono16_to_rgb32>();
    add_kernel<mono16_to_mono8>();
    add_kernel<mono8_to_rgb32>();
    add_kernel<mono8_to_rgb24>();
    add_kernel<mono8_to_rgb64>();
    add_kernel<rgb32_to_mono8>();
    add_kernel<rgb32_to_mono16>();
    add_kernel<rgb32_to_RGGB8>();
    add_kernel<rgb32_to_BGGR8>();
    add_kernel<rgb32_to_GRBG8>();
    add_kernel<rgb32_to_GBRG8>();
    add_kernel<rgb32_to_rgb24>();
    add_kernel<rgb32_to_rgb64>();
    add_kernel<rgb64_to_rgb32>();
    add_kernel<rgb64_to_RGGB8>();
    add_kernel<rgb64_to_BGGR8>();
    add_kernel<rgb64_to_GRBG8>();
    add_kernel<rgb64_to_GBRG8>();
    add_kernel<rgb64_to_mono8>();
    add_kernel<BGGR8_kernel>();
    add_kernel<GRBG8_kernel>();
    add_kernel<RGGB8_kernel>();
    add_kernel<GBRG8_kernel>();
    add_kernel<BGGR16_kernel>();
    add_kernel<GRBG16_kernel>();
    add_kernel<RGGB16_kernel>();
    add_kernel<GBRG16_kernel>();
    add_kernel<rggb16_to_mono8>();
}

Converter::~Converter() = default;

} // namespace filter
