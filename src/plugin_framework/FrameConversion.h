#pragma once
#include "ImageUtil/image_descriptor.h"

#include <memory>

namespace vyn {
class BufferPool;
class ImageBuffer;
} // namespace vyn

namespace app::Plugin {

// Any thread. The frame converted into a buffer of the pool, in the plain format that image files take (Mono8,
// Mono16, BGR8, BGRa8 or BGRa16), with the frame's capture time; holder keeps the pixels the result describes. The
// all-zero descriptor and an empty holder when the frame cannot be converted (logged).
kelpix::image_descriptor convertFrame(const kelpix::image_descriptor& image,
                                      const std::shared_ptr<vyn::BufferPool>& pool,
                                      std::shared_ptr<vyn::ImageBuffer>& holder);

} // namespace app::Plugin
