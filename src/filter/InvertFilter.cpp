/*
 * Complements the samples of a frame row by row. One template serves all the registered formats
 * and picks at compile time between a loop over 32-bit pixels, one over 64-bit pixels and a plain
 * byte loop. Rows are handed out in bands, and no row depends on another, so the order of the
 * bands does not matter.
 */
#include "filter/InvertFilter.h"

#include <cstring>

#include "ImageUtil/PixelFormatTables.h"
#include "filter/detail/Pixels.h"
#include "filter/detail/RowBands.h"

namespace filter {

template <orvix::PixelFormat F>
void InvertFilter::kernel<F>::transform(FilterBase&, const kelpix::image_descriptor& in,
                                        const kelpix::image_descriptor& out)
{
    const auto h = static_cast<int32_t>(in.height);
    const uint32_t w = in.width;
    if (h <= 0 || w == 0)
        return;
    constexpr int bpp = ImageUtil::bytes_per_pixel(static_cast<int>(F));
    detail::for_each_row_band(uint32_t(h), uint64_t(w) * uint32_t(h) * bpp * 2, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y) {
            // Source and target use the same row index, and each sample is read before its place
            // is written; working in place relies on both.
            const uint8_t* s = detail::stored_row(in, y);
            uint8_t* d = detail::stored_row_out(out, y);
            // Sizes are copied into locals: the output bytes could alias anything captured by reference, which
            // would keep the compiler from counting (and vectorising) the loops.
            const std::size_t width = w;
            if constexpr (F == orvix::PixelFormat::RGB32) {
                for (std::size_t x = 0; x < width; ++x) {
                    uint32_t v;
                    std::memcpy(&v, s + 4 * x, 4);
                    // 0xFF102030 becomes 0xFFEFDFCF: the complement clears an opaque alpha and the
                    // OR sets it again.
                    v = ~v | 0xFF000000u; // alpha opaque
                    std::memcpy(d + 4 * x, &v, 4);
                }
            } else if constexpr (F == orvix::PixelFormat::RGB64) {
                for (std::size_t x = 0; x < width; ++x) {
                    uint64_t v;
                    std::memcpy(&v, s + 8 * x, 8);
                    // Alpha is the top 16 bits here, so the mask is twice as wide.
                    v = ~v | 0xFFFF000000000000ull;
                    std::memcpy(d + 8 * x, &v, 8);
                }
            } else {
                // Complementing every byte complements 8- and 16-bit samples alike.
                const std::size_t n = width * bpp;
                // The 16-bit sample 0x1234, stored as bytes 34 12, becomes CB ED, which is 0xEDCB
                // = 65535 - 0x1234.
                for (std::size_t i = 0; i < n; ++i)
                    d[i] = static_cast<uint8_t>(~s[i]);
            }
        }
    });
}

InvertFilter::InvertFilter() : FilterBase(L"Invert")
{
    add_kernel<kernel_RGB32>();
    add_kernel<kernel_RGB64>();
    add_kernel<kernel_RGB24>();
    add_kernel<kernel_MONO8>();
    add_kernel<kernel_GRBG8>();
    add_kernel<kernel_RGGB8>();
    add_kernel<kernel_GBRG8>();
    add_kernel<kernel_BGGR8>();
    add_kernel<kernel_MONO16>();
    add_kernel<kernel_GRBG16>();
    add_kernel<kernel_RGGB16>();
    add_kernel<kernel_GBRG16>();
    add_kernel<kernel_BGGR16>();
}

InvertFilter::~InvertFilter() = default;

} // namespace filter
