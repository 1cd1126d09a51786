/*
 * Runs one camera from open to close and joins the helpers that do the detailed work. Opening
 * finds or takes over a grabber, probes its features, registers property handlers and fills the
 * caches; start then connects a sink whose frames travel through SinkRelay to the reception.
 * Changes on the camera take another path, from the property handlers into the caches and on to
 * the application's callbacks. The flags running and paused are shared by streaming, snapshots and
 * the frame watchdog, so the order in which they change matters.
 */
#include "device/VideoDeviceController.h"

#include "VYNUtil/InitProperties.h"
#include "device/detail/DeviceChecks.h"
#include "device/detail/Steps.h"
#include "helper/TextUtil.h"
#include "vyn/CallGate.h"
#include "vyn/DeviceEnum.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

namespace {

// Hands the sink's calls to the controller while it exists; the sink owns the relay, so a stream that outlives
// the controller in a shared grabber finds a closed gate instead of freed memory.
class SinkRelay : public vyn::QueueSinkListener {
public:
    SinkRelay(std::shared_ptr<vyn::CallGate> gate, VideoDeviceController* controller)
        : gate_(std::move(gate)), controller_(controller)
    {
    }
    // The entry is held for the whole forwarded call, and controller_ is touched only behind an
    // open one. Once the gate is closed a new connection is refused with false, while the two
    // calls without a result are dropped.
    bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType& type, size_t minBuffers) override
    {
        vyn::GateEntry entry(*gate_);
        return entry ? controller_->onSinkConnected(sink, type, minBuffers) : false;
    }
    void onSinkDisconnected(vyn::QueueSink& sink) override
    {
        if (vyn::GateEntry entry(*gate_); entry)
            controller_->onSinkDisconnected(sink);
    }
    void framesQueued(vyn::QueueSink& sink) override
    {
        if (vyn::GateEntry entry(*gate_); entry)
            controller_->framesQueued(sink);
    }

private:
    std::shared_ptr<vyn::CallGate> gate_;
    // Not owned, and possibly dangling once the gate is closed.
    VideoDeviceController* controller_;
};

// The user-defined names of every device seen, by unique name, for the device texts of all controllers.
std::mutex deviceUserIdsMutex;
// Hands out a bare reference without locking, so a caller takes deviceUserIdsMutex first and holds
// it until it is done with the map and its iterators.
std::map<std::string, std::string>& deviceUserIds()
{
    static std::map<std::string, std::string> ids;
    return ids;
}

} // namespace

// Order counts here: rates is used in the first statement, so it must already exist from its
// member initializer, and the reception has to be built before the snapshots that work on it.
VideoDeviceController::VideoDeviceController() : gate(std::make_shared<vyn::CallGate>())
{
    // The lambdas look at the callback members when they are called, not now, so a listener the
    // application installs after construction is still reached.
    recording = std::make_unique<Recording>(rates->nominalFramerate(), meter,
                                            Recording::Listeners{[this] {
                                                                     if (aviStartedCallback)
                                                                         aviStartedCallback(*this);
                                                                 },
                                                                 [this] {
                                                                     if (aviStoppedCallback)
                                                                         aviStoppedCallback(*this);
                                                                 },
                                                                 [this](const std::string& message) {
                                                                     if (aviErrorCallback)
                                                                         aviErrorCallback(*this, message);
                                                                 }});
    // The first function tells whether anyone wants the image. The second calls imageReadyCallback
    // without a test, and an empty std::function throws when called, so the question has to come
    // first.
    reception = std::make_unique<FrameReception>(
        running, paused, filterPipeline, meter, watchdog,
        FrameReception::Listener{[this] { return static_cast<bool>(imageReadyCallback); },
                                 [this](const kelpix::image_descriptor& frame) { imageReadyCallback(*this, frame); }});
    snapshots = std::make_unique<Snapshots>(*reception);
    // Binning is passed as a function, so the value is fetched when it is needed and not frozen at
    // construction.
    focus = std::make_unique<AutoFocus>(deviceGrabber, [this] { return rates->currentBinning(); });
    state = std::make_unique<DeviceState>(deviceGrabber, uniqueName, filterPipeline);
}

VideoDeviceController::~VideoDeviceController()
{
    // Library threads may still hold this controller's address in a grabber that outlives it.
    gate->close();
    // An exception leaving a destructor would end the program, so it stops here, logged when it is
    // a std::exception.
    try {
        // The recording's encoder refers to this controller: it ends (with the file) before the members do.
        aviStop();
        recording->releaseEndedWorker();
        closeDevice();
    } catch (const std::exception& e) {
        spdlog::error("VideoDeviceController::~VideoDeviceController() failed: {}", e.what());
    } catch (...) {
    }
}

