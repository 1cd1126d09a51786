#include "device/FrameRateMeter.h"

#include <algorithm>
#include <numeric>

namespace app {

FrameRateMeter::FrameRateMeter(const std::atomic<double>& nominalFramerate) : nominalFramerate(nominalFramerate) {}

float FrameRateMeter::measured()
{
    std::lock_guard lock(mutex);
    return measuredFps;
}

float FrameRateMeter::lastSecondRate()
{
    std::lock_guard lock(mutex);
    return counter.rate;
}

void FrameRateMeter::frameArrived()
{
    std::lock_guard lock(mutex);
    lastFrameTime = helper::tickMs();
    if (skipNextFrameInterval)
        skipNextFrameInterval = false;
    else if (counter.tick())
        pushSample(counter.rate);
}

void FrameRateMeter::pushSample(float rate)
{
    history.push_back(rate);
    if (static_cast<int32_t>(history.size()) > historySize)
        history.erase(history.begin());
    float v;
    if (triggerModeOn) {
        v = std::accumulate(history.begin(), history.end(), 0.0f) / static_cast<float>(history.size());
    } else {
        std::vector<float> sorted = history;
        std::sort(sorted.begin(), sorted.end());
        v = sorted[sorted.size() / 2];
    }
    measuredFps = measuredFps + (v - measuredFps) * 0.5f;
}

void FrameRateMeter::reset()
{
    // -1 stands for a rate the camera has not told yet: the meter then starts from nothing, not from -1 FPS.
    const float nominal = std::max(0.0f, static_cast<float>(nominalFramerate.load()));
    std::lock_guard lock(mutex);
    const int64_t now = helper::tickMs();
    counter = {now, 0, 0.0f};
    // The silence that zeroes the meter counts from the start: a stream's first tick came before its first
    // frame and showed 0 FPS for seconds.
    lastFrameTime = now;
    if (triggerModeOn) {
        measuredFps = 0.0f;
        historySize = 3;
        history.assign(3, 0.0f);
    } else {
        measuredFps = nominal;
        historySize = 5;
        history.assign(5, nominal);
    }
}

void FrameRateMeter::update()
{
    std::lock_guard lock(mutex);
    const int64_t now = helper::tickMs();
    const int64_t elapsed = now - lastFrameTime;
    if (elapsed >= 1000 && triggerModeOn) {
        if (counter.update())
            pushSample(counter.rate);
    } else if (elapsed >= 3000) {
        measuredFps = 0.0f;
        lastFrameTime = now;
        counter = {now, 0, 0.0f};
        historySize = 5;
        history.assign(5, 0.0f);
    }
}

void FrameRateMeter::triggerModeChanged(bool on)
{
    if (on && !triggerModeOn) {
        std::lock_guard lock(mutex);
        skipNextFrameInterval = true;
    }
    triggerModeOn = on;
    reset();
}

} // namespace app
