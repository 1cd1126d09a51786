#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// A free-text row.
class IPropertyViewStringParameter : public IPropertyViewParameter {
public:
    virtual void setValue(std::wstring text) = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    // A red frame when not valid.
    virtual void setValid(bool valid) = 0;
    virtual std::wstring value() = 0;

    // Every change of the text, by the user or by setValue.
    std::vector<std::function<void(IViewBase*, std::wstring)>> onValueChanged;
};

} // namespace app
