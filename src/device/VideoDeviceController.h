#pragma once

#include "ImageUtil/image_descriptor.h"
#include "VYNUtil/PropertyItem.h"
#include "device/AutoFocus.h"
#include "device/BinningSkippingValue.h"
#include "device/DeviceNotifications.h"
#include "device/DeviceState.h"
#include "device/FlipState.h"
#include "device/FrameRateMeter.h"
#include "device/FrameReception.h"
#include "device/FrameWatchdog.h"
#include "device/FramerateBinning.h"
#include "device/Recording.h"
#include "device/Snapshots.h"
#include "device/IHistogramSource.h"
#include "device/IRoiDevice.h"
#include "device/IVideoRecorder.h"
#include "device/VideoDeviceEventsController.h"
#include "device/VideoFormat.h"
#include "device/VideoFormatSettings.h"
#include "filter/FilterPipeline.h"
#include "orvix/Color.h"
#include "vyn/BufferPool.h"
#include "vyn/DeviceInfo.h"
#include "vyn/FeatureId.h"
#include "vyn/Grabber.h"
#include "vyn/ImageBuffer.h"
#include "vyn/Property.h"
#include "vyn/QueueSink.h"
#include "vyn_ui_records/StreamRestartInfo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vyn {
class CallGate;
} // namespace vyn

namespace app {

// The controller of one open camera: opens and closes it, streams it into a queue sink, runs the device's filter
// pipeline on every frame, keeps snapshots, records video and holds the device's format settings. It is the face
// callers know; the work is done by the parts it owns (VideoFormatSettings, FramerateBinning, FrameReception with
// FrameRateMeter and FrameWatchdog, Snapshots, Recording, DeviceNotifications, AutoFocus, DeviceState), which reach
// each other only through the references they are given here, and it ties them together in the notification
// handlers.
//
// Threads: the public operations run on the GUI thread unless said otherwise; frames arrive on the camera
// library's sink thread (framesQueued and what it calls); property notifications and device loss arrive on the
// library's notification thread. Locks: the snapshot's before the frame reception's (its frame lock before its
// filter lock); the recording's before the frame-rate meter's; the video format's lock, the frame rate's and
// callbackMutex are taken alone. No lock is held while imageReadyCallback runs.
class VideoDeviceController : public vyn::QueueSinkListener,
                              public IVideoRecorder,
                              public IRoiDevice,
                              public IHistogramSource {
public:
    using Callback = std::function<void(VideoDeviceController&)>;

    VideoDeviceController();
    ~VideoDeviceController() override;
    VideoDeviceController(const VideoDeviceController&) = delete;
    VideoDeviceController& operator=(const VideoDeviceController&) = delete;

    // ---- this controller: the property-change callbacks its notification handlers raise
    // Raised on the notification thread under callbackMutex; assign them through setCallback (or hold
    // callbackMutex) once the device is open.
    Callback pixelformatChangedCallback;
    Callback polarizationChangedCallback;
    Callback resolutionChangedCallback;
    Callback framerateChangedCallback;
    Callback binningSkippingChangedCallback;
    // Assigns one of the five property-change callbacks above under callbackMutex.
    void setCallback(Callback VideoDeviceController::*slot, Callback callback);

    // ---- this controller: opening and closing, the stream, the device and its features, the format announcement
    // Opens the connected device whose model name, or else unique name, equals name. False when none matches.
    bool openDevice(const std::wstring& name);
    // Adopts a grabber whose device the caller opened. False for an empty grabber or one without a usable device.
    bool openDevice(std::shared_ptr<vyn::Grabber> grabber);
    // Stops the stream, writes the filter files, removes every registration and closes the device, also when the
    // device was lost or a step fails (the first failure is rethrown at the end).
    void closeDevice();
    // Frames stop reaching the image-ready callback at once, without a request to the device (which may no longer
    // answer): the first step of a close whose rest runs on another thread. Any thread.
    void endFrameDelivery() { running = false; }
    bool isValid() const;
    // Throws std::runtime_error "vyn::Grabber is NULL.", "no device open." or "device not valid.".
    bool checkGrabber() const;
    bool isRunning() const { return running.load(); }
    bool isPaused() const { return paused.load(); }
    vyn::Grabber* grabber() const { return deviceGrabber.get(); }
    std::string deviceName() const { return uniqueName; }
    filter::FilterPipeline& filters() { return filterPipeline; }
    // "Model (Serial)" and, with a user id, " [id]".
    std::string deviceText() const;
    static std::vector<vyn::DeviceInfo> availableDevices();
    // The first connected camera that matches, found as soon as its transport lists it (a camera of another
    // transport does not wait for the GigE Vision discovery); throws on the library's errors.
    static std::optional<vyn::DeviceInfo> findDevice(const std::function<bool(const vyn::DeviceInfo&)>& matches);
    // The device open in grabber offers a feature of exactly that name.
    static bool hasFeature(vyn::Grabber& grabber, const std::string& name);
    bool hasProperty(const std::string& name) const;
    std::vector<std::weak_ptr<VYNUtil::PropertyItem>> properties();
    // The set-up with which the GenICam property controls restart a stream they stopped: a new sink of this
    // controller, acquisition started with the stream. Another camera's grabber gets the record that asks for
    // nothing (restart 0): this controller's sink must not receive its frames.
    vyn::ui::StreamRestartInfo streamRestartSetup(vyn::Grabber& grabber);
    VideoDeviceEventsController& events() { return eventsController; }
    FlipState flipState;
    // A paused controller sets the stream up but leaves acquisition stopped: it stays paused.
    void start();
    void stop();
    // Raised once per controller, when the first video format is known. Installed after the open, it is raised at
    // the next start.
    Callback videoformatChangedCallback;
    void videoFormatChanged();
    void registerPropertyEvents();
    bool resetAvailable() const { return userSetAvailable; }
    void resetToDefault();
    bool hasLUT();
    bool hasEventSelector();
    // Features the GenICam dock never shows, and format features it shows even while the stream locks them.
    static const std::vector<std::string> dockHiddenFeatures;
    static const std::vector<std::string> dockFormatFeatures;
    static void updateDeviceUserID(vyn::Grabber& grabber, const vyn::DeviceInfo& info);
    static void updateDeviceUserIDFromInfo(const vyn::DeviceInfo& info);
    static std::string readDeviceUserID(const vyn::DeviceInfo& info);

    // ---- FrameReception: the queue sink's listener and frames (library thread), the filter pass, the newest pixel
    bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType& imageType, size_t minBuffersRequired) override;
    void onSinkDisconnected(vyn::QueueSink& sink) override;
    void framesQueued(vyn::QueueSink& sink) override;
    // Sink thread, for every frame delivered while running and not paused. The descriptor, with the frame's capture
    // time, is valid during the call.
    std::function<void(VideoDeviceController&, const kelpix::image_descriptor&)> imageReadyCallback;
    // The filter pass: src itself, or a buffer of pool holding the filtered frame.
    std::shared_ptr<vyn::ImageBuffer> frameReady(std::shared_ptr<vyn::ImageBuffer> src, vyn::BufferPool& pool);
    // Colour of pixel (x, y) of the newest frame, unfiltered; opaque black when there is none.
    orvix::Color peekPixel(int32_t x, int32_t y);