// Accepts a model name or a unique name and takes the first device that matches; with two cameras
// of one model, the unique name is what tells them apart. The previous device is closed before the
// search, so a false return leaves this controller without a grabber.
bool VideoDeviceController::openDevice(const std::wstring& name)
{
    if (deviceGrabber) {
        closeDevice();
        deviceGrabber.reset();
    }
    const std::optional<vyn::DeviceInfo> match = findDevice([&](const vyn::DeviceInfo& device) {
        return helper::toWide(device.modelName()) == name || helper::toWide(device.uniqueName()) == name;
    });
    if (!match)
        return false;
    deviceGrabber = std::make_shared<vyn::Grabber>(vyn::Error::followLibraryBehavior());
    deviceGrabber->deviceOpen(*match, vyn::Error::followLibraryBehavior());
    deviceInfo = *match;
    uniqueName = deviceInfo.uniqueName();
    initialize_device();
    spdlog::info("Device Opened: {}({})", deviceInfo.modelName(), deviceInfo.serial());
    return true;
}

// Takes over a grabber that the caller has already opened. Another grabber held so far is closed
// and released; if it is the same one, its device stays open and only the stream, handlers and
// property items start over. The check for an open, valid device follows, so a false return can
// mean that the earlier device is already gone.
bool VideoDeviceController::openDevice(std::shared_ptr<vyn::Grabber> grabber)
{
    if (!grabber) {
        spdlog::error("VideoDeviceController::openDevice() failed: {}", "no grabber");
        return false;
    }
    if (deviceGrabber && deviceGrabber != grabber) {
        closeDevice();
        deviceGrabber.reset();
    } else if (deviceGrabber) {
        // The device the caller hands back is still open: only this controller's hold on it starts over.
        stop();
        unregisterPropertyEvents();
        propertyItems.clear();
    }
    if (!grabber->isDeviceOpen() || !grabber->isDeviceValid()) {
        spdlog::error("VideoDeviceController::openDevice() failed: {}",
                      grabber->isDeviceOpen() ? "device not valid." : "no device open.");
        return false;
    }
    // Info and unique name are read before the move below, which leaves grabber empty.
    deviceInfo = grabber->device(vyn::Error::followLibraryBehavior());
    uniqueName = deviceInfo.uniqueName();
    deviceGrabber = std::move(grabber);
    initialize_device();
    spdlog::info("Device Opened: {}({})", deviceInfo.modelName(), deviceInfo.serial());
    return true;
}

// Brings the controller in line with a newly opened device, and does nothing without a valid one.
// Handlers are registered before the caches are read, so a change the camera reports during the
// reading still finds its handler. The format is announced last, when filter states and caches
// already belong to this device.
void VideoDeviceController::initialize_device()
{
    if (!isValid())
        return;
    notifications->watchDeviceLost();
    rates->probeBinningValues();
    userSetAvailable = hasProperty("UserSetSelector");
    deviceGrabber->devicePropertyMap(vyn::Error::followLibraryBehavior());
    formats->probePixelFormats();
    registerPropertyEvents();
    updateDeviceUserID(*deviceGrabber, deviceInfo);
    eventsController.reset(this);

    addPropertyNotification(
        "DeviceUserID", [this](vyn::Property&) { guarded([&] { updateDeviceUserID(*deviceGrabber, deviceInfo); }); });
    // A new pixel format or polarization mode also announces the video format; a new size or
    // offset does not. The slot is passed by address, so whichever callback is installed at the
    // time of the event is raised. Offsets pass nullptr: they retire the snapshot but tell no
    // listener.
    addPropertyNotification("PixelFormat", [this](vyn::Property&) {
        onFormatChanged([this] { return formats->updatePixelFormat(); }, true, &pixelformatChangedCallback);
    });
    addPropertyNotification("Width", [this](vyn::Property&) {
        onFormatChanged([this] { return formats->updateWidth(); }, false, &resolutionChangedCallback);
    });
    addPropertyNotification("OffsetX", [this](vyn::Property&) {
        onFormatChanged([this] { return formats->updateOffsetX(); }, false, nullptr);
    });
    addPropertyNotification("OffsetY", [this](vyn::Property&) {
        onFormatChanged([this] { return formats->updateOffsetY(); }, false, nullptr);
    });
    addPropertyNotification("Height", [this](vyn::Property&) {
        onFormatChanged([this] { return formats->updateHeight(); }, false, &resolutionChangedCallback);
    });
    // Older cameras hold the rate under the second name (frameRateProperty).
    for (const char* name : {"AcquisitionFrameRate", "AcquisitionFrameRateAbs"})
        addPropertyNotification(name, [this](vyn::Property&) {
            // updateFramerate decides whether there is something to tell; on false the listener
            // hears nothing. The same handler serves both names, so it does not matter which of
            // them the camera has.
            guarded([&] {
                if (rates->updateFramerate())
                    raise(framerateChangedCallback);
            });
        });
    // Binning and decimation are treated as one setting, so a change of any of these features
    // leads to the same update and the same callback.
    for (const char* name :
         {"Binning", "BinningHorizontal", "BinningVertical", "DecimationHorizontal", "DecimationVertical"})
        addPropertyNotification(name, [this](vyn::Property&) {
            guarded([&] {
                if (rates->updateBinning())
                    raise(binningSkippingChangedCallback);
            });
        });
    addPropertyNotification("PolarizationVisualizationMode", [this](vyn::Property&) {
        onFormatChanged([this] { return formats->updatePolarization(); }, true, &polarizationChangedCallback);
    });
    loadFilterStates();
    formats->readCaches();
    rates->readCaches();
    videoFormatChanged();
}

