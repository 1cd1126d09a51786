#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// An editable list of item names with add and remove buttons.
class IPropertyViewDynListParameter : public IPropertyViewParameter {
public:
    virtual void setItems(std::vector<std::wstring> items) = 0;
    virtual void select(std::wstring text) = 0;
    virtual std::wstring value() = 0;

    std::vector<std::function<void(IViewBase*, std::wstring)>> onSelected;
    // The current item was renamed to the text.
    std::vector<std::function<void(IViewBase*, std::wstring)>> onEdited;
    std::vector<std::function<void(IViewBase*, std::wstring)>> onAdded;
    std::vector<std::function<void(IViewBase*, std::wstring)>> onRemoved;
};

} // namespace app