    // ---- FrameRateMeter and FrameWatchdog: the measured rate, the trigger mode, the silent stream
    float measuredFramerate();
    void resetFramerateMeter();
    void updateFramerateMeter();
    bool isTriggerModeOn() const { return meter.triggerMode(); }
    // True once when a running stream delivered no frame for a whole check interval.
    bool noFramesReceived();
    void setFrameWatchdog(bool enabled);
    bool isWatchdogEnabled() const { return watchdog.isEnabled(); }

    // ---- Snapshots: the newest frame kept, and pause
    // The newest frame, filtered and in a plain format; the empty descriptor when there is none. Valid until the
    // next snapImage or pause on this thread.
    kelpix::image_descriptor snapImage();
    // The same, with holder keeping the pixels alive for as long as the caller keeps it.
    kelpix::image_descriptor snapImage(std::shared_ptr<vyn::ImageBuffer>& holder);
    void pause();
    void resume();
    void clearSnapImage();

    // ---- Recording: the clip and its listeners
    Callback aviStartedCallback;
    Callback aviStoppedCallback;
    std::function<void(VideoDeviceController&, const std::string&)> aviErrorCallback;
    bool aviStart(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate,
                  const std::optional<kelpix::image_descriptor>& firstFrames);
    bool aviStart(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate)
    {
        return aviStart(file, codec, hardware, bitRate, std::nullopt);
    }
    // Sink thread: hands one prepared frame to the recording's encoder (which copies it; draw, if any, draws on the
    // copy). True when the frame was taken; false when it was dropped (the encoder fell behind, or the frame cannot be
    // recorded, which ends the recording), the recording is paused or none is open. A frame the encoder later fails on
    // ends the recording, on the encoder's thread. The clip shows the frame at its capture time (capture_ns: the
    // camera's time where it tells one, else its arrival here), or at the time of the call when it tells none.
    bool aviAddFrame(const kelpix::image_descriptor& frame, const FrameDrawing& draw = {});
    // Frames added from here until aviResume are refused (false) and counted nowhere.
    void aviPause();
    // The frames added after this follow the last frame added before it by one frame period: a pause of the
    // recording leaves no gap in the clip.
    void aviResume();
    // Frames of the current (or last) recording that were offered while it was open and are not in the file:
    // dropped because the encoder fell behind, refused, or lost to a failure of the writer. Every frame offered
    // to an open recording is either in the file (aviFramesAdded) or counted here.
    int64_t aviFramesDropped() const;
    // Any thread, without a lock: the recording's queue was filling at the last frame added; the live view
    // skips frames meanwhile, so the encoder gets the processor first.
    bool aviBacklogged() const { return recording->backlogged(); }
    // Finishes the file and raises the stopped event on the calling thread: the GUI thread, or a thread of the
    // video plug-in's that ends a user's Stop (a start waits for a close on another thread).
    void aviStop();
    bool aviIsRunning() const { return recording->isRunning(); }
    bool aviIsReady() const { return recording->isReady(); }
    // A failure told while this holds ends the open recording, whose stop follows once its counts are final.
    bool aviIsOpen() const { return recording->isOpen(); }
    void onAviError(const std::string& message);
    int32_t aviFramesAdded();