bool VideoDeviceController::isValid() const
{
    return deviceGrabber && deviceGrabber->isDeviceOpen() && deviceGrabber->isDeviceValid();
}

bool VideoDeviceController::isDeviceLost() const
{
    return notifications->isDeviceLost();
}

// True is the sole return value, so it tells a caller nothing; a refused grabber can only show as
// an exception out of detail::checkGrabber.
bool VideoDeviceController::checkGrabber() const
{
    detail::checkGrabber(deviceGrabber);
    return true;
}

// Closes the device but keeps the grabber object, so a non-null deviceGrabber does not mean an
// open device; isValid() tells. After a successful close, a second call returns at once.
void VideoDeviceController::closeDevice()
{
    if (!deviceGrabber || !deviceGrabber->isDeviceOpen())
        return;
    // A lost device, or a library that refuses one step, must not keep the filter settings unsaved, the handlers
    // registered or the device open.
    detail::Steps steps;
    // The close ends the stream itself, on a library thread: a stop here would wait on the camera, which may
    // no longer answer.
    running = false;
    // Saving and unregistering come before deviceClose, while the device is still open.
    steps.run([&] { saveFilterStates(); });
    steps.run([&] { unregisterPropertyEvents(); });
    propertyItems.clear();
    steps.run([&] { deviceGrabber->deviceClose(vyn::Error::followLibraryBehavior()); });
    reception->releaseNewestFrame();
    steps.finish();
}

// Every sink gets its own relay, but all relays share the controller's one gate, so a single close
// in the destructor cuts off old and new sinks alike.
std::shared_ptr<vyn::QueueSink> VideoDeviceController::createSink()
{
    return vyn::QueueSink::create(std::make_shared<SinkRelay>(gate, this), vyn::QueueSinkConfig{},
                                  vyn::Error::followLibraryBehavior());
}

// Sets up the stream and then starts acquisition as a separate step, which lets a paused stream be
// prepared without running. The flag running is set at the very end: if either step throws, it
// stays false and start can be called again.
void VideoDeviceController::start()
{
    if (running)
        return;
    checkGrabber();
    resetFramerateMeter();
    watchdog.rearm(true);
    // The callback is tested first, so without a listener the pending mark survives for a later
    // start. With one, exchange clears the mark in the same step as reading it, and the
    // announcement is made once.
    if (videoformatChangedCallback && videoFormatPending.exchange(false))
        videoformatChangedCallback(*this);
    auto sink = createSink();
    vyn::Error err(vyn::ErrorMode::Record);
    if (!deviceGrabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::DeferAcquisitionStart, err))
        throw std::runtime_error("live_prepare: failed to prepare graph - " + err.message());
    // A paused stream stays paused across a stop and start: set up, acquisition stopped, the frame kept.
    if (!paused && !deviceGrabber->acquisitionStart(err))
        throw std::runtime_error("Failed to start live: " + err.message());
    running = true;
}

// Clears running even when there is no stream to stop, and before streamStop, so noFramesReceived
// stops expecting frames while the stream winds down. The paused flag is left as it is.
void VideoDeviceController::stop()
{
    running = false;
    if (!deviceGrabber || !deviceGrabber->isStreaming())
        return;
    // A lost device's stream is stopped all the same: it is what closing it needs.
    deviceGrabber->streamStop(vyn::Error::followLibraryBehavior());
}

// A camera of model Cam, serial 123 and user-defined name left gives "Cam (123) [left]"; with no
// such name the text ends after the serial. Library errors are ignored, so the text can be built
// for a device that no longer answers.
std::string VideoDeviceController::deviceText() const
{
    std::string text =
        deviceInfo.modelName(vyn::Error::ignoreError()) + " (" + deviceInfo.serial(vyn::Error::ignoreError()) + ")";
    const std::string userId = readDeviceUserID(deviceInfo);
    if (!userId.empty())
        text += " [" + userId + "]";
    return text;
}

