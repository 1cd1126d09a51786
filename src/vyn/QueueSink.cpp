#include "vyn/QueueSink.h"

#include "vyn/CallbackGuard.h"
#include "vyn/ThreadHandOff.h"
#include "vyn/detail/Result.h"

namespace vyn {

namespace {

struct ListenerContext {
    std::shared_ptr<QueueSinkListener> owned; // empty when the caller keeps the listener alive
    QueueSinkListener* listener;
};

// The trampolines run on library threads and take the context over from the registration that handed it over
// (vyn/ThreadHandOff.h): the binding does not count on the sanitizer seeing the library's own hand-offs. Each wraps the
// sink in a temporary that holds one reference of its own, and lets no exception unwind into the library.
template <typename Call> bool withSink(c_interface::VYN_SINK* handle, const char* where, Call call)
{
    return guardCallback(where, false, [&] {
        QueueSink temporary(vyn_sink_ref(handle));
        return call(temporary);
    });
}

bool sinkConnected(c_interface::VYN_SINK* sink, void* context, const vyn_image_type* type, uint64_t minBuffers)
{
    takeOver(context);
    auto* ctx = static_cast<ListenerContext*>(context);
    ImageType imageType{type->pixel_format, type->width, type->height};
    return withSink(sink, "QueueSink::onSinkConnected", [&](QueueSink& s) {
        return ctx->listener->onSinkConnected(s, imageType, static_cast<size_t>(minBuffers));
    });
}

void sinkDisconnected(c_interface::VYN_SINK* sink, void* context)
{
    takeOver(context);
    auto* ctx = static_cast<ListenerContext*>(context);
    withSink(sink, "QueueSink::onSinkDisconnected", [&](QueueSink& s) {
        ctx->listener->onSinkDisconnected(s);
        return true;
    });
}

void framesQueued(c_interface::VYN_SINK* sink, void* context)
{
    takeOver(context);
    auto* ctx = static_cast<ListenerContext*>(context);
    withSink(sink, "QueueSink::framesQueued", [&](QueueSink& s) {
        ctx->listener->framesQueued(s);
        return true;
    });
}

void releaseContext(void* context)
{
    takeOver(context);
    delete static_cast<ListenerContext*>(context);
}

} // namespace

namespace {
std::shared_ptr<QueueSink> createWith(ListenerContext* context, const QueueSinkConfig& config, Error& err)
{
    vyn_queuesink_config c{};
    c.release = &releaseContext;
    c.sink_connected = &sinkConnected;
    c.sink_disconnected = &sinkDisconnected;
    c.frames_queued = &framesQueued;
    c.context = context;
    handOver(context);
    c.accepted_pixel_formats = config.acceptedPixelFormats.empty() ? nullptr : config.acceptedPixelFormats.data();
    c.num_accepted_pixel_formats = config.acceptedPixelFormats.size();
    c.buffer_limit = config.bufferLimit;
    c_interface::VYN_SINK* handle = nullptr;
    if (vyn_queuesink_create(&handle, &c))
        return detail::succeedWith(err, std::make_shared<QueueSink>(handle));
    delete context;
    return detail::failWith(err, std::shared_ptr<QueueSink>());
}
} // namespace

std::shared_ptr<QueueSink> QueueSink::create(QueueSinkListener& listener, const QueueSinkConfig& config, Error& err)
{
    return createWith(new ListenerContext{{}, &listener}, config, err);
}

std::shared_ptr<QueueSink> QueueSink::create(std::shared_ptr<QueueSinkListener> listener, const QueueSinkConfig& config,
                                             Error& err)
{
    QueueSinkListener* raw = listener.get();
    return createWith(new ListenerContext{std::move(listener), raw}, config, err);
}

std::shared_ptr<ImageBuffer> QueueSink::popOutputBuffer(Error& err)
{
    c_interface::VYN_IMAGE_BUFFER* buffer = nullptr;
    if (vyn_queuesink_pop_output_buffer(handle_, &buffer))
        return detail::succeedWith(err, ImageBuffer::adopt(buffer));
    return detail::failWith(err, std::shared_ptr<ImageBuffer>());
}

bool QueueSink::allocAndQueueBuffers(size_t count, Error& err)
{
    return detail::checkResult(err, vyn_queuesink_alloc_and_queue_buffers(handle_, count));
}

} // namespace vyn
