#pragma once
#include <memory>

#include "ImageUtil/image_descriptor.h"
#include "vyn/BufferPool.h"
#include "vyn/ImageBuffer.h"
#include "vyn/ImageType.h"

namespace ImageUtil {

// A buffer of the type from the pool; empty (and the library's error logged) when none can be had.
std::shared_ptr<vyn::ImageBuffer> get_pool_buffer(vyn::BufferPool& pool, vyn::ImageType& type);

// The frame itself when it is already Mono8, Mono16, BGR8, BGRa8 or BGRa16; otherwise a pool buffer of its
// conversion format (get_sink_format) holding the converted frame. Empty on failure (logged).
std::shared_ptr<vyn::ImageBuffer> convert_buffer(std::shared_ptr<vyn::ImageBuffer> source,
                                                 std::shared_ptr<vyn::BufferPool> pool);

// Describes a library buffer without copying; the all-zero descriptor (logged) when it cannot be read.
// The caller keeps the buffer referenced while the descriptor is in use.
kelpix::image_descriptor get_image_descriptor(vyn::ImageBuffer& buffer);

} // namespace ImageUtil
