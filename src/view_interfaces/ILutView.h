#pragma once
#include "view_interfaces/IViewBase.h"

#include "orvix/Vec2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// One LUT selector of a device as the editor shows it. Point coordinates and table entries count from the range
// minimums: x in 0..indexMax - indexMin, y in 0..valueMax - valueMin.
struct LutSelectorData {
    std::int64_t indexMin = 0;
    std::int64_t indexMax = 255;
    std::int64_t valueMin = 0;
    std::int64_t valueMax = 65535;
    std::vector<orvix::Vec2<float>> points;
    std::string mode = "Cubic"; // "Cubic", "Linear" or "Raw"
    bool enabled = false;
};

// The LUT editor dock: a curve through control points over the table of the selected LUT selector. GUI thread
// only. It fires onClosed from its close event. The operations do nothing by default, so that a stand-in dock
// (the main window's tests) needs none of them.
class ILutView : public IViewBase {
public:
    // Shows a selector's data; fires nothing.
    virtual void updateData(std::vector<std::wstring> /*selectors*/, std::wstring /*selector*/, const LutSelectorData& /*data*/) {}
    // Selects the selector in the list without reporting it, then fires curveChangedHandlers.
    virtual void updateSelector(std::string /*selector*/) {}
    // The device's entry at the current index (absolute value); a differing entry turns the editor to "Raw".
    virtual void updateValue(std::int64_t /*value*/) {}
    // The device's current LUT index (absolute).
    virtual void updateIndex(std::int64_t /*index*/) {}
    virtual void updateState(bool /*enabled*/) {}
    // The table (entries counted from the value minimum) that the curve through points gives over ranges of
    // indexRange and valueRange (maximum minus minimum); empty for "Raw". Does not touch what the editor shows.
    virtual std::vector<std::int64_t> computeLutValues(std::vector<orvix::Vec2<float>> /*points*/,
                                                       std::string /*mode*/, std::int64_t /*indexRange*/,
                                                       std::int64_t /*valueRange*/)
    {
        return {};
    }
    virtual void setEnabled(bool /*enabled*/) {}

    // The curve was edited: the points and the table sampled from them.
    std::vector<std::function<void(IViewBase*, std::vector<orvix::Vec2<float>>, std::vector<std::int64_t>)>>
        curveChangedHandlers;
    std::vector<std::function<void(IViewBase*, std::wstring)>> selectorChangedHandlers;
    std::vector<std::function<void(IViewBase*, bool)>> enableChangedHandlers;
    std::vector<std::function<void(IViewBase*, std::wstring)>> modeChangedHandlers;
    std::vector<std::function<void(IViewBase*)>> resetHandlers;
};

} // namespace app
