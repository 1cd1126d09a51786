#include "device/VideoDeviceController.h"

#include "VYNUtil/InitProperties.h"
#include "device/detail/CallGate.h"
#include "helper/TextUtil.h"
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
    SinkRelay(std::shared_ptr<detail::CallGate> gate, VideoDeviceController* controller)
        : gate_(std::move(gate)), controller_(controller)
    {
    }
    bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType& type, size_t minBuffers) override
    {
        detail::GateEntry entry(*gate_);
        return entry ? controller_->onSinkConnected(sink, type, minBuffers) : false;
    }
    void onSinkDisconnected(vyn::QueueSink& sink) override
    {
        if (detail::GateEntry entry(*gate_); entry)
            controller_->onSinkDisconnected(sink);
    }
    void framesQueued(vyn::QueueSink& sink) override
    {
        if (detail::GateEntry entry(*gate_); entry)
            controller_->framesQueued(sink);
    }

private:
    std::shared_ptr<detail::CallGate> gate_;
    VideoDeviceController* controller_;
};

// The user-defined names of every device seen, by unique name, for the device texts of all controllers.
std::mutex deviceUserIdsMutex;
std::map<std::string, std::string>& deviceUserIds()
{
    static std::map<std::string, std::string> ids;
    return ids;
}

