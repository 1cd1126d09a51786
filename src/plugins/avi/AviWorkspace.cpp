#include "plugins/avi/AviWorkspace.h"

#include "ImageUtil/Image.h"
#include "ImageUtil/PixelFormatTables.h"
#include "ImageUtil/rotate_flip.h"
#include "device/IVideoRecorder.h"
#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/TextUtil.h"
#include "orvix/PixelFormat.h"
#include "plugin_framework/FrameConversion.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "vyn/BufferPool.h"
#include "vyn/ImageBuffer.h"
#include "vyn/PropInteger.h"
#include "vyn/PropertyMap.h"
#include "vyn/VideoWriter.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace app {

namespace {

std::wstring defaultFilename(const vyn::DeviceInfo& device)
{
    const std::filesystem::path folder(helper::knownFolderPath(helper::FolderDocuments));
    if (device.isEmpty()) {
        return (folder / "video.mp4").wstring();
    }
    // The serial comes from the device: made safe like every per-device file name.
    const std::wstring serial = helper::deviceFileBaseName(device.serial(vyn::Error::ignoreError()));
    return (folder / std::filesystem::path(L"video_" + serial + L".mp4")).wstring();
}

// Whether a frame is to be copied turned, flipped or top down before the recording copies it: else the recording's
// copy is the only one.
bool needsTurning(const kelpix::image_descriptor& frame, const FlipState& transform)
{
    const int angle = static_cast<int>(transform.rotation);
    const bool copiedAsItIs = frame.format == orvix::RGB24 || frame.format == orvix::RGB32 ||
                              frame.format == orvix::RGB64 || frame.format == orvix::MONO8 ||
                              frame.format == orvix::MONO16;
    return !copiedAsItIs || frame.bottom_up || angle == 90 || angle == 180 || angle == 270 || transform.vertical_flip ||
           transform.horizontal_flip;
}

} // namespace

AviWorkspace::AviWorkspace(Plugin::PluginContext* context, vyn::DeviceInfo device)
    : IWorkspace(context, std::move(device))
{
    addString(L"codec", L"H264");
    addBool(L"useBitRate", false);
    addInt(L"quality", 0, 100, 75);
    bitRateParameter_ = addInt(L"bitrate", 0, 100, 50);
    addBool(L"hardwareEncoding", false);
    addString(L"filename", defaultFilename(getDevice()));
    applyBitRateRange(computeBitRate());
}

AviWorkspace::~AviWorkspace()
{
    try {
        stopRecording();
        saveSettings();
    } catch (const std::exception& e) {
        spdlog::error("AviWorkspace::~AviWorkspace() failed: {}", e.what());
    }
}

void AviWorkspace::setDevice(const vyn::DeviceInfo& info)
{
    if (&info != &device) {
        device = info;
    }
    applyBitRateRange(0);
    loadSettings();
}

std::wstring AviWorkspace::settingsPath() const
{
    return settingsFile_.path(device);
}

void AviWorkspace::loadSettings()
{
    std::lock_guard lock(mutex_);
    settingsFile_.load(*this, device);
}

void AviWorkspace::saveSettings()
{
    std::lock_guard lock(mutex_);
    settingsFile_.save(*this, device);
}

void AviWorkspace::retire()
{
    saveSettings();
    settingsFile_.retire();
}

std::shared_ptr<IVideoRecorder> AviWorkspace::findRecorder()
{
    const auto open = context ? context->openController(device) : nullptr;
    return open ? open->recorder() : nullptr;
}

int AviWorkspace::computeBitRate()
{
    return computeBitRateLocked();
}

int AviWorkspace::computeBitRateLocked()
{
    const auto controller = findRecorder();
    if (!controller) {
        return static_cast<int>(getInt(L"bitrate"));
    }
    const VideoFormat format = controller->videoformat();
    const int64_t rate = std::max<int64_t>(static_cast<int64_t>(controller->framerate()), 1);
    const float pixels = static_cast<float>(rate * format.width * format.height);
    const float k = std::bit_cast<float>(uint32_t{0x32AC9AE8});
    const auto q = static_cast<float>(getInt(L"quality"));
    const float x = (q * q) * 0.001f * 1000000.0f * pixels * k + pixels * k * 500000.0f;
    const float divisor = getString(L"codec") == L"H265" ? 2000.0f : 1000.0f;
    // Beyond the int range (sizes no camera delivers) the rate is the largest int, which the writer clamps.
    const float result = x / divisor;
    return result >= 2147483647.0f ? 2147483647 : static_cast<int>(result);
}

