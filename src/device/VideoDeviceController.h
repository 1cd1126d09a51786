#pragma once

#include "ImageUtil/image_descriptor.h"
#include "VYNUtil/PropertyItem.h"
#include "device/BinningSkippingValue.h"
#include "device/FlipState.h"
#include "device/IHistogramSource.h"
#include "device/IRoiDevice.h"
#include "device/IVideoRecorder.h"
#include "device/VideoDeviceEventsController.h"
#include "device/VideoFormat.h"
#include "device/detail/RecordingClock.h"
#include "filter/FilterPipeline.h"
#include "helper/RateCounter.h"
#include "orvix/Color.h"
#include "vyn/BufferPool.h"
#include "vyn/DeviceInfo.h"
#include "vyn/FeatureId.h"
#include "vyn/Grabber.h"
#include "vyn/ImageBuffer.h"
#include "vyn/Property.h"
#include "vyn/QueueSink.h"
#include "vyn/VideoWriter.h"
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

namespace app {

namespace detail {
class CallGate;
class RecordingWorker;
struct QueuedFrame;
} // namespace detail

// The controller of one open camera: opens and closes it, streams it into a queue sink, runs the device's filter
// pipeline on every frame, keeps snapshots, records video and holds the device's format settings.
//
// Threads: the public operations run on the GUI thread unless said otherwise; frames arrive on the camera
// library's sink thread (framesQueued and what it calls); property notifications and device loss arrive on the
// library's notification thread. Locks: snapMutex before frameMutex before filterMutex; aviMutex before
// framerateMutex; formatMutex and callbackMutex are taken alone. No lock is held while imageReadyCallback runs.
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

    // ---- property-change callbacks: raised on the notification thread under callbackMutex; assign them through
    // setCallback (or hold callbackMutex) once the device is open.
    Callback pixelformatChangedCallback;
    Callback polarizationChangedCallback;
    Callback resolutionChangedCallback;
    Callback framerateChangedCallback;
    Callback binningSkippingChangedCallback;
    // Assigns one of the five property-change callbacks above under callbackMutex.
    void setCallback(Callback VideoDeviceController::*slot, Callback callback);

    // Sink thread, for every frame delivered while running and not paused. The descriptor is valid during the call.
    std::function<void(VideoDeviceController&, const kelpix::image_descriptor&)> imageReadyCallback;
    // Raised once per controller, when the first video format is known. Installed after the open, it is raised at
    // the next start.
    Callback videoformatChangedCallback;
    Callback aviStartedCallback;
    Callback aviStoppedCallback;
    std::function<void(VideoDeviceController&, const std::string&)> aviErrorCallback;

    // ---- opening and closing
    // Opens the connected device whose model name, or else unique name, equals name. False when none matches.
    bool openDevice(const std::wstring& name);
    // Adopts a grabber whose device the caller opened. False for an empty grabber or one without a usable device.
    bool openDevice(std::shared_ptr<vyn::Grabber> grabber);
    // Stops the stream, writes the filter files, removes every registration and closes the device, also when the
    // device was lost or a step fails (the first failure is rethrown at the end).
    void closeDevice();
    bool isValid() const;
    // Throws std::runtime_error "vyn::Grabber is NULL.", "no device open." or "device not valid.".
    bool checkGrabber() const;
    bool isRunning() const { return running.load(); }
    bool isPaused() const { return paused.load(); }
    bool isDeviceLost() const;
    vyn::Grabber* grabber() const { return deviceGrabber.get(); }
    std::string deviceName() const { return uniqueName; }
    filter::FilterPipeline& filters() { return filterPipeline; }
    // "Model (Serial)" and, with a user id, " [id]".
    std::string deviceText() const;
    static std::vector<vyn::DeviceInfo> availableDevices();
    // The first connected camera that matches, found as soon as its transport lists it (a camera of another
    // transport does not wait for the GigE Vision discovery); throws on the library's errors.
    static std::optional<vyn::DeviceInfo> findDevice(const std::function<bool(const vyn::DeviceInfo&)>& matches);
    bool hasProperty(const std::string& name) const;
    std::vector<std::weak_ptr<VYNUtil::PropertyItem>> properties();
    // The set-up with which the GenICam property controls restart a stream they stopped: a new sink of this
    // controller, acquisition started with the stream. Another camera's grabber gets the record that asks for
    // nothing (restart 0): this controller's sink must not receive its frames.
    vyn::ui::StreamRestartInfo streamRestartSetup(vyn::Grabber& grabber);
    VideoDeviceEventsController& events() { return eventsController; }
    FlipState flipState;

