// Video recording through the camera library's MP4 writer.
#include "device/Recording.h"

#include "device/FrameRateMeter.h"
#include "device/detail/RecordingWorker.h"
#include "helper/TextUtil.h"
#include "orvix/PixelFormat.h"
#include "vyn/ImageBuffer.h"

#include <algorithm>
#include <filesystem>

#include <spdlog/spdlog.h>

namespace app {

namespace {
// Frames waiting for the encoder: enough to ride out a slow frame or two at 30 fps.
constexpr size_t queuedFrames = 6;
// A recording whose rate nobody knows waits, and spaces a resumed clip, as at 30 fps.
constexpr double fallbackFrameRate = 30.0;
constexpr std::chrono::microseconds shortestWait{10000};
// The frames the library's queue holds (its default), which wait there while the frame thread waits for room.
constexpr double libraryFrames = 16;
// A frame is to be in the file within max(0.5 s, one frame period) of its capture.
constexpr std::chrono::nanoseconds shortestBound{500'000'000};

double knownOrFallback(double framesPerSecond)
{
    return framesPerSecond > 0 ? framesPerSecond : fallbackFrameRate;
}

int64_t framePeriodNs(double framesPerSecond)
{
    return static_cast<int64_t>(1e9 / knownOrFallback(framesPerSecond));
}

// Within how long of its capture a frame is to be in the file.
std::chrono::nanoseconds timeBound(double framesPerSecond)
{
    return std::max(shortestBound, std::chrono::nanoseconds(framePeriodNs(framesPerSecond)));
}

// How long after its capture a frame waits for room in a full queue before the oldest waiting frame gives way to it:
// the queue's part of the frame's time bound, what the writer's share (writerShareNs; 0: not known yet, taken as half
// of the bound) leaves, as long as the frames the camera delivers meanwhile fill no more than half of the library's
// queue, so that frames the recording cannot take are dropped (and counted) here rather than by the library,
// uncounted. Two frame periods made frames give way on a busy machine (1080p30 on two cores with a busy loop: up to
// 44 of 300) that had more than half of their time left, the encoder catching up a second later. A frame that waited
// longer would find too little time left for the frames the writer's threads hold back with it, and be given up there.
std::chrono::microseconds roomWait(double framesPerSecond, int64_t writerShareNs)
{
    const std::chrono::nanoseconds bound = timeBound(framesPerSecond);
    const std::chrono::nanoseconds writer = writerShareNs > 0 ? std::chrono::nanoseconds(writerShareNs) : bound / 2;
    const auto queuePart = std::chrono::duration_cast<std::chrono::microseconds>(bound - std::min(writer, bound));
    const auto halfLibrary =
        std::chrono::microseconds(static_cast<int64_t>(libraryFrames / 2 * 1e6 / knownOrFallback(framesPerSecond)));
    return std::max(shortestWait, std::min(queuePart, halfLibrary));
}

// The longest a frame's capture can lie back when the recording takes it, counted on this host's clock: the library's
// whole queue behind a frame thread that waited for room, and the frame's bound. A capture time further back is on
// a clock of its own (a source that numbers its frames from its own start): its bound counts from the take, as
// for a frame that tells no time, or every such frame would be given up as too late.
int64_t longestWaitBeforeTakeNs(double framesPerSecond)
{
    return static_cast<int64_t>(libraryFrames) * framePeriodNs(framesPerSecond) + timeBound(framesPerSecond).count();
}

// The camera-library code of each frame layout the writer takes; 0 for the others.
uint32_t writerFormat(int32_t format)
{
    static const uint32_t codes[] = {0,
                                     VYN_PIXELFORMAT_BGR8,
                                     VYN_PIXELFORMAT_BGRA8,
                                     VYN_PIXELFORMAT_BGRA16,
                                     VYN_PIXELFORMAT_MONO8,
                                     VYN_PIXELFORMAT_BAYER_RG8,
                                     VYN_PIXELFORMAT_BAYER_GR8,
                                     VYN_PIXELFORMAT_BAYER_GB8,
                                     VYN_PIXELFORMAT_BAYER_BG8,
                                     VYN_PIXELFORMAT_MONO16,
                                     VYN_PIXELFORMAT_BAYER_RG16,
                                     VYN_PIXELFORMAT_BAYER_GR16,
                                     VYN_PIXELFORMAT_BAYER_GB16,
                                     VYN_PIXELFORMAT_BAYER_BG16,
                                     VYN_PIXELFORMAT_YUV422_8};
    return format >= 1 && format <= 14 ? codes[format] : 0;
}
} // namespace

Recording::Recording(const std::atomic<double>& nominalFramerate, FrameRateMeter& meter, Listeners listeners)
    : nominalFramerate(nominalFramerate), meter(meter), listeners(std::move(listeners))
{
}

// Out of line: the worker's type is complete here.
Recording::~Recording() = default;

void Recording::waitForClose(std::unique_lock<std::mutex>& lock)
{
    const auto self = std::this_thread::get_id();
    closed.wait(lock, [&] { return !closing || closer == self; });
}

bool Recording::noteTold(const std::string& message)
{
    if (std::find(told.begin(), told.end(), message) != told.end())
        return false;
    told.push_back(message);
    return true;
}

void Recording::releaseEndedWorker()
{
    std::shared_ptr<detail::RecordingWorker> ended; // released after the lock
    std::lock_guard lock(mutex);
    if (running || closing || !encoder)
        return;
    droppedCount += encoder->dropped();
    ended = std::move(encoder);
}

bool Recording::start(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate,
                      const std::optional<kelpix::image_descriptor>& firstFrames)
{
    std::shared_ptr<detail::RecordingWorker> ended; // released after the lock
    std::string failure;
    {
        std::unique_lock lock(mutex);
        waitForClose(lock);
        if (running) {
            spdlog::error("Failed to start AVI capture: Avi capture still running.");
            return false;
        }
        ended = std::move(encoder);
        const auto type = codec == "H265" ? vyn::VideoWriterType::MP4_H265 : vyn::VideoWriterType::MP4_H264;
        vyn::Error err(vyn::ErrorMode::Record);
        videoWriter = vyn::VideoWriter::create(type, err);
        vyn::PropertyMap map;
        if (err.isError()) {
            failure = err.message();
            spdlog::error("Failed to create vyn::VideoWriter: {}", failure);
        } else if (map = videoWriter->propertyMap(err); err.isError()) {
            failure = err.message();
            spdlog::error("Failed to get VideoWriter properties: {}", failure);
        }
        if (!failure.empty()) {
            running = false;
        } else {
            if (auto p = map.findBoolean("UseHardwareAcceleration", err); !err.isError() && !p.isEmpty())
                p.setValue(hardware, vyn::Error::followLibraryBehavior());
            if (auto p = map.findBoolean("BitRateAuto", err); !err.isError() && !p.isEmpty())
                p.setValue(bitRate == 0, vyn::Error::followLibraryBehavior());
            if (bitRate > 0) {
                if (auto p = map.findInteger("BitRate", err); !err.isError() && !p.isEmpty()) {
                    const auto min = static_cast<int32_t>(p.minimum(vyn::Error::followLibraryBehavior()));
                    const auto max = static_cast<int32_t>(p.maximum(vyn::Error::followLibraryBehavior()));
                    p.setValue(static_cast<int64_t>(std::max(min, std::min(bitRate, max))),
                               vyn::Error::followLibraryBehavior());
                }
            }
            fileName = file;
            frameCount = 0;
            droppedCount = 0;
            writerDropped = 0;
            writerShareNs = 0;
            told.clear();
            paused = false;
            clock.stop(); // the first frame sets the clip's rate
            fileBegun = false;
            beginFailure.clear();
            const uint32_t expectedFormat = firstFrames ? writerFormat(firstFrames->format) : 0;
            preparedAtStart = expectedFormat != 0;
            if (preparedAtStart)
                frameRate = recordingFramerate(); // what the file is begun with
            refusedUntilReady = preparedAtStart && framePeriodNs(frameRate) < shortestBound.count();
            encoder = std::make_shared<detail::RecordingWorker>(
                queuedFrames,
                [this](detail::QueuedFrame& frame, std::string& error) { return encodeFrame(frame, error); },
                [this](const std::string& error) { onEncoderFailed(error); },
                [this](const vyn::ImageType& type) { beginFile(type); });
            if (preparedAtStart)
                encoder->prepareNow({expectedFormat, static_cast<int32_t>(firstFrames->width),
                                     static_cast<int32_t>(firstFrames->height)},
                                    static_cast<size_t>(firstFrames->stride) * firstFrames->height);
            running = true;
            open = true;
        }
    }
    if (!failure.empty()) {
        if (listeners.failed)
            listeners.failed(failure);
        return false;
    }
    if (listeners.started)
        listeners.started();
    return true;
}

double Recording::recordingFramerate()
{
    const double nominal = nominalFramerate.load();
    if (nominal > 0)
        return nominal;
    // The camera does not tell its rate: the clip takes the rate measured for the status bar, or within the
    // stream's first seconds, before that settles, the last second's count.
    float measured = meter.measured();
    if (measured <= 0)
        measured = meter.lastSecondRate();
    return measured > 0 ? measured : -1.0;
}

bool Recording::addFrame(const kelpix::image_descriptor& frame,
                         const std::function<void(const kelpix::image_descriptor& copy)>& draw)
{
    // A frame that tells no capture time is shown at the time it is handed in.
    const int64_t captureNs = frame.capture_ns != 0 ? frame.capture_ns : vyn::steadyTimeNs();
    std::shared_ptr<detail::RecordingWorker> worker;
    int64_t timeNs = 0;
    int64_t boundFromNs = 0; // the frame's time bound counts from here; 0: from the take
    {
        std::lock_guard lock(mutex);
        if (!running || paused || !videoWriter || !encoder)
            return false;
        // While the encoder warms up the recording has not begun: its first frames would compete with the warm-up
        // for the processors and wait for it, late from the start.
        if (refusedUntilReady && !encoder->ready())
            return false;
        worker = encoder;
        if (!clock.started()) {
            if (!preparedAtStart)
                frameRate = recordingFramerate();
            pushWait = roomWait(frameRate, writerShareNs);
            clock.restart(framePeriodNs(frameRate));
            worker->setBound(timeBound(frameRate));
        }
        timeNs = clock.stamp(captureNs);
        if (vyn::steadyTimeNs() - captureNs <= longestWaitBeforeTakeNs(frameRate))
            boundFromNs = captureNs;
    }
    // The checks, the copy and a wait for room happen without mutex, which the encoder's error path takes.
    const uint32_t format = writerFormat(frame.format);
    std::string refusal;
    if (format == 0)
        refusal = "VideoDeviceController::aviAddFrame: orvix::PixelFormat is not implemented: " +
                  orvix::pixel_format_name(static_cast<orvix::PixelFormat>(frame.format));
    else if (!frame.data || frame.stride == 0)
        refusal = "VideoDeviceController::aviAddFrame: the frame has no pixels";
    if (!refusal.empty()) {
        ++droppedCount;
        onError(refusal);
        return false;
    }
    const auto pushed =
        worker->push(frame, {format, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height)}, timeNs,
                     pushWait.load(), boundFromNs, draw);
    behind = worker->backlogged();
    return pushed == detail::RecordingWorker::Push::Queued;
}

