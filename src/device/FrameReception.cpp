#include "device/FrameReception.h"

#include "device/FrameRateMeter.h"
#include "device/FrameWatchdog.h"

#include "ImageUtil/PixelFormatTables.h"
#include "ImageUtil/profile_scope.h"
#include "device/SdkBuffers.h"
#include "vyn/CallbackGuard.h"

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

FrameReception::FrameReception(const std::atomic<bool>& running, std::atomic<bool>& paused,
                               filter::FilterPipeline& filters, FrameRateMeter& meter, FrameWatchdog& watchdog,
                               Listener listener)
    : running(running), paused(paused), filterPipeline(filters), meter(meter), watchdog(watchdog),
      listener(std::move(listener))
{
    framePool = vyn::BufferPool::create(vyn::BufferPoolConfig{3, 0}, {}, vyn::Error::ignoreError());
    peekPool = vyn::BufferPool::create(vyn::BufferPoolConfig{}, {}, vyn::Error::ignoreError());
}

bool FrameReception::onSinkConnected(vyn::QueueSink& sink, size_t minBuffersRequired)
{
    // Without buffers no frame can arrive: the stream's set-up must fail and say so, not start empty.
    try {
        sink.allocAndQueueBuffers(std::max<size_t>(minBuffersRequired, 3), vyn::Error::followLibraryBehavior());
    } catch (const std::exception& e) {
        spdlog::error("VideoDeviceController::onSinkConnected() failed: {}", e.what());
        return false;
    }
    return true;
}

void FrameReception::framesQueued(vyn::QueueSink& sink)
{
    vyn::Error err(vyn::ErrorMode::Record);
    std::shared_ptr<vyn::ImageBuffer> buffer = sink.popOutputBuffer(err);
    if (err.isError() || !buffer) {
        spdlog::error("VideoDeviceController::framesQueued: {}", err.message());
        return;
    }
    // The camera's own capture time where the library tells one, else the arrival here.
    const int64_t captureNs = buffer->captureTimeNs().value_or(vyn::steadyTimeNs());
    std::shared_ptr<vyn::ImageBuffer> previous;
    {
        std::lock_guard lock(frameMutex);
        // A paused stream keeps the frame it was paused on: the held picture, the snapshot and the pixel under
        // the pointer all come from it, not from a frame that arrived while acquisition was stopping.
        if (!paused) {
            previous = std::exchange(latestFrame, buffer);
        }
    }
    // The previous frame goes back to the library only now, with frameMutex free.
    previous.reset();
    vyn::guardCallback("VideoDeviceController::imageready_handler",
                       [&] { imageready_handler(std::move(buffer), captureNs); });
}

void FrameReception::imageready_handler(std::shared_ptr<vyn::ImageBuffer> frame, int64_t captureNs)
{
    helper::profile_scope scope("VideoDeviceController::imageready_handler");
    meter.frameArrived();
    if (!running || paused)
        return;
    std::shared_ptr<vyn::ImageBuffer> result = framePool ? frameReady(frame, *framePool) : frame;
    if (listener.wanted()) {
        kelpix::image_descriptor descriptor = ImageUtil::get_image_descriptor(*result);
        // The time of the camera's frame, not of the filtered copy: a recording fed from the
        // listener keeps it, not the time its encoder gets to the frame.
        descriptor.capture_ns = captureNs;
        listener.deliver(descriptor);
    }
    watchdog.frameDelivered();
}

