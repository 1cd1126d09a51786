#pragma once
#include "device/BinningSkippingValue.h"

#include <cstdint>

namespace vyn {
class Grabber;
}

namespace app {

// What the region plug-in uses of a device: the features of its region (read from the device, not the cached
// values) with the stream's stop and start around a change, and the frame rate a new size must fit.
// VideoDeviceController implements it; GUI thread. The setters throw std::runtime_error while the stream runs.
class IRoiDevice {
public:
    virtual ~IRoiDevice() = default;

    // The device's grabber, for its "OffsetX", "OffsetY", "Width" and "Height" limits; null when not open.
    virtual vyn::Grabber* grabber() const = 0;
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
