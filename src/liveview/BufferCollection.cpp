#include "liveview/BufferCollection.h"

#include "application/IApplicationContext.h"
#include "orvix/Pixmap.h"
#include "orvix/glgraphics/Pixelbuffer.h"

#include <spdlog/spdlog.h>

namespace app {

void BufferQueue::push(std::shared_ptr<orvix::IImageBuffer> buffer)
{
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(buffer));
}

bool BufferQueue::tryPop(std::shared_ptr<orvix::IImageBuffer>& buffer)
{
    std::lock_guard lock(mutex_);
    if (items_.empty())
        return false;
    buffer = std::move(items_.front());
    items_.erase(items_.begin());
    return true;
}

void BufferQueue::clear()
{
    std::lock_guard lock(mutex_);
    // Front first, as the buffers were queued.
    for (auto& item : items_)
        item.reset();
    items_.clear();
}

void BufferQueue::moveAllTo(BufferQueue& other)
{
    std::lock_guard lock(mutex_);
    for (auto& item : items_)
        other.push(std::move(item));
    items_.clear();
}

size_t BufferQueue::size()
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

BufferCollection::~BufferCollection() = default;

void BufferCollection::initialize(int width, int height, unsigned pitch, orvix::PixelFormat format,
                                  bool useMemoryBuffers)
{
    if (free_)
        reset();
    free_ = std::make_unique<BufferQueue>();
    const int ipitch = static_cast<int>(pitch);
    bool memory = useMemoryBuffers;
    if (!memory) {
        try {
            for (int i = 0; i < 3; ++i) {
                std::shared_ptr<orvix::IImageBuffer> buffer;
                if (gpuFactory_)
                    buffer = gpuFactory_(width, height, ipitch, format);
                else
                    buffer = application::get_application_context()->create_pixel_buffer(width, height, ipitch,
                                                                                          format);
                if (!buffer)
                    throw std::runtime_error("no pixel buffer");
                buffer->lock();
                free_->push(std::move(buffer));
            }
        } catch (const std::exception& e) {
            spdlog::error("BufferCollection::initialize: {0}", e.what());
            memory = true;
        } catch (const char* text) {
            spdlog::error("BufferCollection::initialize: {0}", text);
            memory = true;
        }
    }
    if (memory) {
        for (int i = 0; i < 3; ++i) {
            auto buffer = std::make_shared<orvix::Pixmap>(width, height, ipitch, format);
            buffer->lock();
            free_->push(std::move(buffer));
        }
    }
}

bool BufferCollection::write(const std::function<void(std::shared_ptr<orvix::IImageBuffer>&)>& fill)
{
    if (!free_)
        return false;
    std::shared_ptr<orvix::IImageBuffer> buffer;
    if (!free_->tryPop(buffer))
        return false;
    current_ = buffer;
    try {
        fill(buffer);
    } catch (...) {
        current_.reset();
        free_->push(std::move(buffer));
        throw;
    }
    // Complete now: the frame the reader sees next is this one, not the one before it.
    ready_.moveAllTo(*free_);
    ready_.push(std::move(buffer));
    current_.reset();
    return true;
}

bool BufferCollection::read(std::shared_ptr<orvix::IImageBuffer>& buffer)
{
    return ready_.tryPop(buffer);
}

void BufferCollection::release(std::shared_ptr<orvix::IImageBuffer> buffer)
{
    if (buffer && free_)
        free_->push(std::move(buffer));
}

void BufferCollection::reset()
{
    if (free_) {
        current_.reset();
        free_->clear();
    }
    ready_.clear();
    free_.reset();
}

size_t BufferCollection::freeCount()
{
    return free_ ? free_->size() : 0;
}

} // namespace app