bool AviWorkspace::queryBitRateRange(int64_t& minimum, int64_t& maximum, int64_t& value)
{
    const auto type = getString(L"codec") == L"H265" ? vyn::VideoWriterType::MP4_H265 : vyn::VideoWriterType::MP4_H264;
    vyn::Error err(vyn::ErrorMode::Record);
    const auto writer = vyn::VideoWriter::create(type, err);
    if (err.isError() || !writer) {
        return false;
    }
    const vyn::PropertyMap map = writer->propertyMap(err);
    if (err.isError()) {
        return false;
    }
    const vyn::PropInteger rate = map.findInteger("BitRate", err);
    if (err.isError() || rate.isEmpty()) {
        return false;
    }
    const std::string unit = rate.unit(err);
    const int64_t min = err.isError() ? 0 : rate.minimum(err);
    const int64_t max = err.isError() ? 0 : rate.maximum(err);
    const int64_t current = err.isError() ? 0 : rate.getValue(err);
    if (err.isError()) {
        return false;
    }
    bitRateUnit_ = unit;
    minimum = min, maximum = max, value = current;
    return true;
}

void AviWorkspace::applyBitRateRange(int requested)
{
    int64_t minimum = 0, maximum = 100, value = 75;
    if (!queryBitRateRange(minimum, maximum, value)) {
        return;
    }
    bitRateParameter_->setLimits(minimum, maximum, requested != 0 ? requested : value);
}

std::string AviWorkspace::bitRateUnit() const
{
    std::lock_guard lock(mutex_);
    return bitRateUnit_;
}

void AviWorkspace::setStateChanged(std::function<void(AviWorkspace&)> listener)
{
    std::lock_guard lock(mutex_);
    stateChanged = std::move(listener);
}

void AviWorkspace::setViewTransform(bool hasLiveView, const FlipState& transform)
{
    std::lock_guard lock(mutex_);
    hasLiveView_ = hasLiveView;
    transform_ = transform;
}

bool AviWorkspace::startRecording()
{
    // The last Stop's file is finished, or the new recording would wait for it here.
    if (ending_) {
        return false;
    }
    waitForEnding();
    std::lock_guard lock(mutex_);
    if (recording_) {
        return false;
    }
    const auto controller = findRecorder();
    if (!controller) {
        return false;
    }
    const int rate = getBool(L"useBitRate") ? static_cast<int>(getInt(L"bitrate")) : computeBitRateLocked();
    if (!controller->aviStart(getString(L"filename"), helper::toUtf8(getString(L"codec")), getBool(L"hardwareEncoding"),
                              rate, expectedFramesLocked())) {
        return false;
    }
    recorder_ = controller;
    framesRecorded_ = 0;
    paused_ = false;
    recording_ = true;
    if (stateChanged) {
        stateChanged(*this);
    }
    return true;
}

std::optional<kelpix::image_descriptor> AviWorkspace::expectedFramesLocked() const
{
    const int32_t format = seenFormat_.load(std::memory_order_relaxed);
    if (format == 0 || !hasLiveView_) {
        return std::nullopt;
    }
    kelpix::image_descriptor frame{};
    // As addFrame makes a camera's own format plain (ImageUtil::convert_buffer) and turns the frame.
    frame.format = ImageUtil::is_plain_type(format)
                       ? format
                       : ImageUtil::to_image_type(ImageUtil::get_sink_format(ImageUtil::to_vyn_pixel_format(format)));
    frame.width = seenWidth_.load(std::memory_order_relaxed);
    frame.height = seenHeight_.load(std::memory_order_relaxed);
    if (const int angle = static_cast<int>(transform_.rotation); angle == 90 || angle == 270) {
        std::swap(frame.width, frame.height);
    }
    frame.stride = frame.width * static_cast<uint32_t>(ImageUtil::bytes_per_pixel(frame.format));
    return frame;
}

bool AviWorkspace::takeRecording(std::shared_ptr<IVideoRecorder>& controller)
{
    if (!recording_) {
        return false;
    }
    controller = recorder_.lock();
    recorder_.reset();
    paused_ = false;
    recording_ = false;
    return true;
}

