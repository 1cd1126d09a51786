#pragma once
#include "view_interfaces/IViewBase.h"

#include <memory>
#include <string>
#include <vector>

namespace helper {
class Parameter;
}

namespace app {

// A dock that edits the parameters of one item chosen from a list of names (the filter settings: the device's
// filters). A driver fills the list, listens to the events and hands the dock the chosen item's parameters. GUI
// thread only; it fires onClosed from its close event. The operations other than addParameters do nothing by
// default, so that a stand-in dock needs none of them.
class IParameterView : public IViewBase {
public:
    // Enables or disables the dock's whole content.
    virtual void setEnabled(bool /*enabled*/) {}
    // Replaces the name list and selects its first entry.
    virtual void updateItems(std::vector<std::wstring> /*names*/) {}
    // Text of the selected entry.
    virtual std::wstring selectedItem() { return {}; }
    // Sets the "Enabled:" switch without reporting it.
    virtual void setItemEnabled(bool /*enabled*/) {}
    // Selects the entry with exactly that text (reported when it changes the selection).
    virtual void setSelectedItem(const std::wstring& /*name*/) {}
    // Removes every parameter row.
    virtual void clearParameters() {}
    // Appends one row per parameter (none for "Enabled"), then a "Reset" row.
    virtual void addParameters(std::vector<std::shared_ptr<helper::Parameter>> params) = 0;

    // Another entry of the dock's list was chosen.
    std::vector<std::function<void(IViewBase*, std::wstring)>> selectionChanged;
    // The user toggled the "Enabled:" switch.
    std::vector<std::function<void(IViewBase*, bool)>> enabledChanged;
};

} // namespace app
