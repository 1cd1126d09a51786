// Capture times of one stream on the host's steady clock. A camera's own timestamp tells best when the frame was
// exposed (transport and driver delays do not shift it), but it counts from the camera's power-up: it is anchored
// to the host clock at the stream's first timestamped frame and follows the camera's clock from there, never later
// than a frame's arrival. A camera clock that runs slow against the host's is followed too: a recording counts a
// frame's time on disk from its capture, and a clock 100 ppm slow would put its frames 0.36 s further in the past
// every hour.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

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
            startWindow(arrivalNs);
        }
        lastDeviceNs_ = deviceNs;
        // No frame is captured after it arrived: the first frame's transport delay is only an upper bound, and a
        // frame that comes through faster (or a camera clock running fast) moves the anchor to its arrival. The
        // times keep rising, since the frame before arrived before this one.
        if (offsetNs_ + static_cast<int64_t>(deviceNs) > arrivalNs)
            offsetNs_ = arrivalNs - static_cast<int64_t>(deviceNs);
        // A slow camera clock: over each window the frame that came through fastest tells how far the camera's times
        // fell behind the arrivals, and the anchor moves on by that, though by no more than a slow clock could have
        // (a stream thread held up for a whole window, every arrival late, moves the times a few milliseconds only).
        // The times keep rising: the anchor only moves on, and never past this frame's arrival.
        leastLateNs_ = std::min(leastLateNs_, arrivalNs - offsetNs_ - static_cast<int64_t>(deviceNs));
        if (const int64_t windowNs = arrivalNs - windowStartNs_; windowNs >= kFollowWindowNs) {
            offsetNs_ += std::clamp<int64_t>(leastLateNs_, 0, windowNs / kSlowestClockDivisor);
            startWindow(arrivalNs);
        }
        return offsetNs_ + static_cast<int64_t>(deviceNs);
    }
    void restart() { anchored_ = false; }

private:
    static constexpr int64_t kFollowWindowNs = 10'000'000'000;
    // No camera's clock runs slower than a thousandth (quartz: a few ten thousandths at worst).
    static constexpr int64_t kSlowestClockDivisor = 1000;

    void startWindow(int64_t arrivalNs)
    {
        windowStartNs_ = arrivalNs;
        leastLateNs_ = std::numeric_limits<int64_t>::max();
    }

    bool anchored_ = false;
    int64_t offsetNs_ = 0;
    uint64_t lastDeviceNs_ = 0;
    int64_t windowStartNs_ = 0;
    int64_t leastLateNs_ = std::numeric_limits<int64_t>::max(); // of this window's frames, behind their arrival
};

} // namespace vyncore
