// One-push autofocus, the polarization visualization mode, the default user set and feature presence tests.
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
    if (!deviceGrabber)
        return 0;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::DeviceInfo info = deviceGrabber->device(err);
    vyn::DeviceInterface itf = err.isError() ? vyn::DeviceInterface{} : info.getInterface(err);
    const int32_t type = err.isError() ? 0 : itf.transportLayerType(err);
    return err.isError() ? 0 : type;
}

bool VideoDeviceController::hasAutofocus()
{
    checkGrabber();
    if (transportLayerType() != 0)
        return hasProperty("FocusAuto") || hasProperty("AutoFocusROIEnable");
    return hasProperty("Focus_One_Push") || hasProperty("Focus_Enable_Region_of_Interest");
}

void VideoDeviceController::startAutoFocus(int32_t x, int32_t y)
{
    checkGrabber();
    if (transportLayerType() != 0)
        startAutoFocusGenICam(x, y);
    else
        startAutoFocusLegacy(x, y);
}

namespace {
int32_t offsetOf(vyn::PropertyMap& map, const char* name)
{
    vyn::Error err(vyn::ErrorMode::Record);
    const int64_t v = map.getValueInt64(name, err);
    return err.isError() ? 0 : static_cast<int32_t>(v);
}
} // namespace

void VideoDeviceController::startAutoFocusGenICam(int32_t x, int32_t y)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    auto logged = [&] {
        if (err.isError())
            spdlog::error("{}", err.message());
        return err.isError();
    };
    vyn::PropBoolean enable = map.findBoolean("AutoFocusROIEnable", err);
    if (logged())
        return;
    vyn::PropInteger left = map.findInteger("AutoFocusROILeft", err);
    if (logged())
        return;
    vyn::PropInteger top = map.findInteger("AutoFocusROITop", err);
    if (logged())
        return;
    vyn::PropInteger w = map.findInteger("AutoFocusROIWidth", err);
    if (logged())
        return;
    vyn::PropInteger h = map.findInteger("AutoFocusROIHeight", err);
    if (logged())
        return;
    const int32_t ox = offsetOf(map, "OffsetX"), oy = offsetOf(map, "OffsetY");
    enable.setValue(true, err);
    if (logged())
        return;
    setIntegerClamped(left, int64_t(x) + ox - 16);
    setIntegerClamped(top, int64_t(y) + oy - 16);
    setIntegerClamped(w, 32);
    setIntegerClamped(h, 32);
    vyn::Property focus = map.find("FocusAuto", err);
    if (err.isError() || focus.isEmpty())
        return;
    const vyn::PropType type = focus.type(err);
    if (type == vyn::PropType::Enumeration)
        focus.castToEnumeration(err).setValue("Once", err);
    else if (type == vyn::PropType::Command)
        focus.castToCommand(err).execute(err);
    else
        focus.castToCommand(err);
    logged();
}

void VideoDeviceController::startAutoFocusLegacy(int32_t x, int32_t y)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    auto logged = [&] {
        if (err.isError())
            spdlog::error("{}", err.message());
        return err.isError();
    };
    vyn::PropCommand push = map.findCommand("Focus_One_Push", err);
    if (logged())
        return;
    vyn::PropBoolean enable = map.findBoolean("Focus_Enable_Region_of_Interest", err);
    if (logged())
        return;
    vyn::PropInteger edges[4];
    const char* names[] = {"Focus_Left", "Focus_Top", "Focus_Right", "Focus_Bottom"};
    for (int i = 0; i < 4; ++i) {
        edges[i] = map.findInteger(names[i], err);
        if (logged())
            return;
    }
    BinningSkippingValue b;
    {
        std::lock_guard lock(formatMutex);
        b = binningSkipping;
    }
    int64_t px = x, py = y;
    if (b.horizontal != 0 || b.vertical != 0) {
        px = int64_t(x) * b.horizontal;
        py = int64_t(y) * b.vertical;
    }
    px += offsetOf(map, "OffsetX");
    py += offsetOf(map, "OffsetY");
    enable.setValue(true, err);
    if (logged())
        return;
    setIntegerClamped(edges[0], px - 64);
    setIntegerClamped(edges[1], py - 64);
    setIntegerClamped(edges[2], px + 64);
    setIntegerClamped(edges[3], py + 64);
    push.execute(err);
    logged();
}

bool VideoDeviceController::setIntegerClamped(vyn::PropInteger& feature, int64_t value)
{
    if (feature.isEmpty())
        return false;
    vyn::Error& err = vyn::Error::defaultError();
    const int64_t min = feature.minimum(err), max = feature.maximum(err);
    if (feature.incrementMode(err) == vyn::PropIncrementMode::Increment) {
        const int64_t inc = feature.increment(err);
        if (inc != 0) {
            int64_t r = (value - min) % inc;
            if (r < 0)
                r += inc;
            value -= r;
        }
    }
    value = std::clamp(value, min, max);
    feature.setValue(value, err);
    return true;
}

void VideoDeviceController::setAutoFocusROI(bool enable)
{
    checkGrabber();
    const char* name = transportLayerType() != 0 ? "AutoFocusROIEnable" : "Focus_Enable_Region_of_Interest";
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropBoolean p = err.isError() ? vyn::PropBoolean{} : map.findBoolean(name, err);
    if (err.isError() || p.isEmpty() || !p.setValue(enable, err))
        throw std::runtime_error("Focus_Enable_Region_of_Interest / AutoFocusROIEnable is not available.");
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
