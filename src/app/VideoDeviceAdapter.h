#pragma once
#include "app/IDeviceController.h"

#include "device/VideoDeviceController.h"

namespace app {

// The program's devices: the model's operations carried out by a device controller.
class VideoDeviceAdapter : public IDeviceController {
public:
    VideoDeviceAdapter();

    bool openDevice(std::shared_ptr<vyn::Grabber> grabber) override;
    bool openDevice(const std::wstring& name) override;
    void closeDevice() override { device_->closeDevice(); }
    void endFrameDelivery() override { device_->endFrameDelivery(); }
    bool isValid() override { return device_->isValid(); }
    vyn::DeviceInfo deviceInfo() override { return info_; }
    std::string deviceName() override { return device_->deviceName(); }
    std::string deviceText() override { return device_->deviceText(); }
    vyn::Grabber* grabber() override { return device_->grabber(); }
    void setImageReadyCallback(ImageReady callback) override;
    void setVideoFormatChangedCallback(VideoFormatChanged callback) override;
    void setDeviceEvents(DeviceEvents events) override;
    bool saveDeviceState(std::vector<uint8_t>& state) override { return device_->saveDeviceState(state); }
    bool loadDeviceState(const std::vector<uint8_t>& state) override { return device_->loadDeviceState(state); }
    bool saveDeviceStateToFile(const std::wstring& file) override;
    bool isRecording() override { return device_->aviIsRunning(); }
    bool isRecordingBacklogged() override { return device_->aviBacklogged(); }
    bool isRecordingOpen() override { return device_->aviIsOpen(); }
    int64_t recordingFramesDropped() override { return device_->aviFramesDropped(); }
    int64_t recordingFramesKept() override { return device_->aviFramesAdded(); }
    bool videoformatsAvailable() override { return device_->videoformatsAvailable(); }
    bool framerateAvailable() override { return device_->framerateAvailable(); }
    VideoFormat reasonableVideoformat() override { return device_->reasonableVideoformat(); }
    double reasonableFramerate() override { return device_->reasonableFramerate(); }
    void setPixelformat(const std::string& name) override { device_->setPixelformat(name); }
    void setResolution(int64_t width, int64_t height) override { device_->setResolution(width, height); }
    void setFramerate(double rate) override { device_->setFramerate(rate); }
    void setBinningSkippingValue(const std::string& entry) override { device_->setBinningSkippingValue(entry); }
    void set_inputchannel(const std::string& entry) override { device_->set_inputchannel(entry); }
    void set_videonorm(const std::string& entry) override { device_->set_videonorm(entry); }
    void refreshVideoFormatLists(int64_t& width, int64_t& height) override { device_->fitResolution(width, height); }
    double framerate() override { return device_->framerate(); }
    double nearestFramerate(double rate) override { return device_->nearestFramerate(rate); }
    VideoFormat videoformat() override { return device_->videoformat(); }
    bool isRunning() override { return device_->isRunning(); }
    bool isPaused() override { return device_->isPaused(); }
    bool isDeviceLost() override { return device_->isDeviceLost(); }
    bool isTriggerModeOn() override { return device_->isTriggerModeOn(); }
    void start() override { device_->start(); }
    void stop() override { device_->stop(); }
    void pause() override { device_->pause(); }
    void resume() override { device_->resume(); }
    kelpix::image_descriptor snapImage() override { return device_->snapImage(); }
    void setAutoFocusROI(bool enabled) override { device_->setAutoFocusROI(enabled); }
    void startAutoFocus(orvix::Vec2<int> point) override { device_->startAutoFocus(point.x, point.y); }
    void resetToDefault() override { device_->resetToDefault(); }
    orvix::Color peekPixel(int x, int y) override { return device_->peekPixel(x, y); }
    bool noFramesReceived() override { return device_->noFramesReceived(); }
    void setFrameWatchdog(bool enabled) override { device_->setFrameWatchdog(enabled); }
    void updateFramerateMeter() override { device_->updateFramerateMeter(); }
    float measuredFramerate() override { return device_->measuredFramerate(); }
    bool updateStatistics(std::array<uint64_t, vyn::StreamCounterCount>& counters) override;
    std::vector<std::string> pixelFormatNames() override { return device_->pixelFormatNames(); }
    std::vector<uint64_t> resolutions() override { return device_->resolutions(); }
    std::vector<double> framerates() override { return device_->framerates(); }
    bool videoNormAvailable() override { return device_->videoNormAvailable(); }
    std::vector<std::string> videoNorms() override { return device_->videoNorms(); }
    std::string videoNorm() override { return device_->videoNorm(); }
    bool inputChannelsAvailable() override { return device_->inputChannelsAvailable(); }
    std::vector<std::string> inputChannels() override { return device_->inputChannels(); }
    std::string inputChannel() override { return device_->inputChannel(); }
    bool isBinningSkippingAvailable() override { return device_->isBinningSkippingAvailable(); }
    std::vector<std::string> binningSkippingTexts() override { return device_->binningSkippingTexts(); }
    std::string currentBinningSkippingText() override { return device_->currentBinningSkippingText(); }
    std::vector<std::string> polarizationModes() override { return device_->polarizationModes(); }
    std::string polarizationMode() override { return device_->polarizationMode(); }
    void setPolarizationMode(const std::string& mode) override { device_->setPolarizationMode(mode); }
    bool hasAutofocus() override { return device_->hasAutofocus(); }
    FlipState& transform() override { return device_->flipState; }
    filter::FilterPipeline& filters() override { return device_->filters(); }
    std::shared_ptr<IVideoRecorder> recorder() override { return device_; }
    std::shared_ptr<IRoiDevice> roiDevice() override { return device_; }
    std::shared_ptr<IHistogramSource> histogramSource() override { return device_; }
    // The device controller itself, for the host's docks; plug-ins get the narrow views above.
    std::shared_ptr<VideoDeviceController> videoDevice() const { return device_; }

private:
    void readInfo();

    std::shared_ptr<VideoDeviceController> device_;
    vyn::DeviceInfo info_;
};

// The device controller behind one of the model's devices; null for a device that is not a VideoDeviceAdapter.
std::shared_ptr<VideoDeviceController> videoDeviceOf(const std::shared_ptr<IDeviceController>& device);

class VideoDeviceFactory : public IDeviceFactory {
public:
    std::shared_ptr<IDeviceController> create() override { return std::make_shared<VideoDeviceAdapter>(); }
    std::vector<vyn::DeviceInfo> availableDevices() override { return VideoDeviceController::availableDevices(); }
    std::optional<vyn::DeviceInfo> findDevice(const std::function<bool(const vyn::DeviceInfo&)>& matches) override
    {
        try {
            return VideoDeviceController::findDevice(matches);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace app
