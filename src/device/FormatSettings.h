#pragma once

#include "device/BinningSkippingValue.h"
#include "device/VideoFormat.h"
#include "vyn/Grabber.h"
#include "vyn/PropInteger.h"
#include "vyn/Property.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace app {

// The format settings of one open device: its pixel formats, resolutions and offsets, frame rates, binning and
// decimation, input channel, video norm and polarization view, with the lists the menus show and the current
// values cached as the device's notifications tell them. Building a list may probe the device (stopping its
// stream for a moment); notifications read meanwhile are dropped and the caches read again afterwards.
//
// Threads: the operations on the GUI thread; the update functions on the camera library's notification thread.
// Locks: formatMutex alone, never held while the device is probed or read.
class FormatSettings {
public:
    // grabber and running: the controller's device (replaced by a later open) and whether it streams.
    FormatSettings(const std::shared_ptr<vyn::Grabber>& grabber, const std::atomic<bool>& running);
    FormatSettings(const FormatSettings&) = delete;
    FormatSettings& operator=(const FormatSettings&) = delete;

    // ---- at the open, in this order
    void probeBinningValues();
    // Throws "No videoformats." for a device without one.
    void probePixelFormats();
    // Reads the format caches from the device, for cameras that send no first notification.
    void readFormatCaches();

    // ---- notification thread: each reads the device and answers whether its cache changed (a change clears the
    // lists it invalidates); false while a probe runs.
    bool updatePixelFormat();
    bool updateWidth();
    bool updateHeight();
    bool updateOffsetX();
    bool updateOffsetY();
    bool updatePolarization();
    bool updateBinning();
    bool updateFramerate();

    // ---- video format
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
    // The rate the camera holds, -1 while unknown; for readers on any thread.
    const std::atomic<double>& nominalFramerate() const { return currentFramerate; }
    bool framerateAvailable();
    double readFramerate();
    void setFramerate(double rate);
    double nearestFramerate(double x);
    double maxFramerate();
    double reasonableFramerate();
    std::vector<BinningSkippingValue> initBinningSkippingValues(vyn::Grabber& grabber);
    BinningSkippingValue readBinningSkipping();
    BinningSkippingValue binningSkippingValue();
    // The cached factors without the device check; any thread.
    BinningSkippingValue currentBinning();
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

    // ---- polarization view
    std::string polarizationMode();
    std::vector<std::string> polarizationModes();
    void setPolarizationMode(const std::string& text);

private:
    void checkGrabber() const;
    bool hasProperty(const std::string& name) const;
    void beginFormatProbe();
    void endFormatProbe();
    template <typename Read, typename Value> bool updateCache(Read read, Value& cache, bool clearResolutions);
    void setEnumAndFit(const char* feature, const char* operation, const std::string& name);

    const std::shared_ptr<vyn::Grabber>& deviceGrabber;
    const std::atomic<bool>& running;
    std::atomic<bool> ignorePropertyEvents{false};
    // Counts the starts and ends of the format probes: a notification whose read spans one is dropped, and the
    // probe reads the caches again once the camera's format has settled.
    std::atomic<uint64_t> formatProbes{0};
    std::mutex formatMutex;
    std::vector<uint32_t> pixelFormatList;
    std::vector<uint64_t> resolutionList;
    uint32_t pixelFormatValue = 0;
    std::string polarizationModeText;
    int64_t cachedWidth = 0, cachedHeight = 0, cachedOffsetX = 0, cachedOffsetY = 0;
    std::vector<double> framerateList;
    std::atomic<double> currentFramerate{-1.0};
    bool processedPixelFormatsEnabled = false;
    std::vector<BinningSkippingValue> binningSkippingValues;
    BinningSkippingValue binningSkipping;
};

} // namespace app
