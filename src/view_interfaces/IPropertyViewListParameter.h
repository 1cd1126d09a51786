#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// A drop-down row of named entries.
class IPropertyViewListParameter : public IPropertyViewParameter {
public:
    virtual void setLabel(std::wstring text) = 0;
    virtual void setEntries(std::vector<std::wstring> entries) = 0;
    // Selects the entry with exactly this text; any other text changes nothing.
    virtual void select(std::wstring text) = 0;
    // The current entry's text.
    virtual std::wstring value() = 0;
    virtual void setEntriesAndSelection(std::wstring current, std::vector<std::wstring> entries, bool locked,
                                        bool readOnly) = 0;

    std::vector<std::function<void(IViewBase*, std::wstring)>> onValueChanged;
};

} // namespace app
