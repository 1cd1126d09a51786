#pragma once

#include "ImageUtil/image_descriptor.h"
#include "vyn/ImageType.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app::detail {

// Storage that a resize leaves as it finds it: a frame's bytes are copied over at once, and filling a 20 MP frame's
// 80 MB with zeros first held the camera's thread 10 ms more at the recording's start.
template <typename T> struct UninitializedAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UninitializedAllocator<U>;
    };
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// One frame copied for the encoder, with the time the clip shows it at and the time it was captured.
struct QueuedFrame {
    vyn::ImageType type;
    size_t pitch = 0;
    int64_t timeNs = 0;     // steady clock, the recording's pauses taken out
    int64_t capturedNs = 0; // steady clock, no later than the queue took it: its time bound counts from here
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> bytes;
};

// Encodes a recording's frames on a thread of its own, so the camera library's sink thread only copies a frame
// and goes back to the camera. The queue holds a few frames to ride out a slow one. A recording is bounded in
// time, not in frames: when the encoder falls behind, the oldest waiting frames are dropped (and counted) instead
// of the recording falling behind. Each frame is to reach the file within the bound set (setBound) of its capture;
// the encoder needs about twice as long after it as handing a frame over takes as a
// rule (the frame before it is still being encoded), so a frame older than the rest is dropped when the encoder comes
// to it while a newer one waits. When the queue is full the sink thread waits for room at most a given time and then
// drops the oldest waiting frame for the new one, instead of stalling the camera until the library drops frames
// nobody counts. Storage is reused, so frames allocate nothing once warm.
//
// Every frame push answers Queued or Dropped for ends up either encoded or counted in dropped(), never both:
// a frame that was being copied while finish() ran is still encoded, and when the encoder fails, the frame it
// failed on, the ones queued behind it and those pushed after it are counted. A push answered Closed came after
// finish() and counts nowhere.
class RecordingWorker {
public:
    enum class Push { Queued, Dropped, Closed };
    // Worker thread: encodes one frame; false, with the reason in error, when it could not.
    using Encode = std::function<bool(QueuedFrame&, std::string& error)>;
    // Worker thread: told once, after the failed frame and everything queued behind it were dropped.
    using Failed = std::function<void(const std::string& error)>;
    // Sink thread: draws on a frame's copy in the queue (the frame's layout over the copy's pixels) before the encoder
    // may take it, so that what only the recording shows (the overlays) is drawn without a copy of its own: the
    // frame thread of a 1080p30 recording copied each frame twice, 1-1.5 ms a copy, on two cores beside a busy loop
    // where the scheduler left the whole recording one of them.
    using Draw = std::function<void(const kelpix::image_descriptor& copy)>;
    // Worker thread: called once, with the type of the first frame pushed while that frame is copied in, before it is
    // encoded: what the encoder needs before its first frame (opening it) is done meanwhile.
    using Prepare = std::function<void(const vyn::ImageType& type)>;

    RecordingWorker(size_t capacity, Encode encode, Failed failed = {}, Prepare prepare = {});
    // Prepares the encoder for frames of that type at once instead of with the first frame, which then needs
    // nothing more (unless its type differs), and gives the storage for a frame of frameBytes its pages: right after
    // construction, before any push.
    void prepareNow(const vyn::ImageType& type, size_t frameBytes);
    // No preparation asked for by prepareNow is under way: the encoder is ready for frames.
    bool ready() const { return !preparing_.load(std::memory_order_acquire); }
    ~RecordingWorker();
    RecordingWorker(const RecordingWorker&) = delete;
    RecordingWorker& operator=(const RecordingWorker&) = delete;

    // Copies the frame, shown at timeNs, into the queue, waiting for room until maxWait after capturedNs (steady
    // clock; 0: now) before the oldest waiting frame makes room. Counted from the capture, a sink thread that fell
    // behind the camera waits no more: each of its frames waiting its full time for room, while the camera's next
    // ones queued in the library, kept it at the encoder's pace until the library's buffers were full and it
    // dropped frames that nobody counted (a 1080p30 camera on a busy machine: 640 ms behind, 22 frames lost).
    // draw, if any, is called on the copy of a frame taken; one that throws leaves the frame untaken and counted
    // nowhere (as a frame never pushed) and the exception goes on to the caller.
    Push push(const kelpix::image_descriptor& frame, const vyn::ImageType& type, int64_t timeNs,
              std::chrono::microseconds maxWait = std::chrono::microseconds::max(), int64_t capturedNs = 0,
              const Draw& draw = {});
    // Every frame taken is to be in the file within bound of its capture; 0: no bound.
    void setBound(std::chrono::nanoseconds bound) { boundNs_ = bound.count(); }
    // Frames answered Queued or Dropped that will never be encoded.
    int64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Half the queue or more is waiting for the encoder: whoever shares the machine with it should give way.
    bool backlogged() const { return inUse_.load(std::memory_order_relaxed) * 2 >= capacity_; }
    // Encodes what is queued (and what is being copied in) and ends the thread; from the worker thread itself it
    // only asks it to end.
    void finish();
    bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    // Drops every queued frame, counted; called with mutex_ held once the encoder failed.
    void discardQueue();
    // Drops the oldest queued frame, counted, and hands back its storage; called with mutex_ held.
    std::unique_ptr<QueuedFrame> dropOldest();

    const size_t capacity_;
    Encode encode_;
    Failed failed_;
    Prepare prepare_;
    std::optional<vyn::ImageType> toPrepare_; // the first frame's type, until the worker prepares for it
    size_t storageToPrepare_ = 0;             // bytes of a frame's storage to make ready with it
    bool pushedAny_ = false;
    bool prepareAsked_ = false; // by prepareNow or the first push
    std::atomic<bool> preparing_{false};
    bool firstHandedOver_ = false; // the first frame pushed has been handed to the encoder (or failed)
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<QueuedFrame>> queue_;
    std::vector<std::unique_ptr<QueuedFrame>> spare_;
    std::atomic<size_t> inUse_{0}; // being copied in, queued, or being encoded; changed under mutex_
    size_t copying_ = 0;           // slots taken by a push still copying its frame
    std::atomic<int64_t> dropped_{0};
    std::atomic<int64_t> boundNs_{0};
    int64_t handOverNs_ = 0; // what handing a frame to the encoder takes as a rule (0: not yet timed); the worker's own
    bool handedOver_ = false; // a frame has been handed to the encoder; the worker's own
    bool closing_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace app::detail
