#include "app/SnapshotCommand.h"

#include "app/MainModel.h"

#include "ImageUtil/Image.h"
#include "application/IApplicationContext.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "view_interfaces/IMainView.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace app {
namespace {

// An owned copy of the frame: the save dialog runs a nested event loop in which the device may deliver new
// frames, pause, or be closed, so nothing may point into the device's buffer afterwards.
kelpix::image_descriptor copyFrame(const kelpix::image_descriptor& frame, std::shared_ptr<orvix::IImageBuffer>& owner)
{
    owner =
        std::make_shared<ImageUtil::Image>(frame.width, frame.height, static_cast<orvix::PixelFormat>(frame.format));
    kelpix::image_descriptor copy = ImageUtil::lock_image_descriptor(owner);
    const uint32_t rowBytes = std::min(copy.stride, frame.stride);
    for (uint32_t r = 0; r < frame.height; ++r) {
        std::memcpy(kelpix::picture_row(copy, r), kelpix::picture_row(frame, r), rowBytes);
    }
    return copy;
}

} // namespace

SnapshotCommand::SnapshotCommand(const ControllerWiring& wiring) : wiring_(wiring) {}

void SnapshotCommand::snap()
{
    if (!wiring_.model.hasDevice()) {
        return;
    }
    try {
        // Everything the save needs is taken now, for the camera selected now.
        const auto device = wiring_.model.device();
        const kelpix::image_descriptor shot = wiring_.model.snap_image();
        if (shot.format == 0) {
            wiring_.showMessage(L"Error", L"Failed to snap Image. No images received so yet. ");
            return;
        }
        std::shared_ptr<orvix::IImageBuffer> owner;
        const kelpix::image_descriptor copy = copyFrame(shot, owner);
        const FlipState transform = device->transform();
        const vyn::DeviceInfo info = device->deviceInfo();

        std::wstring file;
        if (!application::get_application_context()->show_save_image_dialog(
                Localization::getString("Messages/SaveImage"), file, wiring_.model.imageDirectory(),
                wiring_.model.imageType())) {
            return;
        }
        wiring_.model.saveImage(copy, transform, info, file, 100);
    } catch (const std::exception& e) {
        wiring_.view.showMessageBox(
            Localization::getString("Messages/ErrorMessageTitle"),
            Localization::getString("Messages/FailedToSaveImage") + L"\n" + helper::toWide(e.what()), nullptr, {});
        spdlog::error("failed to save image: {}\n", e.what());
    }
}

void SnapshotCommand::showFailedToSaveImageMessage(const std::wstring& reason)
{
    // Called on the writer's thread: the box is shown on the GUI thread at the next pass.
    wiring_.gui.beginInvoke([this, reason] {
        wiring_.view.showMessageBox(Localization::getString("Messages/ErrorMessageTitle"),
                                    Localization::getString("Messages/FailedToSaveImage") + L"\n" + reason, nullptr,
                                    {});
    });
}

} // namespace app
