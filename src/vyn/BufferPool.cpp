/*
 * Turns the C binding's buffer pool calls into shared C++ objects. One call builds the pool and
 * another draws image buffers from it; both fill a C struct, make the library call and report the
 * outcome through err. After a failure the caller gets an empty pointer, unless err is set to
 * throw.
 */
#include "vyn/BufferPool.h"

#include "vyn/detail/Result.h"

namespace vyn {

BufferPool::~BufferPool()
{
    vyn_bufferpool_unref(handle_);
}

std::shared_ptr<BufferPool> BufferPool::create(const BufferPoolConfig& config, std::shared_ptr<BufferAllocator>,
                                               Error& err)
{
    vyn_bufferpool_config c{};
    c.cache_buffers_max = config.cacheBuffersMax;
    c.cache_bytes_max = config.cacheBytesMax;
    c_interface::VYN_BUFFER_POOL* handle = nullptr;
    // The reference in handle passes to the new BufferPool, whose destructor gives it back.
    if (vyn_bufferpool_create(&handle, &c))
        return detail::succeedWith(err, std::make_shared<BufferPool>(handle));
    return detail::failWith(err, std::shared_ptr<BufferPool>());
}

std::shared_ptr<ImageBuffer> BufferPool::getBuffer(const ImageType& type, const BufferOptions& options, Error& err)
{
    vyn_image_type t{type.pixelFormat, type.width, type.height};
    vyn_bufferpool_allocation_options o{options.alignment, options.pitch, options.bufferSize};
    c_interface::VYN_IMAGE_BUFFER* buffer = nullptr;
    // adopt takes over the reference returned in buffer, so none is released here.
    if (vyn_bufferpool_get_buffer(handle_, &t, &o, &buffer))
        return detail::succeedWith(err, ImageBuffer::adopt(buffer));
    return detail::failWith(err, std::shared_ptr<ImageBuffer>());
}

} // namespace vyn
