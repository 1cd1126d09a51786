#include "device/AutoFocus.h"

#include "device/detail/DeviceChecks.h"
#include "vyn/DeviceInterface.h"

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

AutoFocus::AutoFocus(const std::shared_ptr<vyn::Grabber>& grabber, std::function<BinningSkippingValue()> binning)
    : grabber(grabber), binning(std::move(binning))
{
}

bool AutoFocus::hasFeature(const char* name)
{
    return grabber && detail::hasFeature(*grabber, name);
}

int32_t AutoFocus::transportLayerType()
{
    if (!grabber)
        return 0;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::DeviceInfo info = grabber->device(err);
    vyn::DeviceInterface itf = err.isError() ? vyn::DeviceInterface{} : info.getInterface(err);
    const int32_t type = err.isError() ? 0 : itf.transportLayerType(err);
    return err.isError() ? 0 : type;
}

bool AutoFocus::available()
{
    if (transportLayerType() != 0)
        return hasFeature("FocusAuto") || hasFeature("AutoFocusROIEnable");
    return hasFeature("Focus_One_Push") || hasFeature("Focus_Enable_Region_of_Interest");
}

void AutoFocus::start(int32_t x, int32_t y)
{
    if (transportLayerType() != 0)
        startGenICam(x, y);
    else
        startLegacy(x, y);
}

namespace {
int32_t offsetOf(vyn::PropertyMap& map, const char* name)
{
    vyn::Error err(vyn::ErrorMode::Record);
    const int64_t v = map.getValueInt64(name, err);
    return err.isError() ? 0 : static_cast<int32_t>(v);
}

// A failure of the library is logged and ends the focus run.
bool logged(const vyn::Error& err)
{
    if (err.isError())
        spdlog::error("{}", err.message());
    return err.isError();
}
} // namespace

void AutoFocus::startGenICam(int32_t x, int32_t y)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber->devicePropertyMap(err);
    if (err.isError())
        return;
    vyn::PropBoolean enable = map.findBoolean("AutoFocusROIEnable", err);
    if (logged(err))
        return;
    vyn::PropInteger left = map.findInteger("AutoFocusROILeft", err);
    if (logged(err))
        return;
    vyn::PropInteger top = map.findInteger("AutoFocusROITop", err);
    if (logged(err))
        return;
    vyn::PropInteger w = map.findInteger("AutoFocusROIWidth", err);
    if (logged(err))
        return;
    vyn::PropInteger h = map.findInteger("AutoFocusROIHeight", err);
    if (logged(err))
        return;
    const int32_t ox = offsetOf(map, "OffsetX"), oy = offsetOf(map, "OffsetY");
    enable.setValue(true, err);
    if (logged(err))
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
    logged(err);
}

void AutoFocus::startLegacy(int32_t x, int32_t y)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber->devicePropertyMap(err);
    if (err.isError())
        return;
    vyn::PropCommand push = map.findCommand("Focus_One_Push", err);
    if (logged(err))
        return;
    vyn::PropBoolean enable = map.findBoolean("Focus_Enable_Region_of_Interest", err);
    if (logged(err))
        return;
    vyn::PropInteger edges[4];
    const char* names[] = {"Focus_Left", "Focus_Top", "Focus_Right", "Focus_Bottom"};
    for (int i = 0; i < 4; ++i) {
        edges[i] = map.findInteger(names[i], err);
        if (logged(err))
            return;
    }
    const BinningSkippingValue b = binning();
    int64_t px = x, py = y;
    if (b.horizontal != 0 || b.vertical != 0) {
        px = int64_t(x) * b.horizontal;
        py = int64_t(y) * b.vertical;
    }
    px += offsetOf(map, "OffsetX");
    py += offsetOf(map, "OffsetY");
    enable.setValue(true, err);
    if (logged(err))
        return;
    setIntegerClamped(edges[0], px - 64);
    setIntegerClamped(edges[1], py - 64);
    setIntegerClamped(edges[2], px + 64);
    setIntegerClamped(edges[3], py + 64);
    push.execute(err);
    logged(err);
}

bool AutoFocus::setIntegerClamped(vyn::PropInteger& feature, int64_t value)
{
    if (feature.isEmpty())
        return false;
    vyn::Error& err = vyn::Error::followLibraryBehavior();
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

void AutoFocus::setRegionEnabled(bool enable)
{
    const char* name = transportLayerType() != 0 ? "AutoFocusROIEnable" : "Focus_Enable_Region_of_Interest";
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber->devicePropertyMap(err);
    vyn::PropBoolean p = err.isError() ? vyn::PropBoolean{} : map.findBoolean(name, err);
    if (err.isError() || p.isEmpty() || !p.setValue(enable, err))
        throw std::runtime_error("Focus_Enable_Region_of_Interest / AutoFocusROIEnable is not available.");
}

} // namespace app