// Runs each step even when an earlier one failed, and rethrows the first failure at the end.
class Steps {
public:
    template <typename F> void run(F&& step)
    {
        try {
            step();
        } catch (...) {
            if (!first_)
                first_ = std::current_exception();
        }
    }
    void finish()
    {
        if (first_)
            std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

} // namespace

VideoDeviceController::VideoDeviceController()
    : deviceLost(std::make_shared<std::atomic<bool>>(false)), gate(std::make_shared<detail::CallGate>())
{
    recording = std::make_unique<Recording>(this, currentFramerate, meter,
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
    reception = std::make_unique<FrameReception>(
        this, running, paused, filterPipeline, meter, watchdog, *recording,
        FrameReception::Listener{[this] { return static_cast<bool>(imageReadyCallback); },
                                 [this](const kelpix::image_descriptor& frame) { imageReadyCallback(*this, frame); }});
    snapshots = std::make_unique<Snapshots>(*reception);
    focus = std::make_unique<AutoFocus>(deviceGrabber, [this] {
        std::lock_guard lock(formatMutex);
        return binningSkipping;
    });
    state = std::make_unique<DeviceState>(deviceGrabber, uniqueName, filterPipeline);
}

VideoDeviceController::~VideoDeviceController()
{
    // Library threads may still hold this controller's address in a grabber that outlives it.
    gate->close();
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
    deviceGrabber = std::make_shared<vyn::Grabber>(vyn::Error::defaultError());
    deviceGrabber->deviceOpen(*match, vyn::Error::defaultError());
    deviceInfo = *match;
    uniqueName = deviceInfo.uniqueName();
    initialize_device();
    spdlog::info("Device Opened: {}({})", deviceInfo.modelName(), deviceInfo.serial());
    return true;
}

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
    deviceInfo = grabber->device(vyn::Error::defaultError());
    uniqueName = deviceInfo.uniqueName();
    deviceGrabber = std::move(grabber);
    initialize_device();
    spdlog::info("Device Opened: {}({})", deviceInfo.modelName(), deviceInfo.serial());
    return true;
}

void VideoDeviceController::initialize_device()
{
    if (!isValid())
        return;
    // A new flag per open: an earlier loss does not mark the new device, and the handler, which the grabber keeps
    // as long as it lives, holds only the flag.
    deviceLost = std::make_shared<std::atomic<bool>>(false);
    deviceGrabber->eventAddDeviceLost([lost = deviceLost](vyn::Grabber&) { lost->store(true); },
                                      vyn::Error::defaultError());
    binningSkippingValues = initBinningSkippingValues(*deviceGrabber);
    userSetAvailable = hasProperty("UserSetSelector");
    deviceGrabber->devicePropertyMap(vyn::Error::defaultError());
    pixelFormatList = enumeratePixelFormats(*deviceGrabber);
    if (pixelFormatList.empty())
        throw std::runtime_error("No videoformats.");
    processedPixelFormatsEnabled = isProcessedPixelFormatsEnabled(*deviceGrabber);
    {
        std::lock_guard lock(formatMutex);
        resolutionList.clear();
        framerateList.clear();
    }
    registerPropertyEvents();
    updateDeviceUserID(*deviceGrabber, deviceInfo);
    eventsController.reset(this);

    addPropertyNotification(
        "DeviceUserID", [this](vyn::Property&) { guarded([&] { updateDeviceUserID(*deviceGrabber, deviceInfo); }); });
    addPropertyNotification("PixelFormat", [this](vyn::Property&) {
        onFormatChanged([this] { return readPixelFormat(); }, pixelFormatValue, true, true,
                        &pixelformatChangedCallback);
    });
    addPropertyNotification("Width", [this](vyn::Property&) {
        onFormatChanged([this] { return readWidth(); }, cachedWidth, false, false, &resolutionChangedCallback);
    });
    addPropertyNotification("OffsetX", [this](vyn::Property&) {
        onFormatChanged([this] { return readOffsetX(); }, cachedOffsetX, false, false, nullptr);
    });
    addPropertyNotification("OffsetY", [this](vyn::Property&) {
        onFormatChanged([this] { return readOffsetY(); }, cachedOffsetY, false, false, nullptr);
    });
    addPropertyNotification("Height", [this](vyn::Property&) {
        onFormatChanged([this] { return readHeight(); }, cachedHeight, false, false, &resolutionChangedCallback);
    });
    // Older cameras hold the rate under the second name (frameRateProperty).
    for (const char* name : {"AcquisitionFrameRate", "AcquisitionFrameRateAbs"})
        addPropertyNotification(name, [this](vyn::Property&) {
            guarded([&] {
                if (ignorePropertyEvents)
                    return;
                const double rate = readFramerate();
                if (rate == currentFramerate.load())
                    return;
                currentFramerate.store(rate);
                raise(framerateChangedCallback);
            });
        });
    for (const char* name :
         {"Binning", "BinningHorizontal", "BinningVertical", "DecimationHorizontal", "DecimationVertical"})
        addPropertyNotification(name, [this](vyn::Property&) { guarded([&] { onBinningChanged(); }); });
    addPropertyNotification("PolarizationVisualizationMode", [this](vyn::Property&) {
        onFormatChanged([this] { return polarizationMode(); }, polarizationModeText, false, true,
                        &polarizationChangedCallback);
    });
    loadFilterStates();
    readFormatCaches();
    videoFormatChanged();
}

void VideoDeviceController::beginFormatProbe()
{
    ++formatProbes;
    ignorePropertyEvents = true;
}

void VideoDeviceController::endFormatProbe()
{
    ignorePropertyEvents = false;
    ++formatProbes;
    // The notifications of the probe's last writes were dropped or may still come with a passing value.
    guarded([&] { readFormatCaches(); });
}

void VideoDeviceController::readFormatCaches()
{
    const uint32_t format = readPixelFormat();
    const int64_t w = readWidth(), h = readHeight(), x = readOffsetX(), y = readOffsetY();
    const BinningSkippingValue binning = readBinningSkipping();
    std::string polarization;
    try {
        polarization = polarizationMode();
    } catch (const std::exception&) {
        // an entry without a readable name: the mode stays unknown until its notification
    }
    {
        std::lock_guard lock(formatMutex);
        pixelFormatValue = format;
        cachedWidth = w, cachedHeight = h, cachedOffsetX = x, cachedOffsetY = y;
        binningSkipping = binning;
        polarizationModeText = polarization;
    }
    try {
        currentFramerate.store(readFramerate());
    } catch (const std::exception&) {
        // A device without a frame rate keeps the rate unknown.
    }
}

bool VideoDeviceController::isValid() const
{
    return deviceGrabber && deviceGrabber->isDeviceOpen() && deviceGrabber->isDeviceValid();
}

bool VideoDeviceController::isDeviceLost() const
{
    return deviceLost->load();
}

bool VideoDeviceController::checkGrabber() const
{
    if (!deviceGrabber)
        throw std::runtime_error("vyn::Grabber is NULL.");
    if (!deviceGrabber->isDeviceOpen())
        throw std::runtime_error("no device open.");
    if (!deviceGrabber->isDeviceValid())
        throw std::runtime_error("device not valid.");
    return true;
}

void VideoDeviceController::closeDevice()
{
    if (!deviceGrabber || !deviceGrabber->isDeviceOpen())
        return;
    // A lost device, or a library that refuses one step, must not keep the filter settings unsaved, the handlers
    // registered or the device open.
    Steps steps;
    steps.run([&] { stop(); });
    steps.run([&] { saveFilterStates(); });
    steps.run([&] { unregisterPropertyEvents(); });
    propertyItems.clear();
    steps.run([&] { deviceGrabber->deviceClose(vyn::Error::defaultError()); });
    reception->releaseNewestFrame();
    steps.finish();
}

std::shared_ptr<vyn::QueueSink> VideoDeviceController::createSink()
{
    return vyn::QueueSink::create(std::make_shared<SinkRelay>(gate, this), vyn::QueueSinkConfig{},
                                  vyn::Error::defaultError());
}

void VideoDeviceController::start()
{
    if (running)
        return;
    checkGrabber();
    resetFramerateMeter();
    watchdog.rearm(true);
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

void VideoDeviceController::stop()
{
    running = false;
    if (!deviceGrabber || !deviceGrabber->isStreaming())
        return;
    // A lost device's stream is stopped all the same: it is what closing it needs.
    deviceGrabber->streamStop(vyn::Error::defaultError());
}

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
    vyn::DeviceEnum enumerator(vyn::Error::defaultError());
    std::vector<vyn::DeviceInterface> interfaces = enumerator.enumInterfaces(vyn::Error::defaultError());
    std::stable_partition(interfaces.begin(), interfaces.end(), [](const vyn::DeviceInterface& itf) {
        return itf.transportLayerType(vyn::Error::ignoreError()) != VYN_TLTYPE_GIGEVISION;
    });
    for (const auto& itf : interfaces)
        for (auto& device : itf.enumDevices(vyn::Error::defaultError()))
            if (matches(device))
                return std::move(device);
    return std::nullopt;
}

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

std::vector<std::weak_ptr<VYNUtil::PropertyItem>> VideoDeviceController::properties()
{
    if (propertyItems.empty() && deviceGrabber)
        propertyItems = VYNUtil::init_properties(*deviceGrabber);
    return {propertyItems.begin(), propertyItems.end()};
}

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
    std::shared_ptr<vyn::ImageBuffer> holder;
    return snapImage(holder);
}

