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
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app {

namespace detail {
class RecordingWorker;
struct QueuedFrame;
} // namespace detail

class FrameRateMeter;

// The recording of one device's frames into an MP4 clip through the camera library's writer: opens and closes
// the clip, hands frames to the encoder's worker, keeps the clip's times (pauses taken out) and counts the frames
// kept and dropped. It is the one owner of a recording's life: start, frames, pause, stop and failure.
//
// Threads: start, pause and resume on the GUI thread, stop on it or on a thread ending a user's stop; addFrame on
// the camera library's sink thread; an encoder failure on the encoder's thread. One plain mutex guards the members
// below it that are not atomic.
// Lock order: a caller's own locks (the video plug-in's and its workspace's), then mutex, then the frame-rate
// meter's and the writer's own; the encoder worker's queue lock is never taken with mutex held, and the worker is
// joined without it. No lock of the recording is held while a listener runs, while the encoder drains or while
// the file is finished: the frame thread and a listener may call in meanwhile. A recording closes on the thread
// that stops it (or on the encoder's, after a failure), listeners included; starts and stops on other threads
// wait for that close without mutex held. A caller may hold a lock of its own while it calls in as long as
// neither a listener nor the encoder takes it: a stop (also one of addFrame's, for a frame it cannot record)
// waits for the encoder to drain.
class Recording {
public:
    // Called without any lock of the recording, on the thread of the operation that raises them; a failure is
    // told before its recording's stop.
    struct Listeners {
        std::function<void()> started;
        std::function<void()> stopped;
        std::function<void(const std::string&)> failed;
    };

    // nominalFramerate: the camera's rate, -1 while unknown; meter: the measured rate, for cameras that tell none.
    Recording(const std::atomic<double>& nominalFramerate, FrameRateMeter& meter, Listeners listeners);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // firstFrames: the format and size the frames are expected to have (the camera's current ones), if known: the
    // file and its encoder are then begun and warmed up at once on the encoder's thread, and frames offered before
    // they are ready are refused and counted nowhere, as before the start (but for a camera slower than two frames a
    // second, whose first frame waits for them: it would lose a whole period of its start). A first frame of another
    // format or size begins the file again with it.
    bool start(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate,
               const std::optional<kelpix::image_descriptor>& firstFrames = std::nullopt);
    // Shows the frame at its capture time (capture_ns), or at the time of the call when it tells none. True when
    // the frame was taken; a taken frame still gives way to newer ones (and counts as dropped) when the encoder
    // falls so far behind that it would reach the file later than max(0.5 s, one frame period) after its capture.
    // draw, if any, is called on the recording's copy of a frame it takes (RecordingWorker::Draw), on this thread; a
    // draw that throws leaves the frame untaken and counted nowhere, and the exception goes on to the caller.
    bool addFrame(const kelpix::image_descriptor& frame,
                  const std::function<void(const kelpix::image_descriptor& copy)>& draw = {});
    // Frames offered from here until resume are refused and counted nowhere: they are no part of the recording.
    void pause();
    // Ends a pause: the next frame follows the last one before it by one frame period, so the clip holds no gap.
    void resume();
    // Frames offered to the recording while it ran that are not in its file: dropped for want of room or time,
    // refused, lost to a failure of the encoder, or taken by the writer and lost with a file that was cut back.
    int64_t framesDropped() const;
    bool backlogged() const { return behind.load(std::memory_order_relaxed); }
    void stop();
    bool isRunning() const { return running.load(); }
    // Running and taking frames: not while the encoder is being made ready for the frames told at the start.
    bool isReady() const;
    // From a successful start until its close has counted what the file keeps and what was dropped, right before
    // the stop is told: a failure told meanwhile is one of this recording's, and its stop follows with the counts.
    bool isOpen() const { return open.load(); }
    void onError(const std::string& message);
    // Frames the writer took; once the recording closed, the frames its file holds.
    int32_t framesAdded() const { return frameCount.load(); }
    // Releases the last recording's encoder worker (it may have ended itself after a failure); from a thread other
    // than that worker's.
    void releaseEndedWorker();

private:
    // Encoder thread.
    bool encodeFrame(detail::QueuedFrame& frame, std::string& error);
    // Encoder thread: begins the file for frames of that type, while the first frame is still being copied in.
    void beginFile(const vyn::ImageType& type);
    void onEncoderFailed(const std::string& message);
    // Closes the open recording: called with mutex held through lock, returns with it held; releases it meanwhile.
    void close(std::unique_lock<std::mutex>& lock);
    // Waits until no other thread is closing a recording.
    void waitForClose(std::unique_lock<std::mutex>& lock);
    // Notes a failure as told to the user; false when it already was.
    bool noteTold(const std::string& message);
    // The rate the clip is written at: the camera's, else the measured one; -1 when neither is known.
    double recordingFramerate();

    const std::atomic<double>& nominalFramerate;
    FrameRateMeter& meter;
    const Listeners listeners;

    mutable std::mutex mutex;
    std::condition_variable closed;
    bool closing = false;
    std::thread::id closer; // the thread closing: its listeners may stop or start again without waiting
    std::unique_ptr<vyn::VideoWriter> videoWriter;
    std::atomic<bool> running{false};
    std::atomic<bool> open{false};
    bool paused = false; // frames are refused until the resume
    std::atomic<int32_t> frameCount{0};
    // Frames of the recording dropped outside its encoder's queue, and those its writer took but its file lost.
    std::atomic<int64_t> droppedCount{0};
    // While the recording runs: the frames its writer took and then dropped for newer ones (the encoder's thread
    // writes it); once closed, they are in droppedCount.
    std::atomic<int64_t> writerDropped{0};
    // The failures of this recording told to the user.
    std::vector<std::string> told;
    // The clip's frame rate, set at the start when the file is begun then, else at its first frame; the frame
    // times, the pauses taken out.
    double frameRate = -1.0;
    bool preparedAtStart = false; // the file is begun at the start, for the frames' type told
    // Frames offered while the encoder is being made ready at the start are refused.
    bool refusedUntilReady = false;
    detail::RecordingClock clock;
    std::atomic<bool> behind{false};
    std::atomic<std::chrono::microseconds> pushWait{std::chrono::microseconds(66666)};
    // Of a frame's time bound, the writer's part once the file is begun (0 before): the queue has the rest.
    int64_t writerShareNs = 0;
    // Encodes the open recording's frames off the sink thread; kept after the recording closed, for its count of
    // dropped frames, until the next start.
    std::shared_ptr<detail::RecordingWorker> encoder;
    std::wstring fileName;
    // The encoder thread's own: whether the file was begun, else why it could not be (empty: not tried yet), and
    // for frames of which type.
    bool fileBegun = false;
    std::string beginFailure;
    vyn::ImageType begunType;
};

} // namespace app
