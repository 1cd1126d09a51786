#pragma once

#include <cstdint>
#include <optional>

namespace app::detail {

// The times a recording's frames are shown at: their capture times, less the spans during which the recording
// was paused, so that the first frame after a resume follows the last frame before the pause by one frame period
// and the clip holds no still picture for the pause.
class RecordingClock {
public:
    // A new clip, whose frames come periodNs apart at the rate the writer was given.
    void restart(int64_t periodNs)
    {
        periodNs_ = periodNs;
        lastNs_.reset();
        shiftNs_ = 0;
        resumed_ = false;
    }
    bool started() const { return periodNs_ > 0; }
    void stop() { periodNs_ = 0; }
    // The next frame is the first after a pause.
    void resume() { resumed_ = true; }
    // The clip's time of a frame captured at captureNs (steady clock); frames come in capture order.
    int64_t stamp(int64_t captureNs)
    {
        if (resumed_ && lastNs_)
            shiftNs_ = captureNs - (*lastNs_ + periodNs_);
        resumed_ = false;
        lastNs_ = captureNs - shiftNs_;
        return *lastNs_;
    }

private:
    int64_t periodNs_ = 0;
    std::optional<int64_t> lastNs_;
    int64_t shiftNs_ = 0;
    bool resumed_ = false;
};

} // namespace app::detail
