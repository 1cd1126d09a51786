#pragma once

#include <atomic>
#include <cstdint>

namespace app {

// Notices a running stream that delivers no frame for a whole check interval, and says so once per arming.
//
// Threads: frameDelivered on the camera library's sink thread, the rest on the GUI thread; lock-free.
class FrameWatchdog {
public:
    static constexpr int64_t kCheckIntervalMs = 5000;

    // Starts counting anew; an unarmed watchdog never fires.
    void rearm(bool armed);
    void frameDelivered() { ++frameCount; }
    // True once when watching and no frame was delivered during the last whole interval.
    bool noFramesReceived(bool watching);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled.load(); }

private:
    std::atomic<bool> enabled{true};
    std::atomic<bool> armed{false};
    std::atomic<int64_t> lastCheck{0};
    std::atomic<uint32_t> frameCount{0};
    std::atomic<uint32_t> lastCount{0};
};

} // namespace app
