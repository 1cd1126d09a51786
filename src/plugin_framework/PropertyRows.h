#pragma once
#include "view_interfaces/IPropertyView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::Plugin {

// The kinds of row a property dock makes, one for each add operation of app::IPropertyView that plug-ins use.
enum class RowKind { Switch, Range, Number, Color, List, DynList, Text, Push, Filename, Info };

// One row of a plug-in's property dock as data: its kind, where it goes, what it shows first and its handlers.
// Only the fields of its kind count. The handlers have the signatures of the row's own handler lists and are
// attached as they are, so a handler runs on the thread the dock reports on (the GUI thread).
struct PropertyRow {
    RowKind kind = RowKind::Push;
    std::wstring group;
    std::wstring label;
    std::wstring toolTip; // translated; empty sets none
    // The first state, by kind.
    bool on = false;                                  // Switch
    std::int64_t value = 0, minimum = 0, maximum = 0; // Range
    std::optional<std::int64_t> increment;            // Range: unset takes the dock's step and representation
    int representation = 0;                           // Range, with an increment
    double number = 0.0, lowest = 0.0, highest = 0.0; // Number
    int color = 0;                                    // Color, 0xAARRGGBB
    std::vector<std::wstring> entries;                // List, DynList
    std::wstring text;      // List: the current entry; DynList, Text, Filename, Info: the text; Push: the button's text
    bool hideLabel = false; // Range, List, Push, Info: the row shows no label (it goes on from the row above)
    bool editable = false;  // Text: the user may type (text rows come read-only)
    bool disabled = false;  // the row starts disabled
    // Handlers.
    std::function<void(app::IViewBase*, bool)> onSwitch;
    std::function<void(app::IViewBase*, std::int64_t)> onRange;
    std::function<void(app::IViewBase*, double)> onNumber;
    std::function<void(app::IViewBase*, int)> onColor;
    // List, Text: the value changed; DynList: an entry was selected.
    std::function<void(app::IViewBase*, std::wstring)> onText;
    std::function<void(app::IViewBase*, std::wstring)> onAdded, onRemoved, onEdited; // DynList
    std::function<void(app::IViewBase*)> onPress; // Push: pressed; Filename: the browse button
    // Gets the new row once it is set up; keepRow makes one that stores it typed.
    std::function<void(const std::shared_ptr<app::IPropertyViewParameter>&)> made;
};

// A PropertyRow::made that stores the new row in slot (empty when the row is not of that type).
template <typename T>
std::function<void(const std::shared_ptr<app::IPropertyViewParameter>&)> keepRow(std::shared_ptr<T>& slot)
{
    return
        [&slot](const std::shared_ptr<app::IPropertyViewParameter>& row) { slot = std::dynamic_pointer_cast<T>(row); };
}

// Adds the rows in their order to the page titled category of the dock, sets each one up and attaches its handlers.
// Returns the new rows in the same order; a row the dock did not make is empty there (and nothing is attached to
// it). GUI thread, like the dock.
std::vector<std::shared_ptr<app::IPropertyViewParameter>>
buildPropertyRows(app::IPropertyView& dock, const std::wstring& category, const std::vector<PropertyRow>& rows);

} // namespace app::Plugin