std::optional<vyn::DeviceInfo>
VideoDeviceController::findDevice(const std::function<bool(const vyn::DeviceInfo&)>& matches)
{
    // Transport by transport, GigE Vision last: the virtual cameras and USB3 Vision answer at once, while the
    // first GigE Vision discovery waits about a second for the network's answers.
    vyn::DeviceEnum enumerator(vyn::Error::followLibraryBehavior());
    std::vector<vyn::DeviceInterface> interfaces = enumerator.enumInterfaces(vyn::Error::followLibraryBehavior());
    // The partition is stable, so the library's order holds within each group: with G for GigE
    // Vision, the interfaces G1, U1, G2, V1 are searched as U1, V1, G1, G2.
    std::stable_partition(interfaces.begin(), interfaces.end(), [](const vyn::DeviceInterface& itf) {
        return itf.transportLayerType(vyn::Error::ignoreError()) != VYN_TLTYPE_GIGEVISION;
    });
    // Devices are listed one interface at a time inside the loop, so a match on an early interface
    // returns before the later ones are asked at all.
    for (const auto& itf : interfaces)
        for (auto& device : itf.enumDevices(vyn::Error::followLibraryBehavior()))
            if (matches(device))
                return std::move(device);
    return std::nullopt;
}

// Any error gives an empty list, even if some devices were found, so a caller cannot tell a failed
// search from a system without cameras.
std::vector<vyn::DeviceInfo> VideoDeviceController::availableDevices()
{
    vyn::Error err(vyn::ErrorMode::Record);
    std::vector<vyn::DeviceInfo> devices = vyn::DeviceEnum::enumerateDevices(err);
    return err.isError() ? std::vector<vyn::DeviceInfo>{} : devices;
}

bool VideoDeviceController::hasProperty(const std::string& name) const
{
    return deviceGrabber && hasFeature(*deviceGrabber, name);
}

// Builds the items at the first request after an open and reuses them until a close or a renewed
// open clears the list. Callers get weak pointers because the controller owns the items: a pointer
// kept across a close may have expired and must be locked before use.
std::vector<std::weak_ptr<VYNUtil::PropertyItem>> VideoDeviceController::properties()
{
    if (propertyItems.empty() && deviceGrabber)
        propertyItems = VYNUtil::init_properties(*deviceGrabber);
    return {propertyItems.begin(), propertyItems.end()};
}

// For a grabber that is not the controller's own, the answer is a default one and nothing changes.
// For its own, the pause ends and a new sink is supplied, whose relay passes the same gate as the
// one made by start.
vyn::ui::StreamRestartInfo VideoDeviceController::streamRestartSetup(vyn::Grabber& grabber)
{
    if (&grabber != deviceGrabber.get())
        return {};
    paused = false;
    vyn::ui::StreamRestartInfo info;
    info.restart = 1;
    info.setupOption = 0;
    info.sink = createSink();
    return info;
}

// Takes the lock that raise holds during a call, so a slot is not replaced while raise is running
// its callback.
void VideoDeviceController::setCallback(Callback VideoDeviceController::*slot, Callback callback)
{
    std::lock_guard lock(callbackMutex);
    this->*slot = std::move(callback);
}

// ---- frame reception and filter pass

bool VideoDeviceController::onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType&, size_t minBuffersRequired)
{
    return reception->onSinkConnected(sink, minBuffersRequired);
}

void VideoDeviceController::onSinkDisconnected(vyn::QueueSink&) {}

void VideoDeviceController::framesQueued(vyn::QueueSink& sink)
{
    reception->framesQueued(sink);
}

std::shared_ptr<vyn::ImageBuffer> VideoDeviceController::frameReady(std::shared_ptr<vyn::ImageBuffer> src,
                                                                    vyn::BufferPool& pool)
{
    return reception->frameReady(std::move(src), pool);
}

float VideoDeviceController::measuredFramerate()
{
    return meter.measured();
}

void VideoDeviceController::resetFramerateMeter()
{
    meter.reset();
}

void VideoDeviceController::updateFramerateMeter()
{
    meter.update();
}

// Missing frames mean something only while the camera should be sending by itself. A stopped or
// paused stream sends none, and a triggered camera may rightly wait for its next trigger, so in
// these cases the watchdog is told to expect nothing.
bool VideoDeviceController::noFramesReceived()
{
    return watchdog.noFramesReceived(running && !meter.triggerMode() && !paused);
}

void VideoDeviceController::setFrameWatchdog(bool enabled)
{
    watchdog.setEnabled(enabled);
}

// ---- snapshots and pause

