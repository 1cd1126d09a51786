#pragma once
#include "device/FlipState.h"
#include "device/VideoFormat.h"

#include "ImageUtil/image_descriptor.h"
#include "orvix/Color.h"
#include "orvix/Vec2.h"
#include "plugin_framework/IPluginDevice.h"
#include "vyn/DeviceInfo.h"
#include "vyn/Grabber.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace filter {
class FilterPipeline;
}
namespace vyn {
class Grabber;
}

namespace app {

// The application model's view of one open camera: the operations of the device controller that the model
// uses, so that the model's bookkeeping is tested with scripted devices. The program's implementation forwards
// to app::VideoDeviceController. The host's alone: a plug-in gets the device as its IPluginDevice, the identity,
// the format and the narrow interfaces.
class IDeviceController : public IPluginDevice {
public:
    // A grabber whose device the caller already opened; false when nothing was opened.
    virtual bool openDevice(std::shared_ptr<vyn::Grabber> grabber) = 0;
    // Opens the connected camera of that unique name.
    virtual bool openDevice(const std::wstring& name) = 0;
    // Stops the stream and closes the device; may throw after finishing its steps.
    virtual void closeDevice() = 0;
    // No frame reaches the image-ready callback from now on; asks nothing of the device. Any thread.
    virtual void endFrameDelivery() = 0;
    virtual bool isValid() = 0;
    // The unique name the library reports for the device (UTF-8).
    virtual std::string deviceName() = 0;
    // Model name and serial number, for the log and the status bar.
    virtual std::string deviceText() = 0;
    virtual vyn::Grabber* grabber() = 0;

    // Camera frame thread, for every frame while running and not paused. Installed once by the model.
    using ImageReady = std::function<void(IDeviceController&, const kelpix::image_descriptor&)>;
    virtual void setImageReadyCallback(ImageReady callback) = 0;
    // Thread of the controller's notification.
    using VideoFormatChanged = std::function<void(IDeviceController&)>;
    virtual void setVideoFormatChangedCallback(VideoFormatChanged callback) = 0;

    // What the device reports about itself, each on the thread named. Installed once, by the main controller,
    // when the device is opened.
    struct DeviceEvents {
        // The library's notification thread (or the GUI thread).
        std::function<void(IDeviceController&)> pixelformatChanged;
        std::function<void(IDeviceController&)> polarizationChanged;
        std::function<void(IDeviceController&)> resolutionChanged;
        std::function<void(IDeviceController&)> framerateChanged;
        std::function<void(IDeviceController&)> binningSkippingChanged;
        // The thread that started, stopped or failed the recording.
        std::function<void(IDeviceController&)> recordingStarted;
        std::function<void(IDeviceController&)> recordingStopped;
        std::function<void(IDeviceController&, const std::string&)> recordingFailed;
    };
    virtual void setDeviceEvents(DeviceEvents events) = 0;

    // The serialized device state (a JSON document); false, logged by the controller, when it cannot be made.
    virtual bool saveDeviceState(std::vector<uint8_t>& state) = 0;
    virtual bool loadDeviceState(const std::vector<uint8_t>& state) = 0;
    // Writes the device state into a file; false (logged) on failure.
    virtual bool saveDeviceStateToFile(const std::wstring& file) = 0;
    // A video recording is open on the device.
    virtual bool isRecording() = 0;
    // Frame thread, without waiting: the recording's encoder is behind, so the live view lets this frame pass.
    virtual bool isRecordingBacklogged() = 0;
    // Any thread: a failure the recording tells now is one of the open recording's, whose stop follows, and from
    // the stop on recordingFramesDropped holds its final count.
    virtual bool isRecordingOpen() = 0;
    // Frames of the current (or last) recording offered to it and not in its file (the encoder behind, a failure).
    virtual int64_t recordingFramesDropped() = 0;
    // Frames the current (or last) recording's writer took; once the recording closed, those its file keeps.
    virtual int64_t recordingFramesKept() = 0;

