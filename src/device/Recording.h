#pragma once

#include "ImageUtil/image_descriptor.h"
#include "device/detail/RecordingClock.h"
#include "vyn/VideoWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace app {

namespace detail {
class RecordingWorker;
struct QueuedFrame;
} // namespace detail

class FrameRateMeter;

// The recording of one device's frames into an MP4 clip through the camera library's writer: opens and closes
// the clip, hands frames to the encoder's worker, keeps the clip's times (pauses taken out) and counts the frames
// written and dropped.
//
// Threads: start, stop and resume on the GUI thread; addFrame on the camera library's sink thread; an encoder
// failure on the encoder's thread. Locks: its recursive mutex before the frame-rate meter's; the listeners run
// with it held. Starts and stops wait for a clip that is closing without the mutex held.
class Recording {
public:
    struct Listeners {
        std::function<void()> started;
        std::function<void()> stopped;
        std::function<void(const std::string&)> failed;
    };

    // owner: the controller whose frames the dispatch marks (detail::frameInDispatch); nominalFramerate: the
    // camera's rate, -1 while unknown; meter: the measured rate, for cameras that tell none.
    Recording(const void* owner, const std::atomic<double>& nominalFramerate, FrameRateMeter& meter,
              Listeners listeners);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    bool start(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate);
    bool addFrame(const kelpix::image_descriptor& frame);
    void resume();
    int64_t framesDropped() const;
    bool backlogged() const { return behind.load(std::memory_order_relaxed); }
    void stop();
    bool isRunning() const { return running.load(); }
    void onError(const std::string& message);
    int32_t framesAdded() const { return frameCount.load(); }
    // Releases a worker that ended itself after a failure; from a thread other than that worker's.
    void releaseEndedWorker();

private:
    // Encoder thread.
    bool encodeFrame(detail::QueuedFrame& frame, std::string& error);
    void onEncoderFailed(const std::string& message);
    // Closes the open recording; called with mutex held once through lock.
    void endRecording(std::unique_lock<std::recursive_mutex>& lock);
    // The rate the clip is written at: the camera's, else the measured one; -1 when neither is known.
    double recordingFramerate();

    const void* const owner;
    const std::atomic<double>& nominalFramerate;
    FrameRateMeter& meter;
    const Listeners listeners;

    mutable std::recursive_mutex mutex;
    // A recording closing (its encoder finishing, its file being finished) without mutex held: starts and stops
    // wait for it.
    std::condition_variable_any closed;
    bool closing = false;
    std::unique_ptr<vyn::VideoWriter> videoWriter;
    std::atomic<bool> running{false};
    std::atomic<int32_t> frameCount{0};
    // Frames of the recording dropped outside its encoder's queue, and those of its queue once it closed.
    std::atomic<int64_t> droppedCount{0};
    // The user was told of a failure of this recording.
    bool failureTold = false;
    // The clip's frame rate, set at its first frame; the frame times, the pauses taken out.
    double frameRate = -1.0;
    detail::RecordingClock clock;
    std::atomic<bool> behind{false};
    std::atomic<std::chrono::microseconds> pushWait{std::chrono::microseconds(66666)};
    // Encodes the open recording's frames off the sink thread; a worker that ended itself after a failure waits
    // in retiredEncoder to be released from another thread.
    std::shared_ptr<detail::RecordingWorker> encoder;
    std::shared_ptr<detail::RecordingWorker> retiredEncoder;
    std::wstring fileName;
};

} // namespace app
