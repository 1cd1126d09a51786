// Focus and polarization (handed to their parts), the default user set and feature presence tests.
#include "device/VideoDeviceController.h"
#include "vyn_ui_records/DockFeatureNames.h"

#include "vyn/DeviceInterface.h"

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

const std::vector<std::string> VideoDeviceController::dockHiddenFeatures = vyn::ui::dockHiddenFeatureNames();

const std::vector<std::string> VideoDeviceController::dockFormatFeatures = vyn::ui::dockRestartableFeatureNames();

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
    return formats->polarizationMode();
}

std::vector<std::string> VideoDeviceController::polarizationModes()
{
    return formats->polarizationModes();
}

void VideoDeviceController::setPolarizationMode(const std::string& text)
{
    formats->setPolarizationMode(text);
}

void VideoDeviceController::resetToDefault()
{
    if (!userSetAvailable)
        return;
    checkGrabber();
    stop();
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(vyn::Error::followLibraryBehavior());
    vyn::PropEnumeration selector = map.findEnumeration("UserSetSelector", vyn::Error::followLibraryBehavior());
    for (const vyn::PropEnumEntry& entry : selector.entries(vyn::Error::followLibraryBehavior())) {
        if (entry.name(vyn::Error::ignoreError()) == "Default") {
            selector.setSelectedEntry(entry, vyn::Error::followLibraryBehavior());
            break;
        }
    }
    map.findCommand("UserSetLoad", vyn::Error::followLibraryBehavior()).execute(vyn::Error::followLibraryBehavior());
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
