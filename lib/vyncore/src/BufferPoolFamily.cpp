// vyn_bufferpool_ functions: buffers of any type, with a small cache of returned buffers for reuse.
#include "Api.h"
#include "Handles.h"
#include "ImageBuffer.h"

#include <mutex>
#include <vector>

using namespace vyncore;

namespace {
// Idle buffers and their limits, guarded by the mutex. The defaults keep one buffer; maxBytes 0
// means no byte limit, while maxBuffers 0 keeps nothing.
struct PoolCache {
    std::mutex mutex;
    std::vector<VYN_IMAGE_BUFFER*> free;
    uint64_t maxBuffers = 1, maxBytes = 0;
    // Sum of the sizes of the buffers in free; it has to change together with that list.
    size_t bytes = 0;
    bool closed = false;
    ~PoolCache()
    {
        for (auto* b : free)
            delete b;
    }
};
} // namespace

struct VYN_BUFFER_POOL : vyncore::RefCounted {
    ~VYN_BUFFER_POOL() override
    {
        // The list is emptied under the lock but the buffers are deleted after it, so the mutex is
        // not held while they are freed.
        std::vector<VYN_IMAGE_BUFFER*> gone;
        {
            std::lock_guard lock(cache->mutex);
            // Stops a recycle call that locked its weak pointer just before the pool went from
            // putting a buffer into the emptied list.
            cache->closed = true;
            gone.swap(cache->free);
            cache->bytes = 0;
        }
        for (auto* b : gone)
            delete b;
    }
    std::shared_ptr<PoolCache> cache = std::make_shared<PoolCache>();
    std::shared_ptr<Allocator> allocator;
};

extern "C" {

// A null config leaves the default limits and a null allocator.
VYN_API bool vyn_bufferpool_create(VYN_BUFFER_POOL** pool, const vyn_bufferpool_config* config)
{
    return guarded(false, [&] {
        requireOut(pool);
        auto* p = new VYN_BUFFER_POOL;
        if (config) {
            try {
                p->allocator = makeAllocator(config->allocate_buffer, config->free_buffer, config->allocator_release,
                                             config->allocator_context);
            } catch (...) {
                // Nothing else owns the new pool yet, so a throwing makeAllocator would leak it.
                delete p;
                throw;
            }
            p->cache->maxBuffers = config->cache_buffers_max;
            p->cache->maxBytes = config->cache_bytes_max;
        }
        *pool = p;
        return true;
    });
}

VYN_API bool vyn_bufferpool_get_buffer(VYN_BUFFER_POOL* pool, const vyn_image_type* type,
                                       const vyn_bufferpool_allocation_options* options, VYN_IMAGE_BUFFER** out)
{
    return guarded(false, [&] {
        requireOut(out);
        require(pool, "buffer pool");
        if (!type)
            fail(VYN_ERROR_INVALID_PARAMETER, "Image type is NULL");
        int64_t pitch = options ? options->pitch : 0, size = options ? options->buffer_size : 0;
        if (pitch < 0 || size < 0)
            fail(VYN_ERROR_INVALID_PARAMETER, "Negative pitch or size");
        size_t wantPitch = pitch ? size_t(pitch) : minimumPitch(type->pixel_format, type->width);
        VYN_IMAGE_BUFFER* b = nullptr;
        {
            std::lock_guard lock(pool->cache->mutex);
            auto& free = pool->cache->free;
            for (auto it = free.begin(); it != free.end(); ++it) {
                VYN_IMAGE_BUFFER* c = *it;
                // The pitch must match exactly, the size may be larger: pitch 640 and height 480
                // need at least 307200 bytes, or the requested size if that is more.
                if (c->pitch == wantPitch && c->size >= size_t(size) && c->size >= wantPitch * size_t(type->height)) {
                    b = c;
                    pool->cache->bytes -= c->size;
                    free.erase(it);
                    break;
                }
            }
        }
        if (b) {
            // The match looks only at pitch and size, so the buffer may still carry another image
            // type.
            b->type = *type;
            b->captureTimeNs.reset(); // a reused buffer starts as a new one would
        } else {
            b = allocateBuffer(*type, size_t(pitch), size_t(size), pool->allocator);
            // Weak, because a cached buffer holding a shared pointer would keep alive the very
            // cache that holds it.
            std::weak_ptr<PoolCache> weak = pool->cache;
            b->recycle = [weak](VYN_IMAGE_BUFFER* r) {
                auto cache = weak.lock();
                if (!cache)
                    return false;
                std::lock_guard lock(cache->mutex);
                // With maxBytes 1000 and 600 bytes cached, a 500-byte buffer is refused and a
                // 400-byte one still fits. False means the cache did not take the buffer.
                if (cache->closed || cache->free.size() >= cache->maxBuffers ||
                    (cache->maxBytes && cache->bytes + r->size > cache->maxBytes))
                    return false;
                cache->free.push_back(r);
                cache->bytes += r->size;
                return true;
            };
        }
        *out = b;
        return true;
    });
}

VYN_API void vyn_bufferpool_unref(VYN_BUFFER_POOL* pool)
{
    guardedUnref(pool);
}

} // extern "C"