kelpix::image_descriptor VideoDeviceController::snapImage(std::shared_ptr<vyn::ImageBuffer>& holder)
{
    // A paused stream keeps the frame it was paused on.
    return snapshots->snap(holder, !paused);
}

void VideoDeviceController::pause()
{
    checkGrabber();
    if (paused)
        return;
    reception->pauseDelivery();
    std::shared_ptr<vyn::ImageBuffer> held;
    snapshots->snap(held, true);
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
    snapshots->clear();
}

orvix::Color VideoDeviceController::peekPixel(int32_t x, int32_t y)
{
    return reception->peekPixel(x, y);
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

void VideoDeviceController::saveDeviceState(std::wstring fileName)
{
    state->saveToFile(fileName);
}

// ---- recording

bool VideoDeviceController::aviStart(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate)
{
    return recording->start(file, codec, hardware, bitRate);
}

bool VideoDeviceController::aviAddFrame(const kelpix::image_descriptor& frame)
{
    return recording->addFrame(frame);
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
        body();
    } catch (...) {
    }
}

void VideoDeviceController::raise(Callback& slot)
{
    std::lock_guard lock(callbackMutex);
    if (slot)
        slot(*this);
}

template <typename Read, typename Value>
void VideoDeviceController::onFormatChanged(Read read, Value& cache, bool clearResolutions, bool announceFormat,
                                            Callback* slot)
{
    guarded([&] {
        const uint64_t probes = formatProbes.load();
        if (ignorePropertyEvents)
            return;
        Value value = read();
        {
            std::lock_guard lock(formatMutex);
            // Read while a probe changed the format: a passing value, which the probe's own reading replaces.
            if (probes != formatProbes.load())
                return;
            if (value == cache)
                return;
            cache = std::move(value);
            if (clearResolutions)
                resolutionList.clear();
            framerateList.clear();
        }
        if (announceFormat)
            videoFormatChanged();
        clearSnapImage();
        if (slot)
            raise(*slot);
    });
}

