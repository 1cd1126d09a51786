/*
 * Creates image buffers on the caller's allocator callbacks or on 64-byte aligned heap memory, and
 * ends them when their last reference goes. allocateBuffer stores in freeMemory how the memory is
 * given back, and the buffer's destructor runs it. unrefBuffer first offers the buffer to its
 * recycle function, if it has one, and deletes it when that declines.
 */
#include "ImageBuffer.h"

#include "Api.h"
#include "Media.h"

#include <cstdlib>

namespace vyncore {

std::shared_ptr<Allocator> makeAllocator(vyn_allocate_buffer_callback a, vyn_free_buffer_callback f,
                                         vyn_allocator_release_callback r, void* ctx)
{
    // No callbacks at all means no allocator, and allocateBuffer then takes its own memory.
    if (!a && !f && !r)
        return nullptr;
    if (!a || !f)
        fail(VYN_ERROR_INVALID_PARAMETER, "An allocator needs both its allocate and free callbacks");
    auto* alloc = new Allocator{a, f, r, ctx};
    return std::shared_ptr<Allocator>(alloc, [](Allocator* p) {
        if (p->release)
            callUser("Allocator::release()", [&] { p->release(p->context); });
        delete p;
    });
}

size_t minimumPitch(uint32_t pixelFormat, int32_t width)
{
    return pixelFormatPitch(pixelFormat, width);
}

int32_t bitsPerPixel(uint32_t pixelFormat)
{
    return pixelFormatBits(pixelFormat);
}

VYN_IMAGE_BUFFER* allocateBuffer(const vyn_image_type& type, size_t pitch, size_t size,
                                 const std::shared_ptr<Allocator>& allocator)
{
    if (type.width <= 0 || type.height <= 0 || type.width > 65535 || type.height > 65535)
        fail(VYN_ERROR_INVALID_PARAMETER,
             "Invalid image size " + std::to_string(type.width) + "x" + std::to_string(type.height));
    size_t least = minimumPitch(type.pixel_format, type.width);
    if (least == 0)
        fail(VYN_ERROR_INVALID_PARAMETER, "Unknown pixel format " + std::to_string(type.pixel_format));
    if (pitch == 0)
        pitch = least;
    if (pitch < least)
        fail(VYN_ERROR_INVALID_PARAMETER,
             "Pitch " + std::to_string(pitch) + " is below the least pitch " + std::to_string(least));
    // A smaller request, 0 included, grows to hold each row at full pitch.
    size = std::max(size, pitch * size_t(type.height));
    auto* b = new VYN_IMAGE_BUFFER;
    b->type = type;
    b->pitch = pitch;
    b->size = size;
    if (allocator) {
        void* mem = nullptr;
        void* tag = nullptr;
        bool ok = false;
        callUser("Allocator::allocate()", [&] { ok = allocator->allocate(allocator->context, size, 64, &mem, &tag); });
        if (!ok || !mem) {
            delete b;
            fail(VYN_ERROR_INTERNAL, "The buffer allocator failed");
        }
        b->data = static_cast<uint8_t*>(mem);
        // Holding the shared allocator here keeps its context unreleased until this memory is
        // freed, even after the other owners have let go.
        b->freeMemory = [allocator, mem, size, tag] {
            callUser("Allocator::free()", [&] { allocator->free(allocator->context, mem, size, tag); });
        };
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 128.
        void* mem = std::aligned_alloc(64, (size + 63) / 64 * 64);
        if (!mem) {
            delete b;
            fail(VYN_ERROR_INTERNAL, "Out of memory for a buffer of " + std::to_string(size) + " bytes");
        }
        b->data = static_cast<uint8_t*>(mem);
        b->freeMemory = [mem] { std::free(mem); };
    }
    return b;
}

void unrefBuffer(VYN_IMAGE_BUFFER* b)
{
    if (!b || b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (b->recycle) {
        // The copy keeps the function alive while it runs, even if the call replaces the member.
        auto recycle = b->recycle;
        // The count is back at one before the call, since a buffer kept for reuse may be handed
        // out at once. After a true result the buffer is no longer ours to touch.
        b->refs.store(1);
        if (recycle(b))
            return;
        b->refs.store(0);
    }
    delete b;
}

} // namespace vyncore
