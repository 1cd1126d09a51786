#pragma once
#include <cstdint>
#include <memory>

#include "ImageUtil/image_descriptor.h"
#include "orvix/Pixmap.h"

namespace ImageUtil {

// An owned, zero-filled in-memory image of any image type 1 to 31; rows are packed
// (pitch = width * bits per pixel / 8, rounded down).
class Image : public orvix::Pixmap {
public:
    // Throws std::runtime_error "Unknown PixelFormat." for a format outside 1 to 31.
    Image(uint32_t width, uint32_t height, orvix::PixelFormat format);
    ~Image() override;
};

// Describes an image buffer (lock() gives the data; nothing is unlocked); both flags false. An empty pointer
// gives the all-zero descriptor (no image).
kelpix::image_descriptor lock_image_descriptor(const std::shared_ptr<orvix::IImageBuffer>& image);

} // namespace ImageUtil
