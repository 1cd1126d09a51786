#pragma once

#include "helper/RateCounter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace app {

// The frame rate a device's stream measures for the status bar and for a recording whose camera tells no rate:
// a median of the last seconds in free run, a mean while triggered, and 0 after a few seconds without frames.
// Also holds whether the camera runs triggered, which the meter and the no-frames watchdog both follow.
//
// Threads: frameArrived on the camera library's sink thread, triggerModeChanged on its notification thread, the
// rest on any thread. Locks: its own mutex only, taken last (after the recording's lock).
class FrameRateMeter {
public:
    // nominalFramerate: the rate the camera holds (-1 while unknown), which a free-running meter starts from.
    explicit FrameRateMeter(const std::atomic<double>& nominalFramerate);
    FrameRateMeter(const FrameRateMeter&) = delete;
    FrameRateMeter& operator=(const FrameRateMeter&) = delete;

    float measured();
    // The last whole second's count, which comes before the measured rate settles.
    float lastSecondRate();
    void reset();
    // Zeroes the rate after a silence; a triggered meter counts a silence of a second as a sample.
    void update();
    void frameArrived();
    bool triggerMode() const { return triggerModeOn.load(); }
    // Sets the trigger mode as the camera reads it at the open, without a new sample interval.
    void setTriggerMode(bool on) { triggerModeOn = on; }
    // The camera switched trigger mode: the interval up to the first triggered frame is no sample; the meter
    // starts over.
    void triggerModeChanged(bool on);

private:
    // Called with mutex held.
    void pushSample(float rate);

    const std::atomic<double>& nominalFramerate;
    std::atomic<bool> triggerModeOn{false};
    std::mutex mutex;
    helper::RateCounter counter;
    int32_t historySize = 0;
    std::vector<float> history;
    float measuredFps = 0.0f;
    int64_t lastFrameTime = 0;
    bool skipNextFrameInterval = false;
};

} // namespace app
