#include "device/Snapshots.h"

#include "device/FrameReception.h"
#include "device/SdkBuffers.h"

#include <utility>

#include <spdlog/spdlog.h>

namespace app {

Snapshots::Snapshots(FrameReception& reception) : reception(reception)
{
    snapPool = vyn::BufferPool::create(vyn::BufferPoolConfig{3, 0}, {}, vyn::Error::ignoreError());
}

kelpix::image_descriptor Snapshots::snap(std::shared_ptr<vyn::ImageBuffer>& holder, bool takeNewest)
{
    // Buffers given up here go back to their pools after the locks are released.
    std::shared_ptr<vyn::ImageBuffer> dropped, replaced;
    std::lock_guard lock(snapMutex);
    dropped = std::move(retiredSnapshot);
    kelpix::image_descriptor result;
    try {
        if (takeNewest)
            replaced = takeNewestFrame();
        if (snappedImage) {
            result = ImageUtil::get_image_descriptor(*snappedImage);
            holder = snappedImage;
        }
    } catch (const std::exception& e) {
        spdlog::error("snapImage: {}", e.what());
        result = {};
    }
    return result;
}

std::shared_ptr<vyn::ImageBuffer> Snapshots::takeNewestFrame()
{
    std::shared_ptr<vyn::ImageBuffer> frame = reception.newestFrame();
    if (!frame || !snapPool)
        return {};
    std::shared_ptr<vyn::ImageBuffer> plain =
        ImageUtil::convert_buffer(reception.frameReady(frame, *snapPool), snapPool);
    if (plain && plain == frame) {
        // A snapshot kept for a pause must not hold one of the few buffers the camera fills.
        vyn::ImageType type = frame->imageType(vyn::Error::ignoreError());
        auto copy = ImageUtil::get_pool_buffer(*snapPool, type);
        vyn::Error err(vyn::ErrorMode::Record);
        if (copy && vyn::ImageBuffer::copy(*frame, *copy, err))
            plain = std::move(copy);
    }
    return std::exchange(snappedImage, std::move(plain));
}

void Snapshots::clear()
{
    // Runs on the notification thread while the GUI thread may still be saving the last snapshot: the image
    // moves aside and lives until the next snapshot is taken.
    std::shared_ptr<vyn::ImageBuffer> old;
    std::lock_guard lock(snapMutex);
    if (snappedImage) {
        old = std::move(retiredSnapshot);
        retiredSnapshot = std::move(snappedImage);
    }
}

} // namespace app
