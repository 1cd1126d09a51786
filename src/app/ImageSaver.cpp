/*
 * Prepares a still image and hands it to a writer, seeing to it that a refusal by the writer is
 * told once. A camera frame is first turned into a new buffer, the overlays are drawn into that
 * buffer, and the second save queues it; an image that already comes as a buffer skips the first
 * two steps. The constructor makes the worker the default writer and passes its errors to the
 * failure callback.
 */
#include "app/ImageSaver.h"

#include "app/MainModel.h"

#include "ImageUtil/Image.h"
#include "ImageUtil/rotate_flip.h"
#include "application/IApplicationContext.h"
#include "helper/TextUtil.h"
#include "orvix/Graphics.h"

#include <spdlog/spdlog.h>

#include <atomic>

namespace app {

ImageSaver::ImageSaver(std::function<void(std::wstring&)> reportFailure) : reportFailure_(std::move(reportFailure))
{
    // This lambda and the callback below capture this, so the saver has to stay at one address,
    // which the deleted copy operations ensure.
    writer_ = [this](std::shared_ptr<orvix::IImageBuffer> image, std::wstring file, int quality,
                     save_image_thread::Answer answer) {
        return worker_.save_img(std::move(image), std::move(file), quality, std::move(answer));
    };
    worker_.resultCallback = [this](const std::wstring& path, const std::string& error) {
        if (!error.empty()) {
            // A named string, because the callback takes a non-const reference and a temporary
            // would not bind to it.
            std::wstring text = helper::toWide(error);
            reportFailure_(text);
        }
    };
}

bool ImageSaver::save(const kelpix::image_descriptor& image, const FlipState& transform, vyn::DeviceInfo device,
                      std::wstring file, int quality, Written written)
{
    std::shared_ptr<orvix::IImageBuffer> turned;
    ImageUtil::rotate_flip_image(image, static_cast<int>(transform.rotation), transform.vertical_flip,
                                 transform.horizontal_flip, turned);
    if (!turned) {
        if (written) {
            written(L"The image could not be turned like its view.");
        }
        return false;
    }
    // Drawn after the turn, so the overlays are not rotated or mirrored with the image, and before
    // the buffer is queued, since the worker may start writing it right away.
    renderOverlays(std::move(device), ImageUtil::lock_image_descriptor(turned));
    return save(std::move(turned), std::move(file), quality, std::move(written));
}

bool ImageSaver::save(std::shared_ptr<orvix::IImageBuffer> image, std::wstring file, int quality, Written written)
{
    // Whether the writer answered a refusal itself; a writer that only says false is answered here.
    auto told = std::make_shared<std::atomic<bool>>(false);
    save_image_thread::Answer answer;
    if (written) {
        // Owns copies of the callback and the flag, because the writer may call it on another
        // thread after this function has returned.
        answer = [written, told](const std::string& error) {
            told->store(true);
            written(helper::toWide(error));
        };
    }
    // The file name is copied, not moved, since the failure texts below still need it. An empty
    // writer_ counts as a refusal.
    if (writer_ && writer_(std::move(image), file, quality, std::move(answer))) {
        return true;
    }
    spdlog::error("MainModel::saveImage() failed: the image for {} was not queued.", helper::toUtf8(file));
    if (written) {
        // A writer that gave its reason before returning false has set the flag, and nothing is
        // added; one that only returned false gets this text as the single answer.
        if (!told->load()) {
            written(L"The image was not queued for writing.");
        }
        return false;
    }
    std::wstring text = L"The image was not saved: " + file;
    reportFailure_(text);
    return false;
}

void ImageSaver::renderOverlays(vyn::DeviceInfo device, const kelpix::image_descriptor& image)
{
    std::shared_ptr<orvix::Graphics> graphics;
    // A failure here costs only the overlays: graphics stays null, the error is logged, and save
    // still queues the image.
    try {
        graphics = application::get_application_context()->create_graphics(image);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::renderOverlays() failed: {}", e.what());
    }
    if (graphics) {
        MainModel::dispatchRender(nullptr, std::move(device), *graphics);
    }
}

} // namespace app
