// The queue sink and the vyn_sink_ / vyn_queuesink_ functions.
#include "Api.h"
#include "QueueSink.h"

#include <algorithm>

namespace vyncore {

// Held through a shared_ptr so that a buffer's recycle function can reach it weakly: a buffer
// released after the sink is gone finds no State instead of a dangling one.
struct QueueSink::State {
    std::mutex mutex;
    bool connected = false;
    uint64_t generation = 0; // buffers of an earlier connection are not reused
    vyn_image_type type{};
    // allocated counts the buffers made for this connection wherever they are: free, in output,
    // being filled or held by the listener. Taking or popping one does not lower it.
    size_t limit = 0, allocated = 0;
    std::deque<VYN_IMAGE_BUFFER*> free, output;

    // The caller holds mutex. Buffers that were popped or are being filled are in neither queue,
    // so they survive this and are dealt with when they come back.
    void clear()
    {
        for (auto* b : free)
            delete b;
        for (auto* b : output)
            delete b;
        free.clear();
        output.clear();
    }
};

QueueSink::QueueSink(const vyn_queuesink_config& config) : config_(config), state_(std::make_shared<State>())
{
    if (config.accepted_pixel_formats && config.num_accepted_pixel_formats)
        accepted_.assign(config.accepted_pixel_formats,
                         config.accepted_pixel_formats + config.num_accepted_pixel_formats);
    // The formats were copied above, so the pointer to the caller's array is dropped: the array
    // need not outlive the constructor.
    config_.accepted_pixel_formats = nullptr;
    allocator_ =
        makeAllocator(config.allocate_buffer, config.free_buffer, config.allocator_release, config.allocator_context);
}

QueueSink::~QueueSink()
{
    {
        // A recycle call on another thread may have locked the weak pointer already. It then waits
        // here and finds connected false.
        std::lock_guard lock(state_->mutex);
        state_->connected = false;
        state_->clear();
    }
    // Runs after the queued buffers are deleted and outside the mutex, so the listener's callback
    // cannot block on it.
    if (config_.release)
        callUser("QueueSink::release()", [&] { config_.release(config_.context); });
}

bool QueueSink::accepts(uint32_t pixelFormat) const
{
    // An empty list means no restriction, so every format is accepted.
    return accepted_.empty() || std::find(accepted_.begin(), accepted_.end(), pixelFormat) != accepted_.end();
}

void QueueSink::connect(const vyn_image_type& type, size_t bufferLimit)
{
    std::lock_guard lock(state_->mutex);
    state_->clear();
    state_->connected = true;
    // Buffers still held from the previous connection carry the old number and fail the check in
    // their recycle function.
    ++state_->generation;
    state_->type = type;
    state_->limit = bufferLimit;
    // Buffers held from before do not count: with a limit of 16 and three still held, 16 new ones
    // may be made.
    state_->allocated = 0;
}

void QueueSink::disconnect()
{
    std::lock_guard lock(state_->mutex);
    state_->connected = false;
    ++state_->generation;
    state_->clear();
}

VYN_IMAGE_BUFFER* QueueSink::takeFree()
{
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->connected)
            return nullptr;
        if (!state_->free.empty()) {
            auto* b = state_->free.front();
            state_->free.pop_front();
            return b;
        }
        // Every buffer is waiting or held: the frame is dropped (each queued buffer keeps its frames-queued call).
        if (state_->allocated >= state_->limit)
            return nullptr;
    }
    // Called with the mutex released, because allocAndQueue() locks the same non-recursive mutex.
    allocAndQueue(1);
    std::lock_guard lock(state_->mutex);
    // The lock was given up in between, so the new buffer may have been taken or cleared by
    // another thread.
    if (state_->free.empty())
        return nullptr;
    auto* b = state_->free.front();
    state_->free.pop_front();
    return b;
}

// Takes ownership of b: it goes to the listener's queue, or is deleted if the sink was
// disconnected while it was being filled.
void QueueSink::putFilled(VYN_IMAGE_BUFFER* b)
{
    std::lock_guard lock(state_->mutex);
    if (state_->connected)
        state_->output.push_back(b);
    else
        delete b;
}

