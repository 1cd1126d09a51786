#include "plugin_framework/FrameConversion.h"

#include "ImageUtil/PixelFormatTables.h"
#include "device/SdkBuffers.h"
#include "vyn/BufferPool.h"
#include "vyn/ImageBuffer.h"

namespace app::Plugin {

kelpix::image_descriptor convertFrame(const kelpix::image_descriptor& image,
                                      const std::shared_ptr<vyn::BufferPool>& pool,
                                      std::shared_ptr<vyn::ImageBuffer>& holder)
{
    holder.reset();
    vyn::Error err(vyn::ErrorMode::Record);
    const uint32_t code = ImageUtil::to_vyn_pixel_format(image.format);
    auto wrapped = vyn::ImageBuffer::wrapMemory(
        image.data, static_cast<size_t>(image.height) * image.stride, image.stride,
        vyn::ImageType{code, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)}, {}, err);
    if (code != 0 && !err.isError() && wrapped) {
        holder = ImageUtil::convert_buffer(wrapped, pool);
    }
    if (!holder)
        return {};
    kelpix::image_descriptor converted = ImageUtil::get_image_descriptor(*holder);
    converted.capture_ns = image.capture_ns; // the copy shows the camera's frame
    return converted;
}

} // namespace app::Plugin