bool Recording::isReady() const
{
    std::lock_guard lock(mutex);
    return running && encoder && (!refusedUntilReady || encoder->ready());
}

void Recording::pause()
{
    std::lock_guard lock(mutex);
    if (running)
        paused = true;
}

void Recording::resume()
{
    std::lock_guard lock(mutex);
    paused = false;
    clock.resume();
}

void Recording::beginFile(const vyn::ImageType& type)
{
    // Opening the encoder of a 20 MP camera takes 30-45 ms, and copying its first frame in 70-80 ms: the two overlap
    // instead of the first frame, and every frame behind it, waiting for both. Told the frames' type at the start,
    // the recording begins the file then, and the writer warms its encoder up (0.3 s at 20 MP) before any frame.
    vyn::Error err(vyn::ErrorMode::Record);
    begunType = type;
    fileBegun = videoWriter->beginFile(fileName, type, frameRate, err);
    if (!fileBegun) {
        beginFailure = err.message().empty() ? "The video file could not be begun" : err.message();
        return;
    }
    // The writer's share of the bound follows the threads it chose for the frames: the queue waits for room within
    // what it leaves, from the first frame on or from now.
    const int64_t share = videoWriter->shareNs(vyn::Error::ignoreError());
    std::lock_guard lock(mutex);
    writerShareNs = share;
    if (clock.started())
        pushWait = roomWait(frameRate, share);
}

