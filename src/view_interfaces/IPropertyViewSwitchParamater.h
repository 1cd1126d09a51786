#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// An on/off row (check box).
class IPropertyViewSwitchParamater : public IPropertyViewParameter {
public:
    virtual bool value() = 0;
    // A changed state is reported to onValueChanged.
    virtual void setValue(bool value) = 0;
    // State and enabling without reporting anything.
    virtual void setState(bool value, bool locked, bool readOnly) = 0;
    virtual void setLabel(std::wstring text) = 0;

    std::vector<std::function<void(IViewBase*, bool)>> onValueChanged;
};

} // namespace app
