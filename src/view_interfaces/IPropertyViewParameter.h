#pragma once
#include "view_interfaces/IViewBase.h"

#include <string>

namespace app {

// One row of the property panel: a label beside an editor. Rows are held by their controller through shared
// pointers; every handler gets the row as sender.
class IPropertyViewParameter : public IViewBase {
public:
    // Enables or disables both the label and the editor.
    virtual void setEnabled(bool enabled) = 0;
    // The label's tool tip.
    virtual void setToolTip(std::wstring text) = 0;

    // The label or the editor got the keyboard focus or the pointer.
    std::vector<std::function<void(IViewBase*)>> onEntered;
};

} // namespace app
