#include "ImageUtil/rotate_flip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ImageUtil/Image.h"
#include "ImageUtil/RowBands.h"
#include "ImageUtil/Transpose.h"

namespace ImageUtil {
namespace {

// Pixel layouts by orvix::PixelFormat value; RGB32 and RGB64 come out opaque (see detail::copy_pixel).
template <int Format, int Bytes> struct Layout {
    static constexpr int format = Format;
    static constexpr int bytes = Bytes;
    static void copy(uint8_t* d, const uint8_t* s) { detail::copy_pixel<Bytes>(d, s); }
};
using Rgb24 = Layout<1, 3>;
using Rgb32 = Layout<2, 4>;
using Rgb64 = Layout<3, 8>;
using Mono8 = Layout<4, 1>;
using Mono16 = Layout<9, 2>;

// Turns the quarter-turn copy into a transpose with the source's pixels contiguous: output (i, j) is the pixel
// at first + j * rowStep + i * colStep * bytes, with colStep +1 or -1. A column walked leftwards is the same
// transpose written into the output rows bottom to top.
template <typename Px>
void transpose_source(const uint8_t* first, int64_t rowStep, int64_t colStep, uint8_t* dst, int64_t pitch, int64_t outW,
                      int64_t outH)
{
    if (colStep < 0) {
        first -= (outH - 1) * Px::bytes;
        dst += (outH - 1) * pitch;
        pitch = -pitch;
    }
    // Bands of tiles of the strips of output rows (source columns): each band reads and writes its own memory.
    const auto tiles = static_cast<uint32_t>(detail::tile_count<Px::bytes>(outW, outH));
    for_each_row_band(tiles, uint64_t(outW) * uint64_t(outH) * Px::bytes * 2, [&](uint32_t t0, uint32_t t1) {
        detail::transpose_tiles<Px::bytes>(first, rowStep, dst, pitch, outW, outH, t0, t1);
    });
}

// Which picture pixel lands at output (i, j): the mirrors are applied first, then the clockwise turn.
// Expressed as a start pixel and a step per output column, both in picture (row, column) units.
struct Walk {
    int64_t row0, col0; // source pixel of output (i, 0)
    int64_t drow, dcol; // change per output column
};

template <int Angle, bool V, bool H> Walk walk_for_row(int64_t i, int64_t W, int64_t H_)
{
    // After mirroring, picture pixel (r, c) is read from source (mr(r), mc(c)).
    auto mr = [&](int64_t r) { return V ? H_ - 1 - r : r; };
    auto mc = [&](int64_t c) { return H ? W - 1 - c : c; };
    if constexpr (Angle == 0) // out (i, j) = mirrored (i, j)
        return {mr(i), mc(0), 0, H ? -1 : 1};
    else if constexpr (Angle == 180) // out (i, j) = mirrored (H-1-i, W-1-j)
        return {mr(H_ - 1 - i), mc(W - 1), 0, H ? 1 : -1};
    else if constexpr (Angle == 90) // out (i, j) = mirrored (H-1-j, i)
        return {mr(H_ - 1), mc(i), V ? 1 : -1, 0};
    else // 270: out (i, j) = mirrored (j, W-1-i)
        return {mr(0), mc(W - 1 - i), V ? -1 : 1, 0};
}

void ensure_target(std::shared_ptr<orvix::IImageBuffer>& target, uint32_t w, uint32_t h, int format)
{
    if (!target || static_cast<uint32_t>(target->width()) != w || static_cast<uint32_t>(target->height()) != h ||
        static_cast<int>(target->pixelFormat()) != format)
        target = std::make_shared<Image>(w, h, static_cast<orvix::PixelFormat>(format));
}

template <int Angle, bool V, bool H, typename Px>
void copy_pixels(const kelpix::image_descriptor& src, std::shared_ptr<orvix::IImageBuffer>& target)
{
    const int64_t W = src.width, Hh = src.height;
    const int64_t outW = (Angle == 90 || Angle == 270) ? Hh : W;
    const int64_t outH = (Angle == 90 || Angle == 270) ? W : Hh;
    ensure_target(target, uint32_t(outW), uint32_t(outH), Px::format);
    orvix::IImageBuffer& out = *target;
    uint8_t* dst = static_cast<uint8_t*>(out.lock());
    const int64_t pitch = out.pitch();
    const uint8_t* base = src.bottom_up && Hh > 0 ? src.data + (Hh - 1) * int64_t(src.stride) : src.data;
    const int64_t rowStep = src.bottom_up ? -int64_t(src.stride) : int64_t(src.stride);
    if constexpr (Angle == 90 || Angle == 270) {
        // Output row i is a source column walked down (or up) the rows: a transpose of the source. The walk is
        // the same for every row but for its column, one pixel apart from row to row.
        if (outH > 0 && outW > 0) {
            const Walk w0 = walk_for_row<Angle, V, H>(0, W, Hh);
            const int64_t colStep = outH > 1 ? walk_for_row<Angle, V, H>(1, W, Hh).col0 - w0.col0 : 1;
            transpose_source<Px>(base + w0.row0 * rowStep + w0.col0 * Px::bytes, w0.drow * rowStep, colStep, dst, pitch,
                                 outW, outH);
        }
    } else {
        for (int64_t i = 0; i < outH; ++i) {
            const Walk w = walk_for_row<Angle, V, H>(i, W, Hh);
            uint8_t* d = dst + i * pitch;
            const uint8_t* s = base + w.row0 * rowStep + w.col0 * Px::bytes;
            if constexpr (Angle == 0 && !H) {
                std::memcpy(d, s, static_cast<std::size_t>(W) * Px::bytes);
            } else {
                const int64_t step = w.drow * rowStep + w.dcol * Px::bytes;
                for (int64_t j = 0; j < outW; ++j)
                    Px::copy(d + j * Px::bytes, s + j * step);
            }
        }
    }
    out.unlock();
}

template <int Angle, bool V, bool H>
void create_img_item(const kelpix::image_descriptor& src, std::shared_ptr<orvix::IImageBuffer>& target)
{
    switch (src.format) {
    case 1:
        return copy_pixels<Angle, V, H, Rgb24>(src, target);
    case 2:
        return copy_pixels<Angle, V, H, Rgb32>(src, target);
    case 3:
        return copy_pixels<Angle, V, H, Rgb64>(src, target);
    case 4:
        return copy_pixels<Angle, V, H, Mono8>(src, target);
    case 9:
        return copy_pixels<Angle, V, H, Mono16>(src, target);
    default:
        break;
    }
}

template <int Angle>
void dispatch_flips(const kelpix::image_descriptor& src, bool v, bool h, std::shared_ptr<orvix::IImageBuffer>& target)
{
    if (v)
        h ? create_img_item<Angle, true, true>(src, target) : create_img_item<Angle, true, false>(src, target);
    else
        h ? create_img_item<Angle, false, true>(src, target) : create_img_item<Angle, false, false>(src, target);
}

} // namespace

std::shared_ptr<orvix::IImageBuffer> rotate_flip_image(const kelpix::image_descriptor& source, int angle,
                                                       bool flip_vertical, bool flip_horizontal,
                                                       std::shared_ptr<orvix::IImageBuffer>& target)
{
    switch (source.format) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
        break;
    case 0: // no image in, no image out
        target.reset();
        return target;
    default:
        if (source.format >= 5 && source.format <= 14)
            throw std::runtime_error("create_img_item: Invalid Image Type");
        // Packed and 4:1:1 layouts (and unknown values) used to come back as an empty image that callers
        // went on to save or dereference; refuse them as loudly as the Bayer layouts.
        throw std::runtime_error("create_img_item: Invalid Image Type (pixel format " + std::to_string(source.format) +
                                 " cannot be rotated or flipped)");
    }
    switch (angle) {
    case 90:
        dispatch_flips<90>(source, flip_vertical, flip_horizontal, target);
        break;
    case 180:
        dispatch_flips<180>(source, flip_vertical, flip_horizontal, target);
        break;
    case 270:
        dispatch_flips<270>(source, flip_vertical, flip_horizontal, target);
        break;
    default:
        dispatch_flips<0>(source, flip_vertical, flip_horizontal, target);
        break;
    }
    return target;
}

} // namespace ImageUtil