std::optional<AviWorkspace::Recorded> AviWorkspace::finishRecording(IVideoRecorder* controller)
{
    if (!controller) {
        return std::nullopt;
    }
    controller->aviStop();
    return Recorded{controller->aviFramesAdded(), controller->aviFramesDropped()};
}

void AviWorkspace::waitForEnding()
{
    if (ending.joinable()) {
        ending.join();
    }
}

std::optional<AviWorkspace::Recorded> AviWorkspace::stopRecording()
{
    // A Stop's ending finishes first: its file is done when this returns, like the one stopped here.
    waitForEnding();
    std::shared_ptr<IVideoRecorder> controller;
    {
        std::lock_guard lock(mutex_);
        if (!takeRecording(controller)) {
            return std::nullopt;
        }
    }
    // Without the lock, which the frame thread takes for every frame: finishing the file waits for the encoder
    // to drain, and the camera's live view and the other plug-ins must not wait with it.
    const std::optional<Recorded> recorded = finishRecording(controller.get());
    std::lock_guard lock(mutex_);
    if (stateChanged) {
        stateChanged(*this);
    }
    return recorded;
}

bool AviWorkspace::endRecording(std::function<void(std::optional<Recorded>)> ended)
{
    std::shared_ptr<IVideoRecorder> controller;
    {
        std::lock_guard lock(mutex_);
        if (!takeRecording(controller)) {
            return false;
        }
        ending_ = true;
        if (stateChanged) {
            stateChanged(*this);
        }
    }
    // The last ending is over (no recording starts before it is), so this join does not wait.
    waitForEnding();
    // The top of the ending thread: whatever the finish or a listener throws is logged there, and each step still
    // runs, so that the workspace leaves its ending and the user is told what was recorded.
    const auto guarded = [](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            spdlog::error("AviWorkspace::endRecording() failed: {}", e.what());
        } catch (...) {
            spdlog::error("AviWorkspace::endRecording() failed: {}", "unknown exception");
        }
    };
    auto end = [this, guarded, controller = std::move(controller), ended = std::move(ended)] {
        std::optional<Recorded> recorded;
        guarded([&] { recorded = finishRecording(controller.get()); });
        {
            std::lock_guard lock(mutex_);
            ending_ = false;
            if (stateChanged) {
                guarded([&] { stateChanged(*this); });
            }
        }
        if (ended) {
            guarded([&] { ended(recorded); });
        }
    };
    // A 20 MP encoder's drain and the file's finish take a second or more: the GUI thread answers meanwhile. Without
    // a thread the file is finished here all the same.
    try {
        ending = std::thread(end);
    } catch (const std::system_error& e) {
        spdlog::error("AviWorkspace::endRecording() failed: {}", e.what());
        end();
    }
    return true;
}

void AviWorkspace::pause()
{
    std::lock_guard lock(mutex_);
    if (recording_) {
        // The recording refuses frames from here on, also one that is being turned and drawn now.
        if (const auto controller = recorder_.lock()) {
            controller->aviPause();
        }
        paused_ = true;
        if (stateChanged) {
            stateChanged(*this);
        }
    }
}

void AviWorkspace::resume()
{
    std::lock_guard lock(mutex_);
    if (recording_) {
        // The clip goes on from its last frame: the paused span is not in it.
        if (const auto controller = recorder_.lock()) {
            controller->aviResume();
        }
        paused_ = false;
        if (stateChanged) {
            stateChanged(*this);
        }
    }
}

void AviWorkspace::endedByController(const std::shared_ptr<IVideoRecorder>& controller)
{
    std::lock_guard lock(mutex_);
    // Only the recording this frame was for, and only when it has ended: a stop and a new start may have come
    // in between.
    if (!recording_ || recorder_.lock() != controller || (controller && controller->aviIsRunning())) {
        return;
    }
    recorder_.reset();
    paused_ = false;
    recording_ = false;
    if (stateChanged) {
        stateChanged(*this);
    }
}

