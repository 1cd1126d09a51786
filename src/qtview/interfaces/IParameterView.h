#pragma once
#include "qtview/interfaces/IViewBase.h"

#include <memory>
#include <string>

namespace helper {
class Parameter;
}

namespace app {

// A dock that shows a list of parameters (the filter settings). The main window only creates, docks and closes
// it; the rest of its operations come with the dock.
class IParameterView : public IViewBase {
public:
    virtual void addParameters(std::vector<std::shared_ptr<helper::Parameter>> params) = 0;

    // Another entry of the dock's list was chosen.
    std::vector<std::function<void(IViewBase*, std::wstring)>> selectionChanged;
    // The user toggled the "Enabled:" switch.
    std::vector<std::function<void(IViewBase*, bool)>> enabledChanged;
};

} // namespace app