bool Recording::encodeFrame(detail::QueuedFrame& frame, std::string& error)
{
    if (frameCount == 0 && (fileBegun || !beginFailure.empty()) && !(frame.type == begunType)) {
        // Begun at the start for frames of another type (the camera's format changed meanwhile): begun again.
        spdlog::info("Recording {}: the frames are {}x{} of format 0x{:08X}, not {}x{} of 0x{:08X} as expected: the "
                     "file is begun again",
                     helper::toUtf8(fileName), frame.type.width, frame.type.height, frame.type.pixelFormat,
                     begunType.width, begunType.height, begunType.pixelFormat);
        if (fileBegun)
            videoWriter->finishFile(vyn::Error::ignoreError());
        fileBegun = false;
        beginFailure.clear();
    }
    if (!fileBegun && beginFailure.empty())
        beginFile(frame.type);
    if (!fileBegun) {
        error = beginFailure;
        return false;
    }
    vyn::Error err(vyn::ErrorMode::Record);
    auto buffer =
        vyn::ImageBuffer::wrapMemory(frame.bytes.data(), frame.bytes.size(), frame.pitch, frame.type, {}, err);
    bool ok = !err.isError() && buffer && buffer->setCaptureTimeNs(frame.timeNs, err);
    // The writer is told what the library and the queue left of the frame's bound: it gives the frame up only once
    // it cannot make it.
    if (ok)
        ok = videoWriter->addFrame(buffer, frame.capturedNs + timeBound(frameRate).count(), err);
    if (!ok) {
        error = err.message();
        return false;
    }
    ++frameCount;
    writerDropped = videoWriter->framesDropped(vyn::Error::ignoreError());
    return true;
}

