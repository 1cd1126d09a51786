// The polarization visualization mode, the default user set and feature presence tests.
#include "device/VideoDeviceController.h"
#include "vyn_ui_records/DockHiddenFeatures.h"

#include "vyn/DeviceInterface.h"

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

const std::vector<std::string> VideoDeviceController::dockHiddenFeatures = vyn::ui::dockHiddenFeatureNames();

const std::vector<std::string> VideoDeviceController::dockFormatFeatures = {"Width",
                                                                            "Height",
                                                                            "PixelFormat",
                                                                            "BinningHorizontal",
                                                                            "BinningVertical",
                                                                            "DecimationHorizontal",
                                                                            "DecimationVertical",
                                                                            "UserSetLoad",
                                                                            "AcquisitionFrameRate"};

int32_t VideoDeviceController::transportLayerType()
{
    return focus->transportLayerType();
}

bool VideoDeviceController::hasAutofocus()
{
    checkGrabber();
    return focus->available();
}

void VideoDeviceController::startAutoFocus(int32_t x, int32_t y)
{
    checkGrabber();
    focus->start(x, y);
}

void VideoDeviceController::setAutoFocusROI(bool enable)
{
    checkGrabber();
    focus->setRegionEnabled(enable);
}

bool VideoDeviceController::setIntegerClamped(vyn::PropInteger& feature, int64_t value)
{
    return AutoFocus::setIntegerClamped(feature, value);
}

std::string VideoDeviceController::polarizationMode()
{
    if (!processedPixelFormatsEnabled || !deviceGrabber)
        return {};
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e =
        err.isError() ? vyn::PropEnumeration{} : map.findEnumeration("PolarizationVisualizationMode", err);
    vyn::PropEnumEntry entry = err.isError() ? vyn::PropEnumEntry{} : e.selectedEntry(err);
    if (err.isError())
        return {};
    return entry.displayName(vyn::Error::defaultError());
}

std::vector<std::string> VideoDeviceController::polarizationModes()
{
    std::vector<std::string> modes;
    if (!processedPixelFormatsEnabled || !deviceGrabber)
        return modes;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e =
        err.isError() ? vyn::PropEnumeration{} : map.findEnumeration("PolarizationVisualizationMode", err);
    if (err.isError())
        return modes;
    for (const vyn::PropEnumEntry& entry : e.entries(vyn::Error::defaultError()))
        if (std::string name = entry.displayName(err); !err.isError())
            modes.push_back(std::move(name));
    return modes;
}

void VideoDeviceController::setPolarizationMode(const std::string& text)
{
    if (!processedPixelFormatsEnabled || !deviceGrabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e =
        err.isError() ? vyn::PropEnumeration{} : map.findEnumeration("PolarizationVisualizationMode", err);
    if (err.isError())
        return;
    for (const vyn::PropEnumEntry& entry : e.entries(vyn::Error::defaultError())) {
        const std::string name = entry.displayName(err);
        if (err.isError() || name != text)
            continue;
        if (!e.setSelectedEntry(entry, err))
            spdlog::error("Failed to set PolarizationVisualizationMode: {0}", text);
        return;
    }
}

void VideoDeviceController::resetToDefault()
{
    if (!userSetAvailable)
        return;
    checkGrabber();
    stop();
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(vyn::Error::defaultError());
    vyn::PropEnumeration selector = map.findEnumeration("UserSetSelector", vyn::Error::defaultError());
    for (const vyn::PropEnumEntry& entry : selector.entries(vyn::Error::defaultError())) {
        if (entry.name(vyn::Error::ignoreError()) == "Default") {
            selector.setSelectedEntry(entry, vyn::Error::defaultError());
            break;
        }
    }
    map.findCommand("UserSetLoad", vyn::Error::defaultError()).execute(vyn::Error::defaultError());
    start();
}

bool VideoDeviceController::hasLUT()
{
    checkGrabber();
    return hasProperty("LUTEnable");
}

bool VideoDeviceController::hasEventSelector()
{
    checkGrabber();
    return hasProperty("EventSelector");
}

} // namespace app
