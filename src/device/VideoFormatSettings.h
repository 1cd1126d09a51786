#pragma once

#include "device/BinningSkippingValue.h"
#include "device/VideoFormat.h"
#include "vyn/Grabber.h"
#include "vyn/PropInteger.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace app {

// The video format of one open device: its pixel formats, resolutions and offsets and the polarization view, with
// the lists the menus show and the current values cached as the device's notifications tell them. Building the
// resolution list may probe the device (stopping its stream for a moment); notifications read meanwhile are dropped
// and the caches read again afterwards. The frame rate and binning part (FramerateBinning) sits above it: it hands
// in the binning factors where a list or a fit depends on them, and follows formatChanges() for its own list.
//
// Threads: the operations on the GUI thread; the update functions on the camera library's notification thread.
// Locks: formatMutex alone, never held while the device is probed or read, nor while afterProbe runs.
class VideoFormatSettings {
public:
    // grabber and running: the controller's device (replaced by a later open) and whether it streams. afterProbe
    // runs on the caller's thread once a probe of the resolutions ended, to read the caches of the other parts
    // whose notifications it dropped.
    VideoFormatSettings(const std::shared_ptr<vyn::Grabber>& grabber, const std::atomic<bool>& running,
                        std::function<void()> afterProbe);
    VideoFormatSettings(const VideoFormatSettings&) = delete;
    VideoFormatSettings& operator=(const VideoFormatSettings&) = delete;

    // ---- at the open
    // Throws "No videoformats." for a device without one.
    void probePixelFormats();
    // Reads the format caches from the device, for cameras that send no first notification.
    void readCaches();

    // ---- notification thread: each reads the device and answers whether its cache changed (a change clears the
    // lists it invalidates); false while a probe runs.
    bool updatePixelFormat();
    bool updateWidth();
    bool updateHeight();
    bool updateOffsetX();
    bool updateOffsetY();
    bool updatePolarization();

    // ---- any thread: what the frame rate and binning part follows
    // Counts the changes of pixel format, size, offsets and polarization view (and new pixel-format lists): a frame
    // rate list built at another count is out of date.
    uint64_t formatChanges() const { return changes.load(); }
    // While set, the update functions drop what they are told: a probe's writes pass through values the device
    // does not keep.
    void setNotificationsIgnored(bool ignored) { ignorePropertyEvents = ignored; }
    bool notificationsIgnored() const { return ignorePropertyEvents.load(); }
    // The binning changed: the resolution list is built again at its next use.
    void clearResolutions();

    // ---- pixel formats, resolutions and offsets
    static std::vector<uint32_t> enumeratePixelFormats(vyn::Grabber& grabber);
    static bool isProcessedPixelFormatsEnabled(vyn::Grabber& grabber);
    static void setProcessedPixelFormatsEnabled(vyn::Grabber& grabber, bool enable);
    static bool hasVideoNorm(vyn::Grabber& grabber);
    static std::vector<uint64_t> enumerateResolutions(vyn::Grabber& grabber, int hFactor, int vFactor);
    static std::set<std::pair<int64_t, int64_t>>
    valid_value_set_resolutions(vyn::Grabber& grabber, vyn::PropInteger& width, vyn::PropInteger& height);
    // binning: the factors a list built now is built for.
    std::vector<uint64_t> resolutions(const BinningSkippingValue& binning);
    // binning: the device's factors, which divide a maximum that stands for the whole sensor.
    void fitResolution(int64_t& width, int64_t& height, const BinningSkippingValue& binning);
    void setPixelformat(std::string name);
    void setResolution(int64_t width, int64_t height);
    void setOffset(int64_t x, int64_t y);
    // binning: as for resolutions.
    VideoFormat reasonableVideoformat(const BinningSkippingValue& binning);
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

    // ---- polarization view
    std::string polarizationMode();
    std::vector<std::string> polarizationModes();
    void setPolarizationMode(const std::string& text);

private:
    void checkGrabber() const;
    void beginFormatProbe();
    void endFormatProbe();
    template <typename Read, typename Value> bool updateCache(Read read, Value& cache, bool clearResolutions);

    const std::shared_ptr<vyn::Grabber>& deviceGrabber;
    const std::atomic<bool>& running;
    const std::function<void()> afterProbe;
    std::atomic<bool> ignorePropertyEvents{false};
    // Counts the starts and ends of the format probes: a notification whose read spans one is dropped, and the
    // probe reads the caches again once the camera's format has settled.
    std::atomic<uint64_t> formatProbes{0};
    std::atomic<uint64_t> changes{0};
    std::mutex formatMutex;
    std::vector<uint32_t> pixelFormatList;
    std::vector<uint64_t> resolutionList;
    uint32_t pixelFormatValue = 0;
    std::string polarizationModeText;
    int64_t cachedWidth = 0, cachedHeight = 0, cachedOffsetX = 0, cachedOffsetY = 0;
    bool processedPixelFormatsEnabled = false;
};

} // namespace app
