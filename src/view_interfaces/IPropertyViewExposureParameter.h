#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// The exposure time row: slider and decimal spin box in seconds.
class IPropertyViewExposureParameter : public IPropertyViewParameter {
public:
    virtual void setValue(double value) = 0;
    virtual void setLogarithmic(bool logarithmic) = 0;
    virtual void setUnit(std::wstring unit) = 0;
    // Repaints the editor once the event loop runs.
    virtual void repaint() {}
    virtual void setState(bool locked, bool readOnly, double minimum, double maximum, double value,
                          double increment) = 0;

    std::vector<std::function<void(IViewBase*, double)>> onValueChanged;
};

} // namespace app