void QueueSink::putBack(VYN_IMAGE_BUFFER* b)
{
    std::lock_guard lock(state_->mutex);
    // Goes to the front, so an unused buffer is the next one takeFree() hands out.
    if (state_->connected)
        state_->free.push_front(b);
    else
        delete b;
}

// Hands over the oldest filled buffer, which then belongs to the caller. An empty queue is
// reported as an error, not as a null pointer.
VYN_IMAGE_BUFFER* QueueSink::pop()
{
    std::lock_guard lock(state_->mutex);
    if (state_->output.empty())
        fail(VYN_ERROR_NO_DATA, "No filled buffer is waiting");
    auto* b = state_->output.front();
    state_->output.pop_front();
    return b;
}

void QueueSink::allocAndQueue(uint64_t count)
{
    vyn_image_type type;
    uint64_t generation;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->connected)
            fail(VYN_ERROR_INVALID_OPERATION, "The sink is not connected to a stream");
        type = state_->type;
        generation = state_->generation;
        // Cuts the request to what the limit leaves: limit 16, allocated 14 and count 5 give 2. At
        // the limit it gives 0, and the call succeeds without allocating.
        count = std::min<uint64_t>(count, state_->limit > state_->allocated ? state_->limit - state_->allocated : 0);
    }
    std::weak_ptr<State> weak = state_;
    for (uint64_t i = 0; i < count; ++i) {
        // Allocated without the mutex, so the listener's own allocation function can take its time
        // or call back into the sink.
        VYN_IMAGE_BUFFER* b = allocateBuffer(type, 0, 0, allocator_);
        // A popped buffer's last unref queues it again for filling while the same connection lasts.
        b->recycle = [weak, generation](VYN_IMAGE_BUFFER* r) {
            auto s = weak.lock();
            if (!s)
                return false;
            std::lock_guard lock(s->mutex);
            if (!s->connected || s->generation != generation)
                return false;
            s->free.push_back(r);
            return true;
        };
        std::lock_guard lock(state_->mutex);
        // The connection ended or was replaced during the allocation. This buffer has the old
        // type, so it is dropped and the loop ends.
        if (!state_->connected || state_->generation != generation) {
            delete b;
            return;
        }
        state_->free.push_back(b);
        ++state_->allocated;
    }
}

} // namespace vyncore

using namespace vyncore;

namespace {
QueueSink* queueSink(VYN_SINK* s)
{
    auto* q = dynamic_cast<QueueSink*>(require(s, "sink"));
    if (!q)
        fail(VYN_ERROR_INVALID_HANDLE, "The sink is not a queue sink");
    return q;
}
} // namespace

extern "C" {

VYN_API VYN_SINK* vyn_sink_ref(VYN_SINK* s)
{
    return guardedRef(s);
}
VYN_API void vyn_sink_unref(VYN_SINK* s)
{
    guardedUnref(s);
}
VYN_API int32_t vyn_sink_get_type(VYN_SINK* s)
{
    return guarded<int32_t>(0, [&] { return require(s, "sink")->type(); });
}

VYN_API bool vyn_queuesink_create(VYN_SINK** sink, const vyn_queuesink_config* config)
{
    return guarded(false, [&] {
        requireOut(sink);
        if (!config)
            fail(VYN_ERROR_INVALID_PARAMETER, "Configuration is NULL");
        // NULL with a count of 0 is allowed and gives a sink that accepts every format.
        if (!config->accepted_pixel_formats && config->num_accepted_pixel_formats)
            fail(VYN_ERROR_INVALID_PARAMETER, "Accepted pixel formats are NULL");
        *sink = new QueueSink(*config);
        return true;
    });
}

VYN_API bool vyn_queuesink_pop_output_buffer(VYN_SINK* s, VYN_IMAGE_BUFFER** buffer)
{
    return guarded(false, [&] {
        requireOut(buffer);
        *buffer = queueSink(s)->pop();
        return true;
    });
}

// Returning true does not promise count buffers, since the request may have been cut to the
// connection's limit, even to none.
VYN_API bool vyn_queuesink_alloc_and_queue_buffers(VYN_SINK* s, uint64_t count)
{
    return guarded(false, [&] {
        queueSink(s)->allocAndQueue(count);
        return true;
    });
}

} // extern "C"