    // ---- stream
    // A paused controller sets the stream up but leaves acquisition stopped: it stays paused.
    void start();
    void stop();

    // ---- queue-sink listener (library thread)
    bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType& imageType, size_t minBuffersRequired) override;
    void onSinkDisconnected(vyn::QueueSink& sink) override;
    void framesQueued(vyn::QueueSink& sink) override;

    // ---- frame reception and filter pass
    // The filter pass: src itself, or a buffer of pool holding the filtered frame.
    std::shared_ptr<vyn::ImageBuffer> frameReady(std::shared_ptr<vyn::ImageBuffer> src, vyn::BufferPool& pool);
    float measuredFramerate();
    void resetFramerateMeter();
    void updateFramerateMeter();
    // True once when a running stream delivered no frame for a whole check interval.
    bool noFramesReceived();
    void setFrameWatchdog(bool enabled);
    bool isWatchdogEnabled() const { return watchdogEnabled.load(); }

    // ---- snapshots and pause
    // The newest frame, filtered and in a plain format; the empty descriptor when there is none. Valid until the
    // next snapImage or pause on this thread.
    kelpix::image_descriptor snapImage();
    // The same, with holder keeping the pixels alive for as long as the caller keeps it.
    kelpix::image_descriptor snapImage(std::shared_ptr<vyn::ImageBuffer>& holder);
    void pause();
    void resume();
    void clearSnapImage();
    // Colour of pixel (x, y) of the newest frame, unfiltered; opaque black when there is none.
    orvix::Color peekPixel(int32_t x, int32_t y);

    // ---- recording
    bool aviStart(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate);
    // Sink thread: hands one prepared frame to the recording's encoder (which copies it). True when the frame was
    // taken; false when it was dropped (the encoder fell behind, or the frame cannot be recorded, which ends the
    // recording) or no recording is open. A frame the encoder later fails on ends the recording, on the encoder's
    // thread. The clip shows the frame at the capture time of the frame being handed to imageReadyCallback on
    // this thread (the camera's time where it tells one, else its arrival here), else at the time of the call.
    bool aviAddFrame(const kelpix::image_descriptor& frame);
    // The frames added after this follow the last frame added before it by one frame period: a pause of the
    // recording leaves no gap in the clip.
    void aviResume();
    // Frames of the current (or last) recording that were offered while it was open and are not in the file:
    // dropped because the encoder fell behind, refused, or lost to a failure of the writer. Every frame offered
    // to an open recording is either in the file (aviFramesAdded) or counted here.
    int64_t aviFramesDropped() const;
    // Any thread, without a lock: the recording's queue was filling at the last frame added; the live view
    // skips frames meanwhile, so the encoder gets the processor first.
    bool aviBacklogged() const { return aviBehind.load(std::memory_order_relaxed); }
    void aviStop();
    bool aviIsRunning() const { return aviRunning.load(); }
    void onAviError(const std::string& message);
    int32_t aviFramesAdded();

    // ---- video format
    // The device open in grabber offers a feature of exactly that name.
    static bool hasFeature(vyn::Grabber& grabber, const std::string& name);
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
    bool videoformatsAvailable() const { return !pixelFormatList.empty(); }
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

    // ---- frame rate, binning, input channel and video norm
    static vyn::Property frameRateProperty(vyn::Grabber& grabber, vyn::Error& err);
    static std::vector<double> enumerate_framerates(vyn::Grabber& grabber);
    static std::vector<double> framerateRange(double min, double max, double step);
    static std::vector<int64_t> getIntegerValues(vyn::PropInteger& feature);
    std::vector<double> framerates();
    double framerate() const { return currentFramerate.load(); }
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
    bool isTriggerModeOn() const { return triggerModeOn.load(); }

    // ---- focus, polarization, user sets
    int32_t transportLayerType();
    bool hasAutofocus();
    void startAutoFocus(int32_t x, int32_t y);
    void setAutoFocusROI(bool enable);
    std::string polarizationMode();
    std::vector<std::string> polarizationModes();
    void setPolarizationMode(const std::string& text);
    bool resetAvailable() const { return userSetAvailable; }
    void resetToDefault();
    bool hasLUT();
    bool hasEventSelector();
    static bool setIntegerClamped(vyn::PropInteger& feature, int64_t value);
    // Features the GenICam dock never shows, and format features it shows even while the stream locks them.
    static const std::vector<std::string> dockHiddenFeatures;
    static const std::vector<std::string> dockFormatFeatures;

    // ---- device state
    void loadFilterStates();
    void saveFilterStates();
    bool loadDeviceState(const std::vector<uint8_t>& data);
    bool saveDeviceState(std::vector<uint8_t>& data);
    void saveDeviceState(std::wstring fileName);

    // ---- property notifications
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
    void registerPropertyEvents();
    // Removes every registration of the table and empties it; a refused removal is logged and the others go on
    // (the first failure is rethrown at the end).
    void unregisterPropertyEvents();
    void videoFormatChanged();
    static void updateDeviceUserID(vyn::Grabber& grabber, const vyn::DeviceInfo& info);
    static void updateDeviceUserIDFromInfo(const vyn::DeviceInfo& info);
    static std::string readDeviceUserID(const vyn::DeviceInfo& info);

