// Frame reception, the filter pass, the frame-rate meter, the no-frames watchdog, snapshots and pause.
#include "device/VideoDeviceController.h"

#include "ImageUtil/PixelFormatTables.h"
#include "ImageUtil/profile_scope.h"
#include "device/SdkBuffers.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

namespace {
bool isDirectFormat(uint32_t code)
{
    return code == vyn::PixelFormat::Mono8 || code == vyn::PixelFormat::Mono16 || code == vyn::PixelFormat::BGR8 ||
           code == vyn::PixelFormat::BGRa8 || code == vyn::PixelFormat::BGRa16;
}
} // namespace

bool VideoDeviceController::onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType&, size_t minBuffersRequired)
{
    // Without buffers no frame can arrive: the stream's set-up must fail and say so, not start empty.
    try {
        sink.allocAndQueueBuffers(std::max<size_t>(minBuffersRequired, 3), vyn::Error::defaultError());
    } catch (const std::exception& e) {
        spdlog::error("VideoDeviceController::onSinkConnected() failed: {}", e.what());
        return false;
    }
    return true;
}

void VideoDeviceController::onSinkDisconnected(vyn::QueueSink&) {}

void VideoDeviceController::framesQueued(vyn::QueueSink& sink)
{
    vyn::Error err(vyn::ErrorMode::Record);
    std::shared_ptr<vyn::ImageBuffer> buffer = sink.popOutputBuffer(err);
    if (err.isError() || !buffer) {
        spdlog::error("VideoDeviceController::framesQueued: {}", err.message());
        return;
    }
    // The camera's own capture time where the library tells one, else the arrival here.
    const int64_t captureNs = buffer->captureTimeNs().value_or(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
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
    try {
        imageready_handler(std::move(buffer), captureNs);
    } catch (const std::exception& e) {
        spdlog::error("VideoDeviceController::imageready_handler() failed: {}", e.what());
    } catch (...) {
        spdlog::error("VideoDeviceController::imageready_handler() failed: {}", "unknown exception");
    }
}

void VideoDeviceController::imageready_handler(std::shared_ptr<vyn::ImageBuffer> frame, int64_t captureNs)
{
    helper::profile_scope scope("VideoDeviceController::imageready_handler");
    {
        std::lock_guard lock(framerateMutex);
        lastFrameTime = helper::tickMs();
        if (skipNextFrameInterval)
            skipNextFrameInterval = false;
        else if (framerateCounter.tick())
            pushFramerateSample(framerateCounter.rate);
    }
    if (!running || paused)
        return;
    std::shared_ptr<vyn::ImageBuffer> result = framePool ? frameReady(frame, *framePool) : frame;
    if (aviIsRunning() && framePool) {
        if (auto converted = ImageUtil::convert_buffer(result, framePool))
            result = std::move(converted);
    }
    if (imageReadyCallback) {
        const kelpix::image_descriptor descriptor = ImageUtil::get_image_descriptor(*result);
        // A recording fed from the listeners keeps the frame's own time, not the time its encoder gets to it.
        struct Dispatch {
            explicit Dispatch(detail::FrameInDispatch frame) { detail::frameInDispatch = frame; }
            ~Dispatch() { detail::frameInDispatch = {}; }
        } dispatch({this, captureNs});
        imageReadyCallback(*this, descriptor);
    }
    ++frameCount;
}

std::shared_ptr<vyn::ImageBuffer> VideoDeviceController::frameReady(std::shared_ptr<vyn::ImageBuffer> src,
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
        if (isDirectFormat(type.pixelFormat)) {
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

float VideoDeviceController::measuredFramerate()
{
    std::lock_guard lock(framerateMutex);
    return measuredFps;
}

void VideoDeviceController::pushFramerateSample(float rate)
{
    framerateHistory.push_back(rate);
    if (static_cast<int32_t>(framerateHistory.size()) > framerateHistorySize)
        framerateHistory.erase(framerateHistory.begin());
    float v;
    if (triggerModeOn) {
        v = std::accumulate(framerateHistory.begin(), framerateHistory.end(), 0.0f) /
            static_cast<float>(framerateHistory.size());
    } else {
        std::vector<float> sorted = framerateHistory;
        std::sort(sorted.begin(), sorted.end());
        v = sorted[sorted.size() / 2];
    }
    measuredFps = measuredFps + (v - measuredFps) * 0.5f;
}

void VideoDeviceController::resetFramerateMeter()
{
    // -1 stands for a rate the camera has not told yet: the meter then starts from nothing, not from -1 FPS.
    const float nominal = std::max(0.0f, static_cast<float>(framerate()));
    std::lock_guard lock(framerateMutex);
    const int64_t now = helper::tickMs();
    framerateCounter = {now, 0, 0.0f};
    // The silence that zeroes the meter counts from the start: a stream's first tick came before its first
    // frame and showed 0 FPS for seconds.
    lastFrameTime = now;
    if (triggerModeOn) {
        measuredFps = 0.0f;
        framerateHistorySize = 3;
        framerateHistory.assign(3, 0.0f);
    } else {
        measuredFps = nominal;
        framerateHistorySize = 5;
        framerateHistory.assign(5, nominal);
    }
}

void VideoDeviceController::updateFramerateMeter()
{
    std::lock_guard lock(framerateMutex);
    const int64_t now = helper::tickMs();
    const int64_t elapsed = now - lastFrameTime;
    if (elapsed >= 1000 && triggerModeOn) {
        if (framerateCounter.update())
            pushFramerateSample(framerateCounter.rate);
    } else if (elapsed >= 3000) {
        measuredFps = 0.0f;
        lastFrameTime = now;
        framerateCounter = {now, 0, 0.0f};
        framerateHistorySize = 5;
        framerateHistory.assign(5, 0.0f);
    }
}

void VideoDeviceController::rearmWatchdog(bool armed)
{
    frameCount = 0;
    watchdogLastCount = 0;
    watchdogLastCheck = helper::tickMs();
    watchdogArmed = armed;
}

bool VideoDeviceController::noFramesReceived()
{
    if (!running || !watchdogEnabled || triggerModeOn || paused)
        return false;
    const int64_t now = helper::tickMs();
    if (now - watchdogLastCheck <= 5000)
        return false;
    watchdogLastCheck = now;
    if (watchdogArmed && frameCount == watchdogLastCount) {
        watchdogArmed = false;
        return true;
    }
    watchdogLastCount = frameCount.load();
    return false;
}

void VideoDeviceController::setFrameWatchdog(bool enabled)
{
    watchdogEnabled = enabled;
    watchdogLastCheck = helper::tickMs();
}

// ---- snapshots and pause

kelpix::image_descriptor VideoDeviceController::snapImage()
{
    std::shared_ptr<vyn::ImageBuffer> holder;
    return snapImage(holder);
}

kelpix::image_descriptor VideoDeviceController::snapImage(std::shared_ptr<vyn::ImageBuffer>& holder)
{
    // A paused stream keeps the frame it was paused on.
    return snap(holder, !paused);
}

kelpix::image_descriptor VideoDeviceController::snap(std::shared_ptr<vyn::ImageBuffer>& holder, bool takeNewest)
{
    // Buffers given up here go back to their pools after the locks are released.
    std::shared_ptr<vyn::ImageBuffer> dropped, replaced;
    std::lock_guard lock(snapMutex);
    dropped = std::move(retiredSnapshot);
    kelpix::image_descriptor result;
    try {
        if (takeNewest)
            replaced = takeNewestFrame();
        if (snappedImage) {
            result = ImageUtil::get_image_descriptor(*snappedImage);
            holder = snappedImage;
        }
    } catch (const std::exception& e) {
        spdlog::error("snapImage: {}", e.what());
        result = {};
    }
    return result;
}

std::shared_ptr<vyn::ImageBuffer> VideoDeviceController::takeNewestFrame()
{
    std::shared_ptr<vyn::ImageBuffer> frame;
    {
        std::lock_guard frameLock(frameMutex);
        frame = latestFrame;
    }
    if (!frame || !snapPool)
        return {};
    std::shared_ptr<vyn::ImageBuffer> plain = ImageUtil::convert_buffer(frameReady(frame, *snapPool), snapPool);
    if (plain && plain == frame) {
        // A snapshot kept for a pause must not hold one of the few buffers the camera fills.
        vyn::ImageType type = frame->imageType(vyn::Error::ignoreError());
        auto copy = ImageUtil::get_pool_buffer(*snapPool, type);
        vyn::Error err(vyn::ErrorMode::Record);
        if (copy && vyn::ImageBuffer::copy(*frame, *copy, err))
            plain = std::move(copy);
    }
    return std::exchange(snappedImage, std::move(plain));
}

void VideoDeviceController::pause()
{
    checkGrabber();
    if (paused)
        return;
    {
        // From here on no frame replaces the newest one or reaches the view (imageready_handler), so the held
        // snapshot below is the last frame handed on, not one that slipped through while acquisition stopped.
        std::lock_guard lock(frameMutex);
        paused = true;
    }
    std::shared_ptr<vyn::ImageBuffer> held;
    snap(held, true);
    vyn::Error err(vyn::ErrorMode::Record);
    if (!deviceGrabber->acquisitionStop(err)) {
        paused = false;
        throw std::runtime_error("pause failed.");
    }
}

void VideoDeviceController::resume()
{
    checkGrabber();
    if (!paused)
        return;
    if (!deviceGrabber->isStreaming())
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    if (!deviceGrabber->acquisitionStart(err))
        throw std::runtime_error("resume failed.");
    paused = false;
}

void VideoDeviceController::clearSnapImage()
{
    // Runs on the notification thread while the GUI thread may still be saving the last snapshot: the image
    // moves aside and lives until the next snapshot is taken.
    std::shared_ptr<vyn::ImageBuffer> old;
    std::lock_guard lock(snapMutex);
    if (snappedImage) {
        old = std::move(retiredSnapshot);
        retiredSnapshot = std::move(snappedImage);
    }
}

orvix::Color VideoDeviceController::peekPixel(int32_t x, int32_t y)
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
    auto* data = static_cast<uint8_t*>(frame->ptr(vyn::Error::defaultError()));
    const size_t pitch = frame->pitch(vyn::Error::defaultError());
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
    const auto* out = static_cast<const uint8_t*>(target->ptr(vyn::Error::defaultError()));
    const size_t outPitch = target->pitch(vyn::Error::defaultError());
    const uint8_t* px = out + row * outPitch + static_cast<size_t>(x) * (bgr ? 3 : 4);
    result.b = px[0];
    result.g = px[1];
    result.r = px[2];
    result.a = bgr ? 255 : px[3];
    return result;
}

} // namespace app
