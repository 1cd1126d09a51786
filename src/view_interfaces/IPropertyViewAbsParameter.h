#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// A floating-point row: slider and decimal spin box.
class IPropertyViewAbsParameter : public IPropertyViewParameter {
public:
    // Clamps to the range; a changed value is reported to onValueChanged.
    virtual void setValue(double value) = 0;
    virtual void setLogarithmic(bool logarithmic) = 0;
    virtual void setUnit(std::wstring unit) = 0;
    // New range, value and step without reporting anything.
    virtual void setState(bool locked, bool readOnly, double minimum, double maximum, double value,
                          double increment) = 0;

    std::vector<std::function<void(IViewBase*, double)>> onValueChanged;
};

} // namespace app
