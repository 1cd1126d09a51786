#pragma once
#include "device/FlipState.h"
#include "device/save_image_thread.h"

#include "ImageUtil/image_descriptor.h"
#include "vyn/DeviceInfo.h"

#include <functional>
#include <memory>
#include <string>

namespace orvix {
class IImageBuffer;
}

namespace app {

// Saves still images: turns and mirrors an image like the camera's live view, lets the plug-ins draw their
// overlays into the copy, and queues it for the writer, which is the save worker unless the program sets
// another. Any thread. A request the writer refuses is reported through the failure callback on the caller's
// thread, a write that fails on the save worker's; a request with an answer of its own is told there instead.
class ImageSaver {
public:
    // The writer queues the image, or refuses it (false), and answers as save_image_thread::save_img does.
    using Writer =
        std::function<bool(std::shared_ptr<orvix::IImageBuffer>, std::wstring, int, save_image_thread::Answer)>;
    // Called once: on the save worker's thread with an empty text when the file was written, or the reason it
    // was not; on the caller's thread, before save returns false, when the image was not queued. The failure
    // callback is not called for such a request.
    using Written = std::function<void(const std::wstring& error)>;

    // reportFailure gets the text the user is shown.
    explicit ImageSaver(std::function<void(std::wstring&)> reportFailure);
    ImageSaver(const ImageSaver&) = delete;
    ImageSaver& operator=(const ImageSaver&) = delete;

    // Set once, before the first image is saved.
    void setWriter(Writer writer) { writer_ = std::move(writer); }
    // False when the image was not queued.
    bool save(const kelpix::image_descriptor& image, const FlipState& transform, vyn::DeviceInfo device,
              std::wstring file, int quality, Written written = {});
    bool save(std::shared_ptr<orvix::IImageBuffer> image, std::wstring file, int quality, Written written = {});
    // Every plug-in draws its overlay for that camera into the described image.
    static void renderOverlays(vyn::DeviceInfo device, const kelpix::image_descriptor& image);

private:
    std::function<void(std::wstring&)> reportFailure_;
    Writer writer_;
    // Last: stopped and joined first, so no result arrives at a saver that is being destroyed.
    save_image_thread worker_;
};

} // namespace app
