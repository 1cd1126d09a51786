#include "device/FrameWatchdog.h"

#include "helper/RateCounter.h"

namespace app {

void FrameWatchdog::rearm(bool armedNow)
{
    frameCount = 0;
    lastCount = 0;
    lastCheck = helper::tickMs();
    armed = armedNow;
}

bool FrameWatchdog::noFramesReceived(bool watching)
{
    if (!watching || !enabled)
        return false;
    const int64_t now = helper::tickMs();
    if (now - lastCheck <= kCheckIntervalMs)
        return false;
    lastCheck = now;
    if (armed && frameCount == lastCount) {
        armed = false;
        return true;
    }
    lastCount = frameCount.load();
    return false;
}

void FrameWatchdog::setEnabled(bool on)
{
    enabled = on;
    lastCheck = helper::tickMs();
}

} // namespace app
