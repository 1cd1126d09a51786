/*
 * Declares an owner for one library buffer pool reference, along with the cache limits and
 * allocation options that go with it. A pool is made through create, getBuffer then yields shared
 * image buffers from it, and destruction drops the reference. Calls made without an Error use the
 * calling thread's own default object.
 */
#pragma once

#include "vyn/Error.h"
#include "vyn/ImageBuffer.h"
#include "vyn/QueueSink.h"
#include "vyn/detail/CInterface.h"

#include <cstdint>
#include <memory>

namespace vyn {

struct BufferPoolConfig {
    uint64_t cacheBuffersMax = 1;
    uint64_t cacheBytesMax = 0;
};

// Zero: the library's defaults.
struct BufferOptions {
    int64_t alignment = 0;
    int64_t pitch = 0;
    int64_t bufferSize = 0;
};

// Hands out image buffers for converted copies.
class BufferPool {
public:
    // Takes over the caller's reference, so the caller must not unref the handle afterwards.
    explicit BufferPool(c_interface::VYN_BUFFER_POOL* handle) : handle_(handle) {}
    ~BufferPool();
    // A copy would unref the same handle a second time.
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // Empty after a failure.
    static std::shared_ptr<BufferPool> create(const BufferPoolConfig& config = {},
                                              std::shared_ptr<BufferAllocator> allocator = {},
                                              Error& err = Error::followLibraryBehavior());

    std::shared_ptr<ImageBuffer> getBuffer(const ImageType& type, const BufferOptions& options = {},
                                           Error& err = Error::followLibraryBehavior());

private:
    c_interface::VYN_BUFFER_POOL* handle_;
};

} // namespace vyn