void Recording::onEncoderFailed(const std::string& message)
{
    {
        std::lock_guard lock(mutex);
        spdlog::error("{}", message);
        noteTold(message);
    }
    // Told also when the user's stop is already closing this recording: the file ends early all the same.
    if (listeners.failed)
        listeners.failed(message);
    std::unique_lock lock(mutex);
    if (running && encoder && encoder->onWorkerThread())
        close(lock);
}

void Recording::stop()
{
    std::unique_lock lock(mutex);
    // A failure may be closing the recording on the encoder's thread: the stop waits for it, so that the file is
    // finished when it returns and a recording started next is not touched by that close.
    waitForClose(lock);
    if (!running)
        return;
    close(lock);
}

void Recording::close(std::unique_lock<std::mutex>& lock)
{
    running = false;
    paused = false;
    behind = false;
    closing = true;
    closer = std::this_thread::get_id();
    clock.stop();
    const std::shared_ptr<detail::RecordingWorker> worker = encoder;
    vyn::VideoWriter* const writer = videoWriter.get();
    lock.unlock();
    // Encodes what was taken and finishes the file without the lock, which the frame thread and the encoder's
    // error path take. From the encoder's own thread (a failure) the worker is only asked to end: a thread cannot
    // wait for itself.
    if (worker)
        worker->finish();
    vyn::Error err(vyn::ErrorMode::Record);
    const bool finished = !writer || writer->finishFile(err);
    const int64_t kept = writer ? writer->framesKept(vyn::Error::ignoreError()) : 0;
    if (preparedAtStart && fileBegun && frameCount == 0) {
        // Begun at the start and given no frame: no file, as when the camera sends none.
        std::error_code ignored;
        const std::filesystem::path path(fileName);
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
            std::filesystem::remove(path, ignored);
    }
    lock.lock();
    const int32_t taken = frameCount;
    // Frames the writer took that its file lost (given way to newer ones, or cut back after a full disk) count as
    // dropped; the writer's own count of the first is in them.
    writerDropped = 0;
    if (taken > kept) {
        droppedCount += taken - kept;
        frameCount = static_cast<int32_t>(kept);
    }
    // The one count of the recording's end, as the status bar and its boxes tell it.
    spdlog::info("Recording {} ended: {} frames kept, {} dropped", helper::toUtf8(fileName), frameCount.load(),
                 droppedCount.load() + (worker ? worker->dropped() : 0));
    std::string failure;
    if (!finished) {
        spdlog::error("Failed to finish recording in aviStop(): {}", err.message());
        // A file never begun has nothing to lose; a failure already told is not told twice.
        if (taken > 0 && noteTold(err.message()))
            failure = err.message();
    }
    lock.unlock();
    if (!failure.empty() && listeners.failed)
        listeners.failed(failure);
    open = false;
    if (listeners.stopped)
        listeners.stopped();
    lock.lock();
    closing = false;
    closed.notify_all();
}

void Recording::onError(const std::string& message)
{
    {
        std::lock_guard lock(mutex);
        spdlog::error("{}", message);
        noteTold(message);
    }
    if (listeners.failed)
        listeners.failed(message);
    stop();
}

int64_t Recording::framesDropped() const
{
    std::lock_guard lock(mutex);
    return droppedCount.load() + writerDropped.load() + (encoder ? encoder->dropped() : 0);
}

} // namespace app
