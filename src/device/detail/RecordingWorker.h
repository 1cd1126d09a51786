#pragma once

#include "ImageUtil/image_descriptor.h"
#include "vyn/ImageType.h"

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
// thread waits, as it would while encoding itself. Storage is reused, so frames allocate nothing once warm.
class RecordingWorker {
public:
    // encode runs on the worker thread; false ends the encoding (queued frames are dropped).
    RecordingWorker(size_t capacity, std::function<bool(QueuedFrame&)> encode);
    ~RecordingWorker();
    RecordingWorker(const RecordingWorker&) = delete;
    RecordingWorker& operator=(const RecordingWorker&) = delete;

    // Copies the frame into the queue. False once the worker finished or failed.
    bool push(const kelpix::image_descriptor& frame, const vyn::ImageType& type);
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
    size_t inUse_ = 0; // queued plus the one being encoded
    bool closing_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace app::detail