    // ---- VideoFormatSettings: pixel formats, resolutions, offsets and the polarization view
    static std::vector<uint32_t> enumeratePixelFormats(vyn::Grabber& grabber);
    static bool isProcessedPixelFormatsEnabled(vyn::Grabber& grabber);
    static void setProcessedPixelFormatsEnabled(vyn::Grabber& grabber, bool enable);
    static bool hasVideoNorm(vyn::Grabber& grabber);
    static std::vector<uint64_t> enumerateResolutions(vyn::Grabber& grabber, int hFactor, int vFactor);
    static std::set<std::pair<int64_t, int64_t>>
    valid_value_set_resolutions(vyn::Grabber& grabber, vyn::PropInteger& width, vyn::PropInteger& height);
    std::vector<uint64_t> resolutions();
    void fitResolution(int64_t& width, int64_t& height);
    void setPixelformat(std::string name);
    void setResolution(int64_t width, int64_t height);
    void setOffset(int64_t x, int64_t y);
    VideoFormat reasonableVideoformat();
    VideoFormat videoformat();
    std::wstring videoformatName();
    bool videoformatsAvailable() const { return formats->videoformatsAvailable(); }
    std::vector<std::string> pixelFormatNames() const;
    int getImageType();
    uint32_t pixelFormat();
    int64_t width();
    int64_t height();
    int64_t offsetX();
    int64_t offsetY();
    uint32_t readPixelFormat();
    int64_t readWidth();
    int64_t readHeight();
    int64_t readOffsetX();
    int64_t readOffsetY();
    bool readRoiLimits(RoiLimits& limits) override;
    std::string polarizationMode();
    std::vector<std::string> polarizationModes();
    void setPolarizationMode(const std::string& text);

    // ---- FramerateBinning: frame rate, binning and decimation, input channel and video norm
    static vyn::Property frameRateProperty(vyn::Grabber& grabber, vyn::Error& err);
    static std::vector<double> enumerate_framerates(vyn::Grabber& grabber);
    static std::vector<double> framerateRange(double min, double max, double step);
    static std::vector<int64_t> getIntegerValues(vyn::PropInteger& feature);
    std::vector<double> framerates();
    double framerate() const { return rates->framerate(); }
    bool framerateAvailable();
    double readFramerate();
    void setFramerate(double rate);
    double nearestFramerate(double x);
    double maxFramerate();
    double reasonableFramerate();
    std::vector<BinningSkippingValue> initBinningSkippingValues(vyn::Grabber& grabber);
    BinningSkippingValue readBinningSkipping();
    BinningSkippingValue binningSkippingValue();
    void setBinningSkippingValue(const std::string& text);
    std::vector<std::string> binningSkippingTexts();
    std::string currentBinningSkippingText();
    bool isBinningSkippingAvailable();
    std::string getEnumValue(const std::string& feature);
    bool set_enum_value(const std::string& feature, const std::string& displayName);
    std::vector<std::string> enumEntryNames(const std::string& feature);
    std::string inputChannel();
    std::vector<std::string> inputChannels();
    bool inputChannelsAvailable();
    void set_inputchannel(const std::string& displayName);
    std::string videoNorm();
    std::vector<std::string> videoNorms();
    bool videoNormAvailable();
    void set_videonorm(const std::string& displayName);

