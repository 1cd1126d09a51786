// Capture times of one stream on the host's steady clock. A camera's own timestamp tells best when the frame was
// exposed (transport and driver delays do not shift it), but it counts from the camera's power-up: it is anchored
// to the host clock at the stream's first timestamped frame and follows the camera's clock from there, never later
// than a frame's arrival.
#pragma once

#include <cstdint>

namespace vyncore {

class CaptureClock {
public:
    // deviceNs: the camera's timestamp, 0 when it gives none; arrivalNs: host steady clock at arrival.
    int64_t captureTime(uint64_t deviceNs, int64_t arrivalNs)
    {
        if (deviceNs == 0)
            return arrivalNs;
        // A camera whose clock was reset (or wrapped) starts a new anchor rather than going back in time.
        if (!anchored_ || deviceNs < lastDeviceNs_) {
            offsetNs_ = arrivalNs - static_cast<int64_t>(deviceNs);
            anchored_ = true;
        }
        lastDeviceNs_ = deviceNs;
        // No frame is captured after it arrived: the first frame's transport delay is only an upper bound, and a
        // frame that comes through faster (or a camera clock running fast) moves the anchor to its arrival. The
        // times keep rising, since the frame before arrived before this one.
        if (offsetNs_ + static_cast<int64_t>(deviceNs) > arrivalNs)
            offsetNs_ = arrivalNs - static_cast<int64_t>(deviceNs);
        return offsetNs_ + static_cast<int64_t>(deviceNs);
    }
    void restart() { anchored_ = false; }

private:
    bool anchored_ = false;
    int64_t offsetNs_ = 0;
    uint64_t lastDeviceNs_ = 0;
};

} // namespace vyncore