protected:
    void initialize_device();

private:
    // captureNs: the camera's capture time of the frame, or its arrival (steady clock).
    void imageready_handler(std::shared_ptr<vyn::ImageBuffer> frame, int64_t captureNs);
    // The snapshot, taken anew from the newest frame when asked (snapImage while streaming, and pause).
    kelpix::image_descriptor snap(std::shared_ptr<vyn::ImageBuffer>& holder, bool takeNewest);
    // The newest frame, filtered and in a plain format, becomes the snapshot; returns the one it replaces.
    // Called with snapMutex held.
    std::shared_ptr<vyn::ImageBuffer> takeNewestFrame();
    void pushFramerateSample(float rate);
    void rearmWatchdog(bool armed);
    std::shared_ptr<vyn::QueueSink> createSink();
    // Reads the format caches from the device, for cameras that send no first notification.
    void readFormatCaches();
    // Runs body under the call gate: nothing once the controller is being destroyed.
    template <typename F> void guarded(F&& body);
    template <typename Read, typename Value>
    void onFormatChanged(Read read, Value& cache, bool clearResolutions, bool announceFormat, Callback* slot);
    void onBinningChanged();
    void onTriggerModeChanged(vyn::Property& property);
    void raise(Callback& slot);
    // Encoder thread.
    bool encodeFrame(detail::QueuedFrame& frame, std::string& error);
    void onEncoderFailed(const std::string& message);
    // Closes the open recording; called with aviMutex held once through lock.
    void endRecording(std::unique_lock<std::recursive_mutex>& lock);
    // The rate the clip is written at: the camera's, else the measured one; -1 when neither is known.
    double recordingFramerate();
    void setEnumAndFit(const char* feature, const char* operation, const std::string& name);
    void startAutoFocusGenICam(int32_t x, int32_t y);
    void startAutoFocusLegacy(int32_t x, int32_t y);
    std::wstring filterFilePath(const filter::FilterBase& filter) const;

    std::shared_ptr<vyn::BufferPool> framePool;
    std::shared_ptr<vyn::BufferPool> snapPool;
    std::shared_ptr<vyn::BufferPool> peekPool;
    std::mutex snapMutex;
    std::shared_ptr<vyn::ImageBuffer> snappedImage;
    // A dropped snapshot lives on until the next snapImage, so a descriptor handed out stays valid.
    std::shared_ptr<vyn::ImageBuffer> retiredSnapshot;
    std::mutex frameMutex;
    std::shared_ptr<vyn::ImageBuffer> latestFrame;
    std::atomic<bool> ignorePropertyEvents{false};
    // Counts the starts and ends of the format probes: a notification whose read spans one is dropped, and the
    // probe reads the caches again once the camera's format has settled.
    std::atomic<uint64_t> formatProbes{0};
    void beginFormatProbe();
    void endFormatProbe();
    std::mutex formatMutex;
    std::shared_ptr<vyn::Grabber> deviceGrabber;
    bool userSetAvailable = false;
    std::vector<uint32_t> pixelFormatList;
    std::vector<uint64_t> resolutionList;
    uint32_t pixelFormatValue = 0;
    std::string polarizationModeText;
    int64_t cachedWidth = 0, cachedHeight = 0, cachedOffsetX = 0, cachedOffsetY = 0;
    std::vector<double> framerateList;
    std::atomic<double> currentFramerate{-1.0};
    std::atomic<bool> paused{false};
    // Shared with the device-lost handler of the open device, which may outlive this controller in the grabber.
    std::shared_ptr<std::atomic<bool>> deviceLost;
    std::atomic<bool> running{false};
    std::atomic<bool> watchdogEnabled{true};
    std::vector<std::shared_ptr<VYNUtil::PropertyItem>> propertyItems;
    std::mutex callbackMutex;
    std::atomic<bool> watchdogArmed{false};
    std::atomic<int64_t> watchdogLastCheck{0};
    std::atomic<uint32_t> frameCount{0};
    std::atomic<uint32_t> watchdogLastCount{0};
    std::mutex framerateMutex;
    helper::RateCounter framerateCounter;
    int32_t framerateHistorySize = 0;
    std::vector<float> framerateHistory;
    float measuredFps = 0.0f;
    int64_t lastFrameTime = 0;
    bool skipNextFrameInterval = false;
    std::mutex filterMutex;
    vyn::DeviceInfo deviceInfo;
    std::string uniqueName;
    filter::FilterPipeline filterPipeline;
    std::atomic<bool> triggerModeOn{false};
    std::mutex tokenMutex;
    std::map<std::string, vyn::NotificationToken> notificationTokens;
    mutable std::recursive_mutex aviMutex;
    // A recording closing (its encoder finishing, its file being finished) without aviMutex held: starts and
    // stops wait for it.
    std::condition_variable_any aviClosed;
    bool aviClosing = false;
    std::unique_ptr<vyn::VideoWriter> videoWriter;
    std::atomic<bool> aviRunning{false};
    std::atomic<int32_t> aviFrameCount{0};
    // Frames of the recording dropped outside its encoder's queue, and those of its queue once it closed.
    std::atomic<int64_t> aviDroppedCount{0};
    // The user was told of a failure of this recording.
    bool aviFailureTold = false;
    // The clip's frame rate, set at its first frame; the frame times, the pauses taken out.
    double aviFrameRate = -1.0;
    detail::RecordingClock aviClock;
    std::atomic<bool> aviBehind{false};
    std::atomic<std::chrono::microseconds> aviRoomWait{std::chrono::microseconds(66666)};
    // Encodes the open recording's frames off the sink thread; a worker that ended itself after a failure waits
    // in retiredRecorder to be released from another thread.
    std::shared_ptr<detail::RecordingWorker> recorder;
    std::shared_ptr<detail::RecordingWorker> retiredRecorder;
    std::wstring aviFileName;
    bool processedPixelFormatsEnabled = false;
    VideoDeviceEventsController eventsController;
    std::vector<BinningSkippingValue> binningSkippingValues;
    BinningSkippingValue binningSkipping;
    // The format announcement was made while no listener was installed: the next start makes it.
    std::atomic<bool> videoFormatPending{false};
    // Entries from the library (handlers, sink) pass this gate; the destructor closes it and waits for them.
    std::shared_ptr<detail::CallGate> gate;
};

} // namespace app
