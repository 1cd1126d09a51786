#pragma once
#include "device/VideoFormat.h"

#include "vyn/DeviceInfo.h"

#include <memory>

namespace app {

class IVideoRecorder;
class IRoiDevice;
class IHistogramSource;

// A plug-in's handle on one open camera: which camera it is, the format of its frames and the narrow interfaces
// of what plug-ins do with it (record it, move its region, read its image type). The host hands them out
// (Plugin::PluginContext::openDevices); a plug-in keeps one no longer than the host lists it, or weakly. The
// device's live view is asked of the context by the device's identity (Plugin::PluginContext::viewMapping).
class IPluginDevice {
public:
    virtual ~IPluginDevice() = default;

    virtual vyn::DeviceInfo deviceInfo() = 0;
    // The format of the frames the device delivers now.
    virtual VideoFormat videoformat() = 0;
    // Each is the device's own object and lives as long as it does; null for a device that offers none.
    virtual std::shared_ptr<IVideoRecorder> recorder() { return nullptr; }
    virtual std::shared_ptr<IRoiDevice> roiDevice() { return nullptr; }
    virtual std::shared_ptr<IHistogramSource> histogramSource() { return nullptr; }
};

} // namespace app