void AviWorkspace::addFrame(const kelpix::image_descriptor& image)
{
    seenFormat_.store(image.format, std::memory_order_relaxed);
    seenWidth_.store(image.width, std::memory_order_relaxed);
    seenHeight_.store(image.height, std::memory_order_relaxed);
    if (!recording_ || paused_) {
        return;
    }
    // What the frame needs is taken under the mutex; the overlays (scripts among them) and the wait for the
    // encoder's queue run without it, so that Pause, Stop and the settings never wait for a frame.
    std::shared_ptr<IVideoRecorder> controller;
    FlipState transform;
    {
        std::lock_guard lock(mutex_);
        if (!recording_ || paused_ || !hasLiveView_) {
            return;
        }
        controller = recorder_.lock();
        transform = transform_;
    }
    try {
        std::lock_guard frameLock(frameMutex_);
        if (!controller || !controller->aviIsRunning()) {
            endedByController(controller);
            return;
        }
        if (!controller->aviIsReady()) {
            return; // the writer warms up for the recording's frames, which have yet to begin
        }
        // A camera's own format (a Bayer mosaic, packed or YUV pixels) is made plain first, and turned into a copy
        // where the view turns or flips it. One that cannot be converted (logged) goes on as it is.
        kelpix::image_descriptor plain = image;
        std::shared_ptr<vyn::ImageBuffer> converted;
        if (!ImageUtil::is_plain_type(image.format)) {
            if (!conversionPool_) {
                conversionPool_ = vyn::BufferPool::create(vyn::BufferPoolConfig{3, 0}, {}, vyn::Error::ignoreError());
            }
            const kelpix::image_descriptor made = Plugin::convertFrame(image, conversionPool_, converted);
            if (converted) {
                plain = made;
            }
        }
        kelpix::image_descriptor turned = plain;
        if (needsTurning(plain, transform)) {
            ImageUtil::rotate_flip_image(plain, static_cast<int>(transform.rotation), transform.vertical_flip,
                                         transform.horizontal_flip, rotationBuffer_);
            if (!rotationBuffer_) {
                return;
            }
            turned = ImageUtil::lock_image_descriptor(rotationBuffer_);
        }
        turned.capture_ns = image.capture_ns; // the clip shows the frame when the camera took it
        // The overlays draw into the recording's own copy: the camera's frame is the live view's too.
        IVideoRecorder::FrameDrawing overlays;
        if (context) {
            overlays = [&](const kelpix::image_descriptor& copy) { context->renderOverlays(device, copy); };
        }
        if (controller->aviAddFrame(turned, overlays)) {
            ++framesRecorded_;
        } else if (!controller->aviIsRunning()) {
            endedByController(controller);
        }
        // Else the frame was dropped, which the controller counts, or came after a pause.
    } catch (const std::exception& e) {
        spdlog::error("AviWorkspace::addFrame: {}", e.what());
    }
}

std::string AviWorkspace::codec() const
{
    return helper::toUtf8(getString(L"codec"));
}

bool AviWorkspace::useBitRate() const
{
    return getBool(L"useBitRate");
}

int64_t AviWorkspace::quality() const
{
    return getInt(L"quality");
}

int64_t AviWorkspace::bitRate() const
{
    return getInt(L"bitrate");
}

bool AviWorkspace::hardwareEncoding() const
{
    return getBool(L"hardwareEncoding");
}

std::wstring AviWorkspace::filename() const
{
    std::lock_guard lock(mutex_);
    return getString(L"filename");
}

void AviWorkspace::setCodec(const std::string& codec)
{
    std::lock_guard lock(mutex_);
    setString(L"codec", helper::toWide(codec));
}

void AviWorkspace::setUseBitRate(bool value)
{
    std::lock_guard lock(mutex_);
    setBool(L"useBitRate", value);
}

void AviWorkspace::setQuality(int64_t value)
{
    std::lock_guard lock(mutex_);
    setInt(L"quality", value);
    if (!getBool(L"useBitRate")) {
        setInt(L"bitrate", computeBitRateLocked());
    }
}

void AviWorkspace::setBitRate(int64_t value)
{
    std::lock_guard lock(mutex_);
    setInt(L"bitrate", value);
}

void AviWorkspace::setHardwareEncoding(bool value)
{
    std::lock_guard lock(mutex_);
    setBool(L"hardwareEncoding", value);
}

void AviWorkspace::setFilename(const std::wstring& file)
{
    std::lock_guard lock(mutex_);
    setString(L"filename", file);
}

} // namespace app
