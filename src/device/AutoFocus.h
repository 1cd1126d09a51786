#pragma once

#include "device/BinningSkippingValue.h"
#include "vyn/Grabber.h"
#include "vyn/PropInteger.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace app {

// One-push autofocus of the open device around a point of the image, through the GenICam features
// ("FocusAuto", "AutoFocusROI...") or, on devices of no GenICam transport, the older "Focus_..." ones.
//
// Threads: the GUI thread; no lock of its own. The caller has checked that a valid device is open.
class AutoFocus {
public:
    // grabber: the controller's, which may be replaced by a later open; binning: the current binning factors.
    AutoFocus(const std::shared_ptr<vyn::Grabber>& grabber, std::function<BinningSkippingValue()> binning);
    AutoFocus(const AutoFocus&) = delete;
    AutoFocus& operator=(const AutoFocus&) = delete;

    // 0 without a device or when the library tells none.
    int32_t transportLayerType();
    bool available();
    void start(int32_t x, int32_t y);
    void setRegionEnabled(bool enable);
    // Writes the nearest valid value within the feature's range; false for an empty feature.
    static bool setIntegerClamped(vyn::PropInteger& feature, int64_t value);

private:
    bool hasFeature(const char* name);
    void startGenICam(int32_t x, int32_t y);
    void startLegacy(int32_t x, int32_t y);

    const std::shared_ptr<vyn::Grabber>& grabber;
    const std::function<BinningSkippingValue()> binning;
};

} // namespace app
