#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// A read-only text row.
class IPropertyViewInfoParamater : public IPropertyViewParameter {
public:
    virtual void setLabel(std::wstring text) = 0;
    virtual void setText(std::wstring text) = 0;
};

} // namespace app
