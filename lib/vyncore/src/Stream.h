// One running stream of a grabber: takes frames from the device, fills the queue sink's buffers and calls the
// sink's callbacks on its own worker thread, in order: connected, frames-queued per buffer, disconnected.
#pragma once

#include "Device.h"
#include "QueueSink.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

namespace vyncore {

class Stream : public FrameTarget, public std::enable_shared_from_this<Stream> {
public:
    // sink may be null (frames are then only counted); holds a reference to it until stopped.
    Stream(VYN_SINK* sink, const vyn_image_type& deviceType);
    ~Stream() override;

    // Calls the sink's connected callback on the worker thread and waits for its answer.
    void start();
    // No sink callback runs after this returns (from any thread but the worker itself).
    void stop();

    void deliver(const vyn_image_type& type, int64_t captureTimeNs,
                 const std::function<void(uint8_t*, size_t, size_t)>& render) override;
    void transmissionError() override { ++stats_[DeviceTransmissionError]; }

    vyn_stream_statistics statistics() const;
    void setPaused(bool paused) { paused_ = paused; }
    VYN_SINK* sink() const { return sink_; }

private:
    void post(std::function<void()> task);
    void run();

    VYN_SINK* sink_;
    QueueSink* queue_;
    vyn_image_type deviceType_, sinkType_;
    std::vector<uint8_t> scratch_; // device frames that the sink wants in another format

    std::mutex deliverMutex_;
    bool accepting_ = false;
    // Set by stop before it waits for deliverMutex_: a device that renders frame after frame under that mutex
    // (a large virtual camera's) takes it no more, so the stop waits for one frame, not for the mutex to fall its
    // way between frames.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> paused_{false};
    // Indices of stats_, in the order of vyn_stream_statistics.
    enum Counter : size_t {
        DeviceDelivered,
        DeviceTransmissionError,
        TransformUnderrun,
        DriverUnderrun,
        TransformDelivered,
        SinkUnderrun,
        SinkDelivered,
        SinkIgnored,
        DeviceIncomplete,
        CounterCount
    };
    std::atomic<uint64_t> stats_[CounterCount] = {};

    std::mutex taskMutex_;
    std::condition_variable taskCv_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    std::shared_ptr<Stream> self_; // keeps a stream stopped from its own worker alive until the worker ends
    std::thread worker_;
    bool stopped_ = false;
};

} // namespace vyncore
