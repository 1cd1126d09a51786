#pragma once

#include "device/BinningSkippingValue.h"
#include "device/VideoFormatSettings.h"
#include "vyn/Grabber.h"
#include "vyn/PropInteger.h"
#include "vyn/Property.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

// The frame rate, binning and decimation, input channel and video norm of one open device, with the lists the
// menus show and the current rate and binning cached as the device's notifications tell them. A new binning,
// input channel or video norm changes the picture's size: the size is fitted again through the device's video
// format (VideoFormatSettings), whose format changes also make the frame rate list out of date.
//
// Threads: the operations on the GUI thread; the update functions on the camera library's notification thread;
// currentBinning and nominalFramerate on any thread. Locks: rateMutex alone, never held while the device is read
// nor while the video format is called.
class FramerateBinning {
public:
    // grabber and running: the controller's device (replaced by a later open) and whether it streams; format: the
    // same device's video format, which outlives this.
    FramerateBinning(const std::shared_ptr<vyn::Grabber>& grabber, const std::atomic<bool>& running,
                     VideoFormatSettings& format);
    FramerateBinning(const FramerateBinning&) = delete;
    FramerateBinning& operator=(const FramerateBinning&) = delete;

    // ---- at the open, before the video format's probe
    void probeBinningValues();
    // Reads the binning and the rate from the device, for cameras that send no first notification.
    void readCaches();

    // ---- notification thread: each reads the device and answers whether its cache changed; false while a probe
    // runs.
    bool updateBinning();
    bool updateFramerate();

    // ---- frame rate
    static vyn::Property frameRateProperty(vyn::Grabber& grabber, vyn::Error& err);
    static std::vector<double> enumerate_framerates(vyn::Grabber& grabber);
    static std::vector<double> framerateRange(double min, double max, double step);
    static std::vector<int64_t> getIntegerValues(vyn::PropInteger& feature);
    std::vector<double> framerates();
    double framerate() const { return currentFramerate.load(); }
    // The rate the camera holds, -1 while unknown; for readers on any thread.
    const std::atomic<double>& nominalFramerate() const { return currentFramerate; }
    bool framerateAvailable();
    double readFramerate();
    void setFramerate(double rate);
    double nearestFramerate(double x);
    double maxFramerate();
    double reasonableFramerate();

    // ---- binning and decimation
    std::vector<BinningSkippingValue> initBinningSkippingValues(vyn::Grabber& grabber);
    BinningSkippingValue readBinningSkipping();
    BinningSkippingValue binningSkippingValue();
    // The cached factors without the device check; any thread.
    BinningSkippingValue currentBinning();
    void setBinningSkippingValue(const std::string& text);
    std::vector<std::string> binningSkippingTexts();
    std::string currentBinningSkippingText();
    bool isBinningSkippingAvailable();

    // ---- input channel and video norm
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

private:
    void checkGrabber() const;
    bool hasProperty(const std::string& name) const;
    // The size kept as near as the device allows after a change of what it is measured in.
    void refitResolution(int64_t width, int64_t height);
    void setEnumAndFit(const char* feature, const char* operation, const std::string& name);

    const std::shared_ptr<vyn::Grabber>& deviceGrabber;
    const std::atomic<bool>& running;
    VideoFormatSettings& format;
    std::mutex rateMutex;
    std::vector<double> framerateList;
    // The format count (VideoFormatSettings::formatChanges) framerateList was built at.
    uint64_t framerateListFormat = 0;
    std::atomic<double> currentFramerate{-1.0};
    std::vector<BinningSkippingValue> binningSkippingValues;
    BinningSkippingValue binningSkipping;
};

} // namespace app
