#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// A command button row.
class IPropertyViewPushParamater : public IPropertyViewParameter {
public:
    virtual void setText(std::wstring text) = 0;
    virtual void setLabel(std::wstring text) = 0;

    std::vector<std::function<void(IViewBase*)>> onPressed;
};

} // namespace app