std::shared_ptr<vyn::ImageBuffer> FrameReception::frameReady(std::shared_ptr<vyn::ImageBuffer> src,
                                                             vyn::BufferPool& pool)
{
    if (!filterPipeline.isActive())
        return src;
    const auto filters = filterPipeline.filters();
    if (std::none_of(filters.begin(), filters.end(), [](const auto& f) { return f->isEnabled(); }))
        return src;
    std::lock_guard lock(filterMutex);
    try {
        const vyn::ImageType type = src->imageType(vyn::Error::ignoreError());
        std::shared_ptr<vyn::ImageBuffer> input, output;
        if (ImageUtil::is_plain_format(type.pixelFormat)) {
            input = src;
            vyn::ImageType same = type;
            output = ImageUtil::get_pool_buffer(pool, same);
        } else {
            vyn::ImageType sinkType{ImageUtil::get_sink_format(type.pixelFormat), type.width, type.height};
            input = ImageUtil::get_pool_buffer(pool, sinkType);
            if (!input)
                return src;
            vyn::Error err(vyn::ErrorMode::Record);
            if (vyn::ImageBuffer::copy(*src, *input, err))
                output = ImageUtil::get_pool_buffer(pool, sinkType);
            if (err.isError())
                spdlog::error("VideoDeviceController::frameReady: {}", err.message());
        }
        if (input && output) {
            filterPipeline.transform(ImageUtil::get_image_descriptor(*input), ImageUtil::get_image_descriptor(*output));
            return output;
        }
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
    }
    return src;
}

std::shared_ptr<vyn::ImageBuffer> FrameReception::newestFrame()
{
    std::lock_guard lock(frameMutex);
    return latestFrame;
}

void FrameReception::pauseDelivery()
{
    // From here on no frame replaces the newest one or reaches the listener (imageready_handler), so a snapshot
    // held for the pause is the last frame handed on, not one that slipped through while acquisition stopped.
    std::lock_guard lock(frameMutex);
    paused = true;
}

void FrameReception::releaseNewestFrame()
{
    std::shared_ptr<vyn::ImageBuffer> frame;
    {
        std::lock_guard lock(frameMutex);
        frame = std::move(latestFrame);
    }
    frame.reset();
}

orvix::Color FrameReception::peekPixel(int32_t x, int32_t y)
{
    orvix::Color result; // opaque black
    std::shared_ptr<vyn::ImageBuffer> frame;
    {
        std::lock_guard lock(frameMutex);
        frame = latestFrame;
    }
    if (!frame)
        return result;
    const vyn::ImageType type = frame->imageType(vyn::Error::ignoreError());
    if (ImageUtil::to_image_type(type.pixelFormat) == 0 || type.width <= 0 || type.height <= 0)
        return result;
    auto* data = static_cast<uint8_t*>(frame->ptr(vyn::Error::followLibraryBehavior()));
    const size_t pitch = frame->pitch(vyn::Error::followLibraryBehavior());
    if (!data || pitch == 0)
        throw std::runtime_error("VideoDeviceController::peekPixel: the frame has no pixels");

    const int32_t w = type.width, h = type.height;
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    int32_t rows = std::min(h, 8);
    int32_t start = y < 4 ? 0 : y - 4 - (y % 2);
    if (start + rows >= h) {
        start = h - rows;
        // A band must start on an even row, or a Bayer mosaic is read with its colours swapped.
        if (start % 2 != 0) {
            --start;
            ++rows;
        }
    }
    const int32_t row = y - start;

    vyn::Error err(vyn::ErrorMode::Record);
    auto band = vyn::ImageBuffer::wrapMemory(data + static_cast<size_t>(start) * pitch, rows * pitch, pitch,
                                             {type.pixelFormat, w, rows}, {}, err);
    if (err.isError() || !band) {
        spdlog::error("{}", err.message());
        return result;
    }
    const bool bgr = type.pixelFormat == vyn::PixelFormat::BGR8;
    if (!peekPool)
        return result;
    auto target = peekPool->getBuffer({bgr ? vyn::PixelFormat::BGR8 : vyn::PixelFormat::BGRa8, w, rows}, {},
                                      vyn::Error::ignoreError());
    if (!target)
        return result;
    if (!vyn::ImageBuffer::copy(*band, *target, err)) {
        spdlog::error("{}", err.message());
        return result;
    }
    const auto* out = static_cast<const uint8_t*>(target->ptr(vyn::Error::followLibraryBehavior()));
    const size_t outPitch = target->pitch(vyn::Error::followLibraryBehavior());
    const uint8_t* px = out + row * outPitch + static_cast<size_t>(x) * (bgr ? 3 : 4);
    result.b = px[0];
    result.g = px[1];
    result.r = px[2];
    result.a = bgr ? 255 : px[3];
    return result;
}

} // namespace app