kelpix::image_descriptor VideoDeviceController::snapImage()
{
    // This holder ends with the call, so afterwards only the snapshot's own references keep the
    // pixels alive, and a later snapshot may release them. A caller that needs them longer uses
    // the overload with a holder.
    std::shared_ptr<vyn::ImageBuffer> holder;
    return snapImage(holder);
}

kelpix::image_descriptor VideoDeviceController::snapImage(std::shared_ptr<vyn::ImageBuffer>& holder)
{
    // A paused stream keeps the frame it was paused on.
    return snapshots->snap(holder, !paused);
}

// Stops the acquisition but leaves the stream set up, so resume has only to start the acquisition
// again. The newest frame is taken as the snapshot before the camera stops, and it is what
// snapImage returns during the pause.
void VideoDeviceController::pause()
{
    checkGrabber();
    if (paused)
        return;
    reception->pauseDelivery();
    std::shared_ptr<vyn::ImageBuffer> held;
    // Passing true takes the newest frame whatever the paused flag says; snapImage would decide by
    // that flag. The snapshots keep the image themselves, so held may end here.
    snapshots->snap(held, true);
    vyn::Error err(vyn::ErrorMode::Record);
    if (!deviceGrabber->acquisitionStop(err)) {
        // The camera is still delivering, so start and snapImage must treat the stream as live
        // again.
        paused = false;
        throw std::runtime_error("pause failed.");
    }
}

void VideoDeviceController::resume()
{
    checkGrabber();
    if (!paused)
        return;
    // Without a stream the pause stays in force: a later start sets the stream up with acquisition
    // stopped, and resume can then end the pause.
    if (!deviceGrabber->isStreaming())
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    if (!deviceGrabber->acquisitionStart(err))
        throw std::runtime_error("resume failed.");
    // Cleared only after the camera has started, so a failed resume leaves the controller paused
    // and the held snapshot in place.
    paused = false;
}

void VideoDeviceController::clearSnapImage()
{
    snapshots->clear();
}

orvix::Color VideoDeviceController::peekPixel(int32_t x, int32_t y)
{
    return reception->peekPixel(x, y);
}

// ---- video format, frame rate, binning, input channel and video norm

bool VideoDeviceController::hasFeature(vyn::Grabber& grabber, const std::string& name)
{
    return detail::hasFeature(grabber, name);
}

// Functions here that take a grabber work on that one and not on deviceGrabber, so they can also
// question a device this controller does not hold.
std::vector<uint32_t> VideoDeviceController::enumeratePixelFormats(vyn::Grabber& grabber)
{
    return VideoFormatSettings::enumeratePixelFormats(grabber);
}

bool VideoDeviceController::isProcessedPixelFormatsEnabled(vyn::Grabber& grabber)
{
    return VideoFormatSettings::isProcessedPixelFormatsEnabled(grabber);
}

void VideoDeviceController::setProcessedPixelFormatsEnabled(vyn::Grabber& grabber, bool enable)
{
    VideoFormatSettings::setProcessedPixelFormatsEnabled(grabber, enable);
}

bool VideoDeviceController::hasVideoNorm(vyn::Grabber& grabber)
{
    return VideoFormatSettings::hasVideoNorm(grabber);
}

std::vector<uint64_t> VideoDeviceController::enumerateResolutions(vyn::Grabber& grabber, int hFactor, int vFactor)
{
    return VideoFormatSettings::enumerateResolutions(grabber, hFactor, vFactor);
}

std::set<std::pair<int64_t, int64_t>> VideoDeviceController::valid_value_set_resolutions(vyn::Grabber& grabber,
                                                                                         vyn::PropInteger& width,
                                                                                         vyn::PropInteger& height)
{
    return VideoFormatSettings::valid_value_set_resolutions(grabber, width, height);
}

// Binning belongs to rates and sizes to formats, so the controller fetches the binning at each
// call and passes it on.
std::vector<uint64_t> VideoDeviceController::resolutions()
{
    return formats->resolutions(rates->currentBinning());
}

// Both sizes are passed by reference, so the caller's wish can be overwritten with the size that
// fits.
void VideoDeviceController::fitResolution(int64_t& width, int64_t& height)
{
    formats->fitResolution(width, height, rates->readBinningSkipping());
}

void VideoDeviceController::setPixelformat(std::string name)
{
    formats->setPixelformat(std::move(name));
}

void VideoDeviceController::setResolution(int64_t width, int64_t height)
{
    formats->setResolution(width, height);
}

void VideoDeviceController::setOffset(int64_t x, int64_t y)
{
    formats->setOffset(x, y);
}

VideoFormat VideoDeviceController::reasonableVideoformat()
{
    return formats->reasonableVideoformat(rates->currentBinning());
}

VideoFormat VideoDeviceController::videoformat()
{
    return formats->videoformat();
}

