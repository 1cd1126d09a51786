#pragma once
#include "orvix/Color.h"
#include "orvix/Vec2.h"

#include <atomic>
#include <mutex>

namespace app {

class IDeviceController;

// The pixel under the pointer: where it is, set by the GUI thread, and the colour a frame of the selected camera
// has there, read on the camera's frame thread and handed to the GUI thread's tick. One mutex guards the
// position and the colour; it is held only to copy them, never while calling out. Until the pointer was first
// over a live view the probe is off, and a frame takes no lock.
class PixelProbe {
public:
    // GUI thread: moves the probe and switches it on.
    void moveTo(orvix::Vec2<float> position);
    // Any thread.
    bool enabled() const { return enabled_.load(std::memory_order_acquire); }
    orvix::Vec2<float> position() const;
    // Frame thread: reads the camera's colour at the probe and keeps it for the tick.
    void sample(IDeviceController& device);
    // GUI thread: the position and the colour a frame left since the last call; false when none did.
    bool takeSample(orvix::Vec2<float>& position, orvix::Color& color);

private:
    std::atomic<bool> enabled_{false};
    std::atomic<bool> ready_{false};
    mutable std::mutex mutex_;
    orvix::Vec2<float> position_{0.0f, 0.0f}; // guarded by mutex_
    orvix::Color color_{0, 0, 0, 0};          // guarded by mutex_: the frame thread writes it anew each frame
};

} // namespace app
