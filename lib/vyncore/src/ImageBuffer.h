// Image buffers: memory plus image type. A buffer's last unref either hands it back to its owner (queue sink,
// pool) for reuse or frees its memory.
#pragma once

#include "Handles.h"
#include "vyncore.h"

#include <functional>
#include <memory>
#include <optional>

struct VYN_IMAGE_BUFFER : vyncore::RefCounted {
    ~VYN_IMAGE_BUFFER() override
    {
        if (freeMemory)
            freeMemory();
    }
    vyn_image_type type{};
    size_t pitch = 0;
    size_t size = 0;
    uint8_t* data = nullptr;
    // Nanoseconds on the host's steady clock; set by whoever fills the buffer (the stream, or the caller).
    std::optional<int64_t> captureTimeNs;
    std::function<void()> freeMemory;
    // Takes the buffer back at its last unref (true: kept for reuse, not deleted). Any thread.
    std::function<bool(VYN_IMAGE_BUFFER*)> recycle;
};

namespace vyncore {

// Memory for buffers: the caller's allocator callbacks or the library's own aligned memory.
struct Allocator {
    vyn_allocate_buffer_callback allocate = nullptr;
    vyn_free_buffer_callback free = nullptr;
    vyn_allocator_release_callback release = nullptr;
    void* context = nullptr;
};

// Shared by the owners of an allocator; releases the allocator context when the last one goes.
std::shared_ptr<Allocator> makeAllocator(vyn_allocate_buffer_callback a, vyn_free_buffer_callback f,
                                         vyn_allocator_release_callback r, void* ctx);

size_t minimumPitch(uint32_t pixelFormat, int32_t width);
int32_t bitsPerPixel(uint32_t pixelFormat); // 0 when unknown
// A new buffer (one reference) of that type; pitch 0 chooses the least pitch.
VYN_IMAGE_BUFFER* allocateBuffer(const vyn_image_type& type, size_t pitch, size_t size,
                                 const std::shared_ptr<Allocator>& allocator);
void unrefBuffer(VYN_IMAGE_BUFFER* b);

} // namespace vyncore