    virtual bool videoformatsAvailable() = 0;
    virtual bool framerateAvailable() = 0;
    virtual VideoFormat reasonableVideoformat() = 0;
    virtual double reasonableFramerate() = 0;
    // The setters throw std::runtime_error while the stream runs.
    virtual void setPixelformat(const std::string& name) = 0;
    virtual void setResolution(int64_t width, int64_t height) = 0;
    virtual void setFramerate(double rate) = 0;
    virtual void setBinningSkippingValue(const std::string& entry) = 0;
    virtual void set_inputchannel(const std::string& entry) = 0;
    virtual void set_videonorm(const std::string& entry) = 0;
    // After a pixel-format change: may correct width and height to offered values.
    virtual void refreshVideoFormatLists(int64_t& width, int64_t& height) = 0;
    virtual double framerate() = 0;
    virtual double nearestFramerate(double rate) = 0;

    virtual bool isRunning() = 0;
    virtual bool isPaused() = 0;
    // Set by the library's device-lost callback; read on the GUI thread.
    virtual bool isDeviceLost() = 0;
    // The device's "TriggerMode" is "On": it delivers frames only when triggered.
    virtual bool isTriggerModeOn() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The kept image while paused, else the latest frame; does not wait.
    virtual kelpix::image_descriptor snapImage() = 0;

    virtual void setAutoFocusROI(bool enabled) = 0;
    virtual void startAutoFocus(orvix::Vec2<int> point) = 0;
    virtual void resetToDefault() = 0;
    // Opaque black when there is no frame. Any thread.
    virtual orvix::Color peekPixel(int x, int y) = 0;
    // True once per watchdog period while running without a new frame.
    virtual bool noFramesReceived() = 0;
    virtual void setFrameWatchdog(bool enabled) = 0;
    virtual void updateFramerateMeter() = 0;
    // Frames per second counted over the last second.
    virtual float measuredFramerate() = 0;
    // Reads the library's nine stream counters ([1] transmission errors, [2] transform underruns, [3] driver
    // underruns, [6] frames delivered). False, counters untouched, without a grabber; a failed query gives
    // zeros and a warning.
    virtual bool updateStatistics(std::array<uint64_t, vyn::StreamCounterCount>& counters) = 0;

    // What the ribbon's device-settings menus offer; each list empty or the flag false when the device lacks it.
    virtual std::vector<std::string> pixelFormatNames() = 0;
    // Width in the low, height in the high 32 bits; sorted, with the current resolution.
    virtual std::vector<uint64_t> resolutions() = 0;
    virtual std::vector<double> framerates() = 0;
    virtual bool videoNormAvailable() = 0;
    virtual std::vector<std::string> videoNorms() = 0;
    virtual std::string videoNorm() = 0;
    virtual bool inputChannelsAvailable() = 0;
    virtual std::vector<std::string> inputChannels() = 0;
    virtual std::string inputChannel() = 0;
    virtual bool isBinningSkippingAvailable() = 0;
    virtual std::vector<std::string> binningSkippingTexts() = 0;
    virtual std::string currentBinningSkippingText() = 0;
    virtual std::vector<std::string> polarizationModes() = 0;
    virtual std::string polarizationMode() = 0;
    virtual void setPolarizationMode(const std::string& mode) = 0;
    virtual bool hasAutofocus() = 0;

    virtual FlipState& transform() = 0;
    virtual filter::FilterPipeline& filters() = 0;
};

// Makes the model's devices and lists the connected cameras.
class IDeviceFactory {
public:
    virtual ~IDeviceFactory() = default;
    virtual std::shared_ptr<IDeviceController> create() = 0;
    // The connected cameras; empty on error.
    virtual std::vector<vyn::DeviceInfo> availableDevices() = 0;
    // The first connected camera that matches; none on error. A factory that can look transport by transport
    // answers before slow transports have listed their cameras.
    virtual std::optional<vyn::DeviceInfo> findDevice(const std::function<bool(const vyn::DeviceInfo&)>& matches)
    {
        for (auto& info : availableDevices())
            if (matches(info))
                return std::move(info);
        return std::nullopt;
    }
};

} // namespace app
