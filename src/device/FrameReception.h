#pragma once

#include "ImageUtil/image_descriptor.h"
#include "filter/FilterPipeline.h"
#include "orvix/Color.h"
#include "vyn/BufferPool.h"
#include "vyn/ImageBuffer.h"
#include "vyn/QueueSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace app {

class FrameRateMeter;
class FrameWatchdog;

// Receives one device's frames from the camera library's queue sink: keeps the newest frame, runs the filter
// pipeline on each, hands it to the listener and counts it for the meter and the watchdog. A recording takes the
// frames the live view shows, in the camera's format: the recording converts what it needs itself, so that a
// start or stop never changes the picture the live view uploads (a 20 MP camera's new textures on the GUI thread).
//
// Threads: the sink calls on the camera library's sink thread; the rest on any thread. Locks: frameMutex before
// filterMutex (a snapshot takes its own lock before both); no lock is held while the listener runs.
class FrameReception {
public:
    struct Listener {
        // Whether anybody listens: a frame nobody takes is not described.
        std::function<bool()> wanted;
        // Sink thread; the descriptor, which carries the frame's capture time, is valid during the call.
        std::function<void(const kelpix::image_descriptor&)> deliver;
    };

    // running and paused: the stream's state, paused changed here only under frameMutex.
    FrameReception(const std::atomic<bool>& running, std::atomic<bool>& paused, filter::FilterPipeline& filters,
                   FrameRateMeter& meter, FrameWatchdog& watchdog, Listener listener);
    FrameReception(const FrameReception&) = delete;
    FrameReception& operator=(const FrameReception&) = delete;

    bool onSinkConnected(vyn::QueueSink& sink, size_t minBuffersRequired);
    void framesQueued(vyn::QueueSink& sink);
    // The filter pass: src itself, or a buffer of pool holding the filtered frame.
    std::shared_ptr<vyn::ImageBuffer> frameReady(std::shared_ptr<vyn::ImageBuffer> src, vyn::BufferPool& pool);
    std::shared_ptr<vyn::ImageBuffer> newestFrame();
    // From here on no frame replaces the newest one or reaches the listener.
    void pauseDelivery();
    // The newest frame goes back to the library (at the close of the device).
    void releaseNewestFrame();
    // Colour of pixel (x, y) of the newest frame, unfiltered; opaque black when there is none.
    orvix::Color peekPixel(int32_t x, int32_t y);

private:
    // captureNs: the camera's capture time of the frame, or its arrival (steady clock).
    void imageready_handler(std::shared_ptr<vyn::ImageBuffer> frame, int64_t captureNs);

    const std::atomic<bool>& running;
    std::atomic<bool>& paused;
    filter::FilterPipeline& filterPipeline;
    FrameRateMeter& meter;
    FrameWatchdog& watchdog;
    const Listener listener;
    std::shared_ptr<vyn::BufferPool> framePool;
    std::shared_ptr<vyn::BufferPool> peekPool;
    std::mutex frameMutex;
    std::shared_ptr<vyn::ImageBuffer> latestFrame;
    std::mutex filterMutex;
};

} // namespace app