    // ---- AutoFocus
    int32_t transportLayerType();
    bool hasAutofocus();
    void startAutoFocus(int32_t x, int32_t y);
    void setAutoFocusROI(bool enable);
    static bool setIntegerClamped(vyn::PropInteger& feature, int64_t value);

    // ---- DeviceState: the filter files and the device state
    void loadFilterStates();
    void saveFilterStates();
    bool loadDeviceState(const std::vector<uint8_t>& data);
    bool saveDeviceState(std::vector<uint8_t>& data);
    void saveDeviceState(std::wstring fileName);

    // ---- DeviceNotifications: the registrations on the device's features, and the device's loss
    // Registers handler (run on the notification thread) on the open device's feature and keeps the token under
    // the name; a registration held under that name before is removed first. Empty when the device lacks the
    // feature; throws the binding's exception when the library refuses.
    vyn::NotificationToken addPropertyNotification(const std::string& name,
                                                   std::function<void(vyn::Property&)> handler);
    vyn::NotificationToken addPropertyNotification(const char* name, std::function<void(vyn::Property&)> handler)
    {
        return addPropertyNotification(std::string(name), std::move(handler));
    }
    template <typename Id>
    vyn::NotificationToken addPropertyNotification(Id id, std::function<void(vyn::Property&)> handler)
    {
        return addPropertyNotification(std::string(id.name), std::move(handler));
    }
    void removePropertyNotification(const std::string& name);
    // Removes every registration of the table and empties it; a refused removal is logged and the others go on
    // (the first failure is rethrown at the end).
    void unregisterPropertyEvents();
    bool isDeviceLost() const;

protected:
    void initialize_device();

private:
    std::shared_ptr<vyn::QueueSink> createSink();
    // Runs body under the call gate: nothing once the controller is being destroyed.
    template <typename F> void guarded(F&& body);
    // Runs update on the notification thread; when it tells of a change, the format is announced (if asked),
    // the snapshot dropped and slot raised.
    template <typename Update> void onFormatChanged(Update update, bool announceFormat, Callback* slot);
    void onTriggerModeChanged(vyn::Property& property);
    void raise(Callback& slot);

    std::shared_ptr<vyn::Grabber> deviceGrabber;
    bool userSetAvailable = false;
    std::atomic<bool> paused{false};
    std::atomic<bool> running{false};
    std::vector<std::shared_ptr<VYNUtil::PropertyItem>> propertyItems;
    std::mutex callbackMutex;
    vyn::DeviceInfo deviceInfo;
    std::string uniqueName;
    filter::FilterPipeline filterPipeline;
    // Entries from the library (handlers, sink) pass this gate; the destructor closes it and waits for them.
    std::shared_ptr<vyn::CallGate> gate;
    // Outlives the events controller, which removes its registrations on its way out.
    std::unique_ptr<DeviceNotifications> notifications = std::make_unique<DeviceNotifications>(deviceGrabber, gate);
    VideoDeviceEventsController eventsController;
    // The format announcement was made while no listener was installed: the next start makes it.
    std::atomic<bool> videoFormatPending{false};
    // A probe of the resolutions drops the frame rate's notifications too: it reads that cache again.
    std::unique_ptr<VideoFormatSettings> formats =
        std::make_unique<VideoFormatSettings>(deviceGrabber, running, [this] { rates->readCaches(); });
    std::unique_ptr<FramerateBinning> rates = std::make_unique<FramerateBinning>(deviceGrabber, running, *formats);
    FrameRateMeter meter{rates->nominalFramerate()};
    FrameWatchdog watchdog;
    // The parts refer to the members above and to each other in this order: declared after what they use.
    std::unique_ptr<Recording> recording;
    std::unique_ptr<FrameReception> reception;
    std::unique_ptr<Snapshots> snapshots;
    std::unique_ptr<AutoFocus> focus;
    std::unique_ptr<DeviceState> state;
};

} // namespace app
