#pragma once
#include "app/IDeviceController.h"
#include "app/ModelEvents.h"

#include "ImageUtil/image_descriptor.h"

namespace app {

class OpenDevices;
class PixelProbe;

// Routes what a camera's library thread delivers: each frame to the frame listeners, then to the plug-ins, then,
// for the selected camera, to the pixel probe; a change of video format to its listeners. The callbacks run on
// the camera library's thread; they take the selection's lock and the probe's one after the other, never both,
// and catch what a listener or the probe throws.
class FrameRouting {
public:
    using FrameListeners = ModelEvent<IDeviceController*, kelpix::image_descriptor>;
    using FormatListeners = ModelEvent<IDeviceController&>;

    // Holds the references; the lists are appended before the first camera opens.
    FrameRouting(const FrameListeners& frames, const FormatListeners& formats, const OpenDevices& devices,
                 PixelProbe& probe);
    FrameRouting(const FrameRouting&) = delete;
    FrameRouting& operator=(const FrameRouting&) = delete;

    // GUI thread, once per camera, before its stream can start.
    void connect(IDeviceController& device);

private:
    void onFrame(IDeviceController* device, const kelpix::image_descriptor& frame);
    void notifyFrameReceived(IDeviceController* device, const kelpix::image_descriptor& frame);

    const FrameListeners& frames_;
    const FormatListeners& formats_;
    const OpenDevices& devices_;
    PixelProbe& probe_;
};

} // namespace app