void VideoDeviceController::onBinningChanged()
{
    if (ignorePropertyEvents)
        return;
    const BinningSkippingValue value = readBinningSkipping();
    {
        std::lock_guard lock(formatMutex);
        if (value.toCode() == binningSkipping.toCode())
            return;
        binningSkipping = value;
        resolutionList.clear();
        framerateList.clear();
    }
    raise(binningSkippingChangedCallback);
}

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
    if (!deviceGrabber)
        return nullptr;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return nullptr;
    vyn::Property property = map.find(name, err);
    if (err.isError() || property.isEmpty())
        return nullptr;
    // A second registration under one name would leave the first one unreachable, calling on for ever.
    removePropertyNotification(name);
    auto gated = [g = gate, handler = std::move(handler)](vyn::Property& p) {
        if (detail::GateEntry entry(*g); entry)
            handler(p);
    };
    vyn::NotificationToken token = property.eventAddNotification(std::move(gated), vyn::Error::defaultError());
    std::lock_guard lock(tokenMutex);
    notificationTokens[name] = token;
    return token;
}

void VideoDeviceController::removePropertyNotification(const std::string& name)
{
    if (!deviceGrabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    vyn::NotificationToken token = nullptr;
    {
        std::lock_guard lock(tokenMutex);
        auto it = notificationTokens.find(name);
        if (it == notificationTokens.end())
            return;
        token = it->second;
        notificationTokens.erase(it);
    }
    vyn::Property property = map.find(name, err);
    if (!err.isError() && token)
        property.eventRemoveNotification(token, vyn::Error::defaultError());
}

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
    vyn::PropEnumeration mode = map.findEnumeration("TriggerMode", err);
    if (err.isError())
        return;
    vyn::PropEnumEntry entry = mode.selectedEntry(err);
    if (!err.isError())
        meter.setTriggerMode(entry.name(err) == "On");
    resetFramerateMeter();
}

void VideoDeviceController::unregisterPropertyEvents()
{
    std::map<std::string, vyn::NotificationToken> tokens;
    {
        std::lock_guard lock(tokenMutex);
        tokens.swap(notificationTokens);
    }
    if (!deviceGrabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    // Every handler points at this controller: one refused removal must not leave the others registered.
    Steps steps;
    for (const auto& [name, token] : tokens) {
        vyn::Property property = map.find(name, err);
        if (err.isError() || !token)
            continue;
        steps.run([&, name = name] {
            try {
                property.eventRemoveNotification(token, vyn::Error::defaultError());
            } catch (const std::exception& e) {
                spdlog::error("VideoDeviceController::unregisterPropertyEvents() failed: {} [{}]", e.what(), name);
                throw;
            }
        });
    }
    steps.finish();
}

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
        std::lock_guard lock(deviceUserIdsMutex);
        auto it = deviceUserIds().find(key);
        if (it != deviceUserIds().end())
            return it->second;
    }
    updateDeviceUserIDFromInfo(info);
    std::lock_guard lock(deviceUserIdsMutex);
    return deviceUserIds()[key];
}

} // namespace app
