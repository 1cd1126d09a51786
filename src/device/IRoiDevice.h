#pragma once
#include "device/BinningSkippingValue.h"

#include <cstdint>
#include <optional>

namespace app {

// One integer feature of the region ("OffsetX", "OffsetY", "Width", "Height") as the device reports it.
struct RoiFeature {
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t increment = 1;
    int64_t value = 0;
    // The device takes only the values of a list, not every increment between the limits.
    bool listed = false;
};

// The region's features read from the device at one moment; a feature the device lacks, or that could not be read
// whole, is empty.
struct RoiLimits {
    std::optional<RoiFeature> offsetX, offsetY, width, height;
    // The device mirrors its image itself ("ReverseX", "ReverseY" on); false where it lacks the feature.
    bool reverseX = false;
    bool reverseY = false;
};

// What the region plug-in uses of a device: the features of its region (read from the device, not the cached
// values) with the stream's stop and start around a change, and the frame rate a new size must fit.
// VideoDeviceController implements it; GUI thread. The setters throw std::runtime_error while the stream runs.
class IRoiDevice {
public:
    virtual ~IRoiDevice() = default;

    // The region's limits as the device reports them now; false, limits untouched, when the device is not open or
    // its features cannot be listed.
    virtual bool readRoiLimits(RoiLimits& limits) = 0;
    virtual bool isRunning() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // A recording runs: the format must not change under it.
    virtual bool aviIsRunning() const = 0;

    virtual int64_t readOffsetX() = 0;
    virtual int64_t readOffsetY() = 0;
    virtual int64_t readWidth() = 0;
    virtual int64_t readHeight() = 0;
    virtual BinningSkippingValue readBinningSkipping() = 0;
    virtual void setOffset(int64_t x, int64_t y) = 0;
    // Corrects width and height to a size the device offers.
    virtual void fitResolution(int64_t& width, int64_t& height) = 0;
    virtual void setResolution(int64_t width, int64_t height) = 0;

    virtual double framerate() const = 0;
    virtual double nearestFramerate(double rate) = 0;
    virtual void setFramerate(double rate) = 0;
};

} // namespace app
