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
#include <mutex>
#include <thread>
#include <vector>

namespace app::detail {

// One frame copied for the encoder.
struct QueuedFrame {
    vyn::ImageType type;
    size_t pitch = 0;
    std::vector<uint8_t> bytes;
};

// Encodes a recording's frames on a thread of its own, so the camera library's sink thread only copies a frame
// and goes back to the camera. The queue holds a few frames to ride out a slow one; when it is full the sink
// thread waits for room at most a given time and then drops the frame, counted, instead of stalling the camera
// until the library drops frames nobody counts. Storage is reused, so frames allocate nothing once warm.
class RecordingWorker {
public:
    enum class Push { Queued, Dropped, Closed };

    // encode runs on the worker thread; false ends the encoding (queued frames are dropped).
    RecordingWorker(size_t capacity, std::function<bool(QueuedFrame&)> encode);
    ~RecordingWorker();
    RecordingWorker(const RecordingWorker&) = delete;
    RecordingWorker& operator=(const RecordingWorker&) = delete;

    // Copies the frame into the queue, waiting at most maxWait for room. Closed once the worker finished or failed.
    Push push(const kelpix::image_descriptor& frame, const vyn::ImageType& type,
              std::chrono::microseconds maxWait = std::chrono::microseconds::max());
    // Frames push had to drop for want of room.
    int64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Half the queue or more is waiting for the encoder: whoever shares the machine with it should give way.
    bool backlogged() const { return inUse_.load(std::memory_order_relaxed) * 2 >= capacity_; }
    // Encodes what is queued and ends the thread; from the worker thread itself it only asks it to end.
    void finish();
    bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    const size_t capacity_;
    std::function<bool(QueuedFrame&)> encode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<QueuedFrame>> queue_;
    std::vector<std::unique_ptr<QueuedFrame>> spare_;
    std::atomic<size_t> inUse_{0}; // queued plus the one being encoded; changed under mutex_
    std::atomic<int64_t> dropped_{0};
    bool closing_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace app::detail
