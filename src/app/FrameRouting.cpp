#include "app/FrameRouting.h"

#include "app/MainModel.h"
#include "app/OpenDevices.h"
#include "app/PixelProbe.h"

#include <spdlog/spdlog.h>

namespace app {

FrameRouting::FrameRouting(const FrameListeners& frames, const FormatListeners& formats, const OpenDevices& devices,
                           PixelProbe& probe)
    : frames_(frames), formats_(formats), devices_(devices), probe_(probe)
{
}

void FrameRouting::connect(IDeviceController& device)
{
    // Installed once, here, before the stream can start: the slots are never reassigned while a library thread
    // may be calling them.
    device.setImageReadyCallback(
        [this](IDeviceController& d, const kelpix::image_descriptor& frame) { onFrame(&d, frame); });
    device.setVideoFormatChangedCallback([this](IDeviceController& d) { fireEvents(formats_, d); });
}

void FrameRouting::onFrame(IDeviceController* device, const kelpix::image_descriptor& frame)
{
    notifyFrameReceived(device, frame);
    // The pixel under the pointer is read only once the pointer was over a live view; until then a frame takes
    // no lock here.
    if (!probe_.enabled()) {
        return;
    }
    try {
        const auto selected = devices_.selected();
        if (selected && selected.get() == device) {
            probe_.sample(*selected);
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to pick color. what(): {}", e.what());
    }
}

void FrameRouting::notifyFrameReceived(IDeviceController* device, const kelpix::image_descriptor& frame)
{
    // On the library's delivery thread: a listener that throws must not unwind into it.
    try {
        fireEvents(frames_, device, frame);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::notifyFrameReceived() failed: {}", e.what());
    }
    MainModel::dispatchFrameReceived(device->deviceInfo(), frame);
}

} // namespace app
