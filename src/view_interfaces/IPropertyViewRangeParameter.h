#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

#include <cstdint>

namespace app {

// An integer row: slider, spin box or text field by representation, with the full 64-bit range.
class IPropertyViewRangeParameter : public IPropertyViewParameter {
public:
    virtual void setLabel(std::wstring text) = 0;
    virtual void setUnit(std::wstring unit) = 0;
    // Clamps to the range; a changed value is reported to onValueChanged.
    virtual void setValue(std::int64_t value) = 0;
    // New range, value and step without reporting anything.
    virtual void setState(std::int64_t minimum, std::int64_t maximum, std::int64_t value, std::int64_t increment,
                          bool locked, bool readOnly) = 0;

    std::vector<std::function<void(IViewBase*, std::int64_t)>> onValueChanged;
};

} // namespace app
