#include "device/VideoFormat.h"

#include "vyn/ImageBuffer.h"

namespace app {

VideoFormat::VideoFormat(uint32_t pixelFormat, int64_t w, int64_t h)
    : width(w), height(h), pixelFormatName(vyn::pixelFormatName(pixelFormat))
{
    text = pixelFormatName + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

} // namespace app