std::wstring VideoDeviceController::videoformatName()
{
    return formats->videoformatName();
}

std::vector<std::string> VideoDeviceController::pixelFormatNames() const
{
    return formats->pixelFormatNames();
}

int VideoDeviceController::getImageType()
{
    return formats->getImageType();
}

uint32_t VideoDeviceController::pixelFormat()
{
    return formats->pixelFormat();
}

int64_t VideoDeviceController::width()
{
    return formats->width();
}

int64_t VideoDeviceController::height()
{
    return formats->height();
}

int64_t VideoDeviceController::offsetX()
{
    return formats->offsetX();
}

int64_t VideoDeviceController::offsetY()
{
    return formats->offsetY();
}

uint32_t VideoDeviceController::readPixelFormat()
{
    return formats->readPixelFormat();
}

int64_t VideoDeviceController::readWidth()
{
    return formats->readWidth();
}

int64_t VideoDeviceController::readHeight()
{
    return formats->readHeight();
}

int64_t VideoDeviceController::readOffsetX()
{
    return formats->readOffsetX();
}

int64_t VideoDeviceController::readOffsetY()
{
    return formats->readOffsetY();
}

// Returns false, with limits untouched, when there is no grabber or its property map cannot be
// read. A true result does not promise every feature: one that is missing or unreadable is set to
// nullopt, so each has to be tested before use.
bool VideoDeviceController::readRoiLimits(RoiLimits& limits)
{
    if (!deviceGrabber) {
        return false;
    }
    vyn::Error err(vyn::ErrorMode::Record);
    const auto map = deviceGrabber->devicePropertyMap(err);
    if (err.isError()) {
        return false;
    }
    auto feature = [&map](const char* name) -> std::optional<RoiFeature> {
        vyn::Error error(vyn::ErrorMode::Record);
        const auto p = map.findInteger(name, error);
        if (error.isError() || p.isEmpty()) {
            return std::nullopt;
        }
        // Each call clears the error it succeeds with: every one is checked.
        bool failed = false;
        // The read in the argument is done before this body runs, so error still holds the outcome
        // of that very read. The flag only ever goes from false to true: if minimum fails and
        // maximum then succeeds, error is clear again but failed stays true, and the feature comes
        // back as nullopt.
        auto checked = [&](auto value) {
            failed = failed || error.isError();
            return value;
        };
        RoiFeature read;
        read.minimum = checked(p.minimum(error));
        read.maximum = checked(p.maximum(error));
        read.increment = checked(p.increment(error));
        read.value = checked(p.getValue(error));
        read.listed = checked(p.incrementMode(error)) == vyn::PropIncrementMode::ValueSet;
        return failed ? std::nullopt : std::optional(read);
    };
    // A missing or unreadable switch counts as not reversed. The operands run from left to right,
    // so the last test sees the error of getValue and discards a true that came with one.
    auto reversed = [&map](const char* name) {
        vyn::Error error(vyn::ErrorMode::Record);
        const auto p = map.findBoolean(name, error);
        return !error.isError() && !p.isEmpty() && p.getValue(error) && !error.isError();
    };
    limits.offsetX = feature("OffsetX");
    limits.offsetY = feature("OffsetY");
    limits.width = feature("Width");
    limits.height = feature("Height");
    limits.reverseX = reversed("ReverseX");
    limits.reverseY = reversed("ReverseY");
    return true;
}

vyn::Property VideoDeviceController::frameRateProperty(vyn::Grabber& grabber, vyn::Error& err)
{
    return FramerateBinning::frameRateProperty(grabber, err);
}

std::vector<double> VideoDeviceController::enumerate_framerates(vyn::Grabber& grabber)
{
    return FramerateBinning::enumerate_framerates(grabber);
}

std::vector<double> VideoDeviceController::framerateRange(double min, double max, double step)
{
    return FramerateBinning::framerateRange(min, max, step);
}

std::vector<int64_t> VideoDeviceController::getIntegerValues(vyn::PropInteger& feature)
{
    return FramerateBinning::getIntegerValues(feature);
}

// The members below pass call and result through unchanged; rules on values and on a device that
// is not open are kept in rates, not here.
std::vector<double> VideoDeviceController::framerates()
{
    return rates->framerates();
}

bool VideoDeviceController::framerateAvailable()
{
    return rates->framerateAvailable();
}

double VideoDeviceController::readFramerate()
{
    return rates->readFramerate();
}

void VideoDeviceController::setFramerate(double rate)
{
    rates->setFramerate(rate);
}

double VideoDeviceController::nearestFramerate(double x)
{
    return rates->nearestFramerate(x);
}

double VideoDeviceController::maxFramerate()
{
    return rates->maxFramerate();
}

