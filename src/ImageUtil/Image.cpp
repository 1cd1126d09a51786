/*
 * Creates owned images whose row pitch follows from width and pixel format, and describes any
 * image buffer as a plain descriptor of pointer, size, stride and format.
 */
#include "ImageUtil/Image.h"

#include <stdexcept>

#include "ImageUtil/PixelFormatTables.h"

namespace ImageUtil {
namespace {
// For example, width 640 at 10 bits per pixel gives 6400 / 8 = 800 bytes.
int checked_pitch(uint32_t width, orvix::PixelFormat format)
{
    const int bits = bits_per_pixel(static_cast<int>(format));
    if (bits == 0)
        throw std::runtime_error("Unknown PixelFormat.");
    return static_cast<int>(static_cast<uint32_t>(width * static_cast<uint32_t>(bits)) / 8u);
}
} // namespace

// The pitch is computed among the base's arguments, so an unknown format throws before any pixmap
// is constructed.
Image::Image(uint32_t width, uint32_t height, orvix::PixelFormat format)
    : orvix::Pixmap(static_cast<int>(width), static_cast<int>(height), checked_pitch(width, format), format)
{
}

Image::~Image() = default;

kelpix::image_descriptor lock_image_descriptor(const std::shared_ptr<orvix::IImageBuffer>& image)
{
    kelpix::image_descriptor d;
    if (!image) // e.g. the empty result of rotating a frame that held no image
        return d;
    d.data = static_cast<uint8_t*>(image->lock());
    d.width = static_cast<uint32_t>(image->width());
    d.height = static_cast<uint32_t>(image->height());
    d.stride = static_cast<uint32_t>(image->pitch());
    d.format = static_cast<int32_t>(image->pixelFormat());
    return d;
}

} // namespace ImageUtil
