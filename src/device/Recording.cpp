// Video recording through the camera library's MP4 writer.
#include "device/VideoDeviceController.h"

#include "device/detail/RecordingWorker.h"
#include "orvix/PixelFormat.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace app {

namespace {
// Frames waiting for the encoder: enough to ride out a slow frame or two at 30 fps.
constexpr size_t queuedFrames = 6;
// How long the sink thread waits for room in a full queue: two frame periods, which the library's own buffers
// (three at least) absorb, so a frame the recording cannot take is dropped (and counted) here rather than by the
// library, uncounted.
constexpr double fallbackFrameRate = 30.0;
constexpr double periodsOfWait = 2.0;
constexpr std::chrono::microseconds shortestWait{10000}, longestWait{200000};

std::chrono::microseconds roomWait(double framesPerSecond)
{
    const double rate = framesPerSecond > 0 ? framesPerSecond : fallbackFrameRate;
    const auto wait = std::chrono::microseconds(static_cast<int64_t>(periodsOfWait * 1e6 / rate));
    return std::clamp(wait, shortestWait, longestWait);
}

// The camera-library code of each frame layout the writer takes; 0 for the others.
uint32_t writerFormat(int32_t format)
{
    static const uint32_t codes[] = {0,          0x02180015, 0x02200017, 0x02400051, 0x01080001,
                                     0x01080009, 0x01080008, 0x0108000A, 0x0108000B, 0x01100007,
                                     0x0110002F, 0x0110002E, 0x01100030, 0x01100031, 0x02100032};
    return format >= 1 && format <= 14 ? codes[format] : 0;
}
} // namespace

bool VideoDeviceController::aviStart(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate)
{
    std::shared_ptr<detail::RecordingWorker> ended; // released after the lock
    std::lock_guard lock(aviMutex);
    if (aviRunning) {
        spdlog::error("Failed to start AVI capture: Avi capture still running.");
        return false;
    }
    ended = std::move(retiredRecorder);
    const auto type = codec == "H265" ? vyn::VideoWriterType::MP4_H265 : vyn::VideoWriterType::MP4_H264;
    vyn::Error err(vyn::ErrorMode::Record);
    videoWriter = vyn::VideoWriter::create(type, err);
    auto failed = [&](const char* prefix) {
        spdlog::error("{}{}", prefix, err.message());
        aviRunning = false;
        if (aviErrorCallback)
            aviErrorCallback(*this, err.message());
        return false;
    };
    if (err.isError())
        return failed("Failed to create vyn::VideoWriter: ");
    vyn::PropertyMap map = videoWriter->propertyMap(err);
    if (err.isError())
        return failed("Failed to get VideoWriter properties: ");

    if (auto p = map.findBoolean("UseHardwareAcceleration", err); !err.isError() && !p.isEmpty())
        p.setValue(hardware, vyn::Error::defaultError());
    if (auto p = map.findBoolean("BitRateAuto", err); !err.isError() && !p.isEmpty())
        p.setValue(bitRate == 0, vyn::Error::defaultError());
    if (bitRate > 0) {
        if (auto p = map.findInteger("BitRate", err); !err.isError() && !p.isEmpty()) {
            const auto min = static_cast<int32_t>(p.minimum(vyn::Error::defaultError()));
            const auto max = static_cast<int32_t>(p.maximum(vyn::Error::defaultError()));
            p.setValue(static_cast<int64_t>(std::max(min, std::min(bitRate, max))), vyn::Error::defaultError());
        }
    }
    aviFileName = file;
    aviFrameCount = 0;
    aviDroppedCount = 0;
    aviRoomWait = roomWait(framerate());
    recorder = std::make_shared<detail::RecordingWorker>(
        queuedFrames, [this](detail::QueuedFrame& frame) { return encodeFrame(frame); });
    aviRunning = true;
    if (aviStartedCallback)
        aviStartedCallback(*this);
    return true;
}

bool VideoDeviceController::aviAddFrame(const kelpix::image_descriptor& frame)
{
    std::shared_ptr<detail::RecordingWorker> worker;
    {
        std::lock_guard lock(aviMutex);
        if (!aviRunning || !videoWriter || !recorder)
            return false;
        worker = recorder;
    }
    // The checks, the copy and a wait for room happen without aviMutex, which the encoder's error path takes.
    const uint32_t format = writerFormat(frame.format);
    if (format == 0) {
        onAviError("VideoDeviceController::aviAddFrame: orvix::PixelFormat is not implemented: " +
                   orvix::pixel_format_name(static_cast<orvix::PixelFormat>(frame.format)));
        return false;
    }
    if (!frame.data || frame.stride == 0) {
        onAviError("VideoDeviceController::aviAddFrame: the frame has no pixels");
        return false;
    }
    const auto pushed = worker->push(
        frame, {format, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height)}, aviRoomWait.load());
    if (pushed == detail::RecordingWorker::Push::Dropped)
        ++aviDroppedCount;
    aviBehind = worker->backlogged();
    return pushed != detail::RecordingWorker::Push::Closed;
}

bool VideoDeviceController::encodeFrame(detail::QueuedFrame& frame)
{
    vyn::Error err(vyn::ErrorMode::Record);
    auto buffer =
        vyn::ImageBuffer::wrapMemory(frame.bytes.data(), frame.bytes.size(), frame.pitch, frame.type, {}, err);
    if (err.isError() || !buffer) {
        onAviError(err.message());
        return false;
    }
    if (aviFrameCount == 0 && !videoWriter->beginFile(aviFileName, frame.type, framerate(), err)) {
        onAviError(err.message());
        return false;
    }
    if (!videoWriter->addFrame(buffer, err)) {
        onAviError(err.message());
        return false;
    }
    ++aviFrameCount;
    return true;
}

void VideoDeviceController::aviStop()
{
    std::shared_ptr<detail::RecordingWorker> worker;
    {
        std::lock_guard lock(aviMutex);
        if (!aviRunning.exchange(false))
            return;
        aviBehind = false;
        worker = std::move(recorder);
    }
    if (worker) {
        // Encodes what is still queued; the encoder ending itself after a failure is kept for another thread to
        // release, since a thread cannot wait for itself.
        worker->finish();
        if (worker->onWorkerThread()) {
            std::lock_guard lock(aviMutex);
            retiredRecorder = worker;
        }
    }
    std::lock_guard lock(aviMutex);
    vyn::Error err(vyn::ErrorMode::Record);
    if (videoWriter && !videoWriter->finishFile(err))
        spdlog::error("Failed to finish recording in aviStop(): {}", err.message());
    if (aviStoppedCallback)
        aviStoppedCallback(*this);
}

void VideoDeviceController::onAviError(const std::string& message)
{
    {
        std::lock_guard lock(aviMutex);
        spdlog::error("{}", message);
        if (aviErrorCallback)
            aviErrorCallback(*this, message);
    }
    // Outside the lock: stopping waits for the encoder, whose own error path takes the lock.
    aviStop();
}

int32_t VideoDeviceController::aviFramesAdded()
{
    return aviFrameCount.load();
}

int64_t VideoDeviceController::aviFramesDropped() const
{
    return aviDroppedCount.load();
}

} // namespace app