double VideoDeviceController::reasonableFramerate()
{
    return rates->reasonableFramerate();
}

std::vector<BinningSkippingValue> VideoDeviceController::initBinningSkippingValues(vyn::Grabber& grabber)
{
    return rates->initBinningSkippingValues(grabber);
}

BinningSkippingValue VideoDeviceController::readBinningSkipping()
{
    return rates->readBinningSkipping();
}

BinningSkippingValue VideoDeviceController::binningSkippingValue()
{
    return rates->binningSkippingValue();
}

void VideoDeviceController::setBinningSkippingValue(const std::string& text)
{
    rates->setBinningSkippingValue(text);
}

std::vector<std::string> VideoDeviceController::binningSkippingTexts()
{
    return rates->binningSkippingTexts();
}

std::string VideoDeviceController::currentBinningSkippingText()
{
    return rates->currentBinningSkippingText();
}

bool VideoDeviceController::isBinningSkippingAvailable()
{
    return rates->isBinningSkippingAvailable();
}

std::string VideoDeviceController::getEnumValue(const std::string& feature)
{
    return rates->getEnumValue(feature);
}

bool VideoDeviceController::set_enum_value(const std::string& feature, const std::string& displayName)
{
    return rates->set_enum_value(feature, displayName);
}

std::vector<std::string> VideoDeviceController::enumEntryNames(const std::string& feature)
{
    return rates->enumEntryNames(feature);
}

std::string VideoDeviceController::inputChannel()
{
    return rates->inputChannel();
}

std::vector<std::string> VideoDeviceController::inputChannels()
{
    return rates->inputChannels();
}

bool VideoDeviceController::inputChannelsAvailable()
{
    return rates->inputChannelsAvailable();
}

void VideoDeviceController::set_inputchannel(const std::string& displayName)
{
    rates->set_inputchannel(displayName);
}

std::string VideoDeviceController::videoNorm()
{
    return rates->videoNorm();
}

std::vector<std::string> VideoDeviceController::videoNorms()
{
    return rates->videoNorms();
}

bool VideoDeviceController::videoNormAvailable()
{
    return rates->videoNormAvailable();
}

void VideoDeviceController::set_videonorm(const std::string& displayName)
{
    rates->set_videonorm(displayName);
}

// ---- device state

void VideoDeviceController::loadFilterStates()
{
    state->loadFilterStates();
}

void VideoDeviceController::saveFilterStates()
{
    state->saveFilterStates();
}

bool VideoDeviceController::loadDeviceState(const std::vector<uint8_t>& data)
{
    return state->load(data);
}

bool VideoDeviceController::saveDeviceState(std::vector<uint8_t>& data)
{
    return state->save(data);
}

// Unlike the overload that fills a vector, this one returns nothing, so a failed save can reach
// the caller only as an exception.
void VideoDeviceController::saveDeviceState(std::wstring fileName)
{
    state->saveToFile(fileName);
}

// ---- recording

bool VideoDeviceController::aviStart(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate,
                                     const std::optional<kelpix::image_descriptor>& firstFrames)
{
    return recording->start(file, codec, hardware, bitRate, firstFrames);
}

bool VideoDeviceController::aviAddFrame(const kelpix::image_descriptor& frame, const FrameDrawing& draw)
{
    return recording->addFrame(frame, draw);
}

void VideoDeviceController::aviPause()
{
    recording->pause();
}

void VideoDeviceController::aviResume()
{
    recording->resume();
}

int64_t VideoDeviceController::aviFramesDropped() const
{
    return recording->framesDropped();
}

void VideoDeviceController::aviStop()
{
    recording->stop();
}

// Goes to the recording and not straight to aviErrorCallback: the recording holds the listener,
// set in the constructor, that calls it.
void VideoDeviceController::onAviError(const std::string& message)
{
    recording->onError(message);
}

int32_t VideoDeviceController::aviFramesAdded()
{
    return recording->framesAdded();
}

// ---- property notifications

template <typename F> void VideoDeviceController::guarded(F&& body)
{
    // A handler runs inside the library's notification callback: nothing may unwind into it.
    try {
        // What is thrown here vanishes without a log entry, so a body that has a failure to report
        // must do so itself.
        body();
    } catch (...) {
    }
}

// The lock is held while the callback runs, so setCallback on another thread waits for it to
// return. After a slot has been replaced, raise is no longer inside the old callback.
void VideoDeviceController::raise(Callback& slot)
{
    std::lock_guard lock(callbackMutex);
    if (slot)
        slot(*this);
}

