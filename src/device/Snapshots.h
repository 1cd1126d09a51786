#pragma once

#include "ImageUtil/image_descriptor.h"
#include "vyn/BufferPool.h"
#include "vyn/ImageBuffer.h"

#include <memory>
#include <mutex>

namespace app {

class FrameReception;

// The snapshot of one device: the newest frame, filtered and in a plain format, as the user snaps it and as a
// pause holds it. A snapshot dropped by a format change lives on until the next one is taken, so a descriptor
// handed out stays valid.
//
// Threads: any (clear on the notification thread while the GUI thread may be saving the last one). Locks:
// snapMutex before the frame reception's locks.
class Snapshots {
public:
    explicit Snapshots(FrameReception& reception);
    Snapshots(const Snapshots&) = delete;
    Snapshots& operator=(const Snapshots&) = delete;

    // The snapshot, taken anew from the newest frame when asked; holder keeps its pixels alive.
    kelpix::image_descriptor snap(std::shared_ptr<vyn::ImageBuffer>& holder, bool takeNewest);
    void clear();

private:
    // The newest frame, filtered and in a plain format, becomes the snapshot; returns the one it replaces.
    // Called with snapMutex held.
    std::shared_ptr<vyn::ImageBuffer> takeNewestFrame();

    FrameReception& reception;
    std::shared_ptr<vyn::BufferPool> snapPool;
    std::mutex snapMutex;
    std::shared_ptr<vyn::ImageBuffer> snappedImage;
    std::shared_ptr<vyn::ImageBuffer> retiredSnapshot;
};

} // namespace app
