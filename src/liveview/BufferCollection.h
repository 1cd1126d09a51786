#pragma once
#include "orvix/IImageBuffer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

// A first-in first-out queue of image buffers that several threads may use; each operation holds the queue's
// own lock for its whole duration and calls nothing outside the queue meanwhile.
class BufferQueue {
public:
    // Room for more buffers than a collection ever holds, so that the queue never allocates once made.
    BufferQueue() { items_.reserve(8); }

    void push(std::shared_ptr<orvix::IImageBuffer> buffer);
    bool tryPop(std::shared_ptr<orvix::IImageBuffer>& buffer);
    void clear();
    // Moves every element, front first, to the back of the other queue (this queue's lock first).
    void moveAllTo(BufferQueue& other);
    size_t size();

private:
    std::vector<std::shared_ptr<orvix::IImageBuffer>> items_;
    std::mutex mutex_;
};

// Hands camera frames from the thread that delivers them (the writer) to the paint pass (the reader) through
// three reusable buffers. The writer fills a free buffer without any lock and publishes it as the newest frame
// as soon as it is filled; the reader takes the newest frame and gives the buffer back. Neither side waits:
// without a free buffer the writer's frame is dropped. Every buffer the collection holds is locked (a GPU
// buffer stays mapped), so the writer can fill it on any thread; the reader unlocks it only while it uploads.
class BufferCollection {
public:
    // Makes one GPU buffer (width, height, pitch, format); called on the thread that owns the OpenGL context.
    using BufferFactory =
        std::function<std::shared_ptr<orvix::IImageBuffer>(int width, int height, int pitch, orvix::PixelFormat)>;

    BufferCollection() = default;
    // GPU buffers come from the factory instead of the application context.
    explicit BufferCollection(BufferFactory gpuFactory) : gpuFactory_(std::move(gpuFactory)) {}
    ~BufferCollection();

    // Drops what the collection held and fills it with three locked buffers of that geometry: memory buffers, or
    // GPU buffers (falling back to memory buffers, with an error in the log, when a GPU buffer fails).
    void initialize(int width, int height, unsigned pitch, orvix::PixelFormat format, bool useMemoryBuffers);
    // Writer: fills a free buffer and publishes it; false (fill not called) when none is free or the collection
    // is empty. An exception of the fill function returns the buffer to the free ones unpublished.
    bool write(const std::function<void(std::shared_ptr<orvix::IImageBuffer>&)>& fill);
    // Reader: the newest published buffer, false when nothing new is ready.
    bool read(std::shared_ptr<orvix::IImageBuffer>& buffer);
    // Reader: gives a buffer back (a null one is ignored; after reset the buffer is dropped).
    void release(std::shared_ptr<orvix::IImageBuffer> buffer);
    void reset();

    size_t freeCount();
    size_t readyCount() { return ready_.size(); }

private:
    BufferFactory gpuFactory_;
    std::unique_ptr<BufferQueue> free_;
    std::shared_ptr<orvix::IImageBuffer> current_;
    BufferQueue ready_;
};

} // namespace app
