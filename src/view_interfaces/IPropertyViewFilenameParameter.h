#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// A file path row with a browse button; the row opens no file dialog itself.
class IPropertyViewFilenameParameter : public IPropertyViewParameter {
public:
    // Shows the path without reporting it.
    virtual void setValue(std::wstring path) = 0;
    virtual std::wstring value() = 0;

    // The user edited the path.
    std::vector<std::function<void(IViewBase*, std::wstring)>> onValueChanged;
    // The browse button was clicked.
    std::vector<std::function<void(IViewBase*)>> onBrowse;
};

} // namespace app