// Common course of the format handlers: refresh the cached value, announce the format if asked,
// retire the snapshot, then tell the listener. If updateWidth returns true, for example,
// announceFormat is false, the snapshot is retired and resolutionChangedCallback is raised. The
// snapshot goes first so that a listener asking for an image does not get one in the old format.
// When update returns false, none of this happens.
template <typename Update>
void VideoDeviceController::onFormatChanged(Update update, bool announceFormat, Callback* slot)
{
    guarded([&] {
        if (!update())
            return;
        if (announceFormat)
            videoFormatChanged();
        clearSnapImage();
        if (slot)
            raise(*slot);
    });
}

// A mode that cannot be read counts as off, so frames are then expected as from a free-running
// camera. Otherwise the meter is told first, because the watchdog is rearmed by the meter's
// answer: with the trigger on, rearm gets false.
void VideoDeviceController::onTriggerModeChanged(vyn::Property& property)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropEnumeration mode = property.castToEnumeration(err);
    if (err.isError()) {
        meter.setTriggerMode(false);
        return;
    }
    vyn::PropEnumEntry entry = mode.selectedEntry(err);
    if (err.isError()) {
        meter.setTriggerMode(false);
        return;
    }
    const bool on = entry.name(err) == "On";
    meter.triggerModeChanged(on);
    watchdog.rearm(!meter.triggerMode());
}

vyn::NotificationToken VideoDeviceController::addPropertyNotification(const std::string& name,
                                                                      std::function<void(vyn::Property&)> handler)
{
    return notifications->add(name, std::move(handler));
}

void VideoDeviceController::removePropertyNotification(const std::string& name)
{
    notifications->remove(name);
}

// Registers the trigger mode handler alone; the other handlers are added in initialize_device. A
// camera without the feature is treated as not triggered.
void VideoDeviceController::registerPropertyEvents()
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    if (!hasProperty("TriggerMode")) {
        meter.setTriggerMode(false);
        return;
    }
    addPropertyNotification("TriggerMode", [this](vyn::Property& p) { guarded([&] { onTriggerModeChanged(p); }); });
    // The handler hears of later changes only, so the present mode is read here. It is registered
    // first, so that a switch made between the two steps is not missed.
    vyn::PropEnumeration mode = map.findEnumeration("TriggerMode", err);
    if (err.isError())
        return;
    vyn::PropEnumEntry entry = mode.selectedEntry(err);
    if (!err.isError())
        meter.setTriggerMode(entry.name(err) == "On");
    resetFramerateMeter();
}

// Also removes the handlers that initialize_device added, so a device that stays in use needs
// initialize_device again.
void VideoDeviceController::unregisterPropertyEvents()
{
    notifications->removeAll();
}

// An active filter pipeline serves as the mark that the format has been announced. Further calls
// do nothing until the pipeline is set inactive again, so several changes in a row lead to one
// announcement.
void VideoDeviceController::videoFormatChanged()
{
    if (filterPipeline.isActive())
        return;
    filterPipeline.setActive(true);
    if (videoformatChangedCallback)
        videoformatChangedCallback(*this);
    else
        videoFormatPending = true; // the application installs its listener after the open: the start raises it
}

// Reads the name from the open device and stores it for all controllers. An unreadable name is
// stored as empty text, which deviceText shows as no name. The camera is asked before the lock is
// taken, so a slow answer does not hold up other threads that need the map.
void VideoDeviceController::updateDeviceUserID(vyn::Grabber& grabber, const vyn::DeviceInfo& info)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    std::string text;
    if (!err.isError())
        text = map.getValueString("DeviceUserID", vyn::Error::ignoreError());
    const std::string key = info.uniqueName(vyn::Error::ignoreError());
    std::lock_guard lock(deviceUserIdsMutex);
    deviceUserIds()[key] = text;
}

// Uses the name from the enumeration data, so the device need not be open.
void VideoDeviceController::updateDeviceUserIDFromInfo(const vyn::DeviceInfo& info)
{
    const std::string key = info.uniqueName(vyn::Error::ignoreError());
    const std::string id = info.userID(vyn::Error::ignoreError());
    std::lock_guard lock(deviceUserIdsMutex);
    deviceUserIds()[key] = id;
}

std::string VideoDeviceController::readDeviceUserID(const vyn::DeviceInfo& info)
{
    const std::string key = info.uniqueName(vyn::Error::ignoreError());
    {
        // The block ends the lock before updateDeviceUserIDFromInfo takes the same mutex;
        // std::mutex is not recursive, so holding it across that call would hang the thread.
        std::lock_guard lock(deviceUserIdsMutex);
        auto it = deviceUserIds().find(key);
        if (it != deviceUserIds().end())
            return it->second;
    }
    updateDeviceUserIDFromInfo(info);
    // Another thread may have stored a newer name since, so the map is read again, and the text is
    // copied out while the lock is held.
    std::lock_guard lock(deviceUserIdsMutex);
    return deviceUserIds()[key];
}

} // namespace app
